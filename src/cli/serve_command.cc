/*
 * Turns the running process into the server program that lies beside it. The path comes from the
 * process's own executable link, and a successful execv never returns, so the code after it
 * handles failure only.
 */
#include "cli/serve_command.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tavik {

namespace {

// The exit status when the server program cannot be started.
constexpr int kCannotStartStatus = 1;

}  // namespace

int ExecServer(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::fprintf(stderr, "tavik: cannot find where tavik itself is (/proc/self/exe): %s\n",
                 std::strerror(errno));
    return kCannotStartStatus;
  }
  // readlink adds no terminating null, so the length bounds the copy; /usr/bin/tavik then becomes
  // /usr/bin/tavik-serve.
  std::string path(self, static_cast<size_t>(length));
  path.erase(path.rfind('/') + 1);
  path += kServerProgram;

  std::vector<char*> arguments;
  // The new path takes the place of both tavik and serve in the argument list.
  arguments.push_back(path.data());
  for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  ::execv(path.c_str(), arguments.data());

  if (errno == ENOENT) {
    std::fprintf(stderr,
                 "tavik: tavik serve needs the program %s beside tavik, and there is none: %s\n",
                 kServerProgram, path.c_str());
  } else {
    std::fprintf(stderr, "tavik: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  }
  return kCannotStartStatus;
}

}  // namespace tavik
