#pragma once

namespace tavik {

// The subcommand that starts the web server: `tavik serve ARGS...`.
inline constexpr const char* kServeCommand = "serve";

// The name of the server program, which sits in the same directory as tavik.
inline constexpr const char* kServerProgram = "tavik-serve";

// Replaces this process by the server program that sits beside the running
// tavik (found through /proc/self/exe, never through PATH, so nothing from
// outside chooses what runs), passing it argv[2], argv[3], ... Returns only
// when that fails, after a one-line report on stderr: the exit status.
int ExecServer(int argc, char** argv);

}  // namespace tavik
