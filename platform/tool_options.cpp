/*
 * Screens the leading options in order, so the first one that asks for help or the version, or is
 * unknown, decides the outcome.
 */
#include "platform/tool_options.h"

#include <cstdio>
#include <cstring>

#ifndef KALVAR_VERSION
#define KALVAR_VERSION "0"
#endif

const char* ToolVersion() { return KALVAR_VERSION; }

int HandleToolOptions(int argc, char** argv, const char* tool, const char* usage,
                      std::initializer_list<const char*> own) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A value given as a separate argument also ends the scan: after "--config FILE", nothing
    // further is checked.
    if (a[0] != '-' || a[1] == '\0') break;
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s %s\n", tool, ToolVersion());
      return 0;
    }
    bool known = false;
    for (const char* o : own) {
      // "--config=FILE" is the tool's "--config" too.
      const size_t n = std::strlen(o);
      // With "--config" in own, "--config=x" passes but "--configure" doesn't.
      if (std::strncmp(a, o, n) == 0 && (a[n] == '\0' || a[n] == '=')) known = true;
    }
    if (!known) {
      std::fprintf(stderr, "%s: unknown option %s\n%s", tool, a, usage);
      return 2;
    }
  }
  return -1;
}
