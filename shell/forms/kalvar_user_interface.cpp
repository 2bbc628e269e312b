/*
 * Asks for a password by running the dialog through Synchronize, which must block because the
 * lambda fills a local.
 */
#include "shell/forms/kalvar_user_interface.h"

#include "foundation/forms/passwd_dlg_unit.h"
#include "platform/messages/messages.h"

std::string TKalvarUserInterface::PasswordPrompt(const std::string& user,
                                                 const std::string& caption) {
  std::string password;
  Synchronize([&] { password = ShowPasswortDlg(user, caption); });
  return password;
}
