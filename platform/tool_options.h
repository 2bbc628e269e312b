// The options every command-line program of this platform answers before its
// own: "--help" prints its usage, "--version" its version, and an option it
// doesn't know is refused with exit status 2, so that a mistyped option never
// becomes an entry name, an address or a file.
#pragma once
#include <initializer_list>

// Looks at the leading options of argv (those that start with "-", up to the
// first argument that doesn't, or up to "--"). Options in own belong to the
// tool and are left to it; "-" alone is not an option. Returns -1 when the
// tool goes on, else the exit status it ends with (0 after --help or
// --version, 2 after an unknown option, with the usage on stderr).
int HandleToolOptions(int argc, char** argv, const char* tool, const char* usage,
                      std::initializer_list<const char*> own = {});

// The version of this build ("1.0.0.1").
const char* ToolVersion();
