#include "shell/dialer_wizards.h"
