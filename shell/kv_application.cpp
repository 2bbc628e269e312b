/*
 * Gives the abstract application interface its out-of-line virtual destructor.
 */
#include "shell/kv_application.h"

TKV_Application::~TKV_Application() = default;
