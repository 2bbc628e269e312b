// The options run of the dialer object: the page forms of the common
// settings, the protocol files, the dialer watch (not on DSL), the
// maintenance dial-in and the mail lend their tab sheets to the options
// dialog while it is shown, and take them back afterwards; only OK (1) lets a
// page save. The program's services run it for TDialBas_Dialer::ShowOptions.
#pragma once
#include <cstdint>

class TDialBas_Dialer;
class TDialer_OptionenForm;

// The dialog's modal result; 2 without a dialog.
int32_t ShowDialerOptions(TDialBas_Dialer& Dialer, TDialer_OptionenForm* OptionsForm);
