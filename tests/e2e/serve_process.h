#pragma once

// The real programs, started by the server's end-to-end test: a tavik-serve
// on a loopback port with its output read, and one-shot runs of tavik and
// tavik-init. Every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavik::testing {

// The whole of a file, empty when it cannot be read.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts `program` with `args`, its stdout on a pipe (returned in `out`
// unless null, else /dev/null) and its stderr in `stderr_path`. The pid.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                   const std::string& stderr_path, int* out) {
  int pipe_fds[2] = {-1, -1};
  if (out != nullptr && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out != nullptr ? pipe_fds[1] : null, 1);
    const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err >= 0 ? err : null, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  if (out != nullptr) {
    ::close(pipe_fds[1]);
    *out = pipe_fds[0];
  }
  return pid;
}

// Waits at most `limit` for `pid` to end; its exit status, 128 + the signal
// that killed it, or nullopt when it still runs.
inline std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs `program` with `args` to its end (at most 60 s); its exit status,
// with its stdout and stderr in `out` and `err`.
inline int RunToEnd(const std::string& program, const std::vector<std::string>& args,
                    const std::string& scratch, std::string* out = nullptr,
                    std::string* err = nullptr) {
  int out_fd = -1;
  const std::string err_path = scratch + "/run.err";
  const pid_t pid = Spawn(program, args, err_path, &out_fd);
  std::string output;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(out_fd, chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
  ::close(out_fd);
  const std::optional<int> status = WaitForExit(pid, std::chrono::seconds(60));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (out != nullptr) *out = output;
  if (err != nullptr) *err = FileText(err_path);
  return status.value_or(-1);
}

// A tavik-serve that runs until it is stopped, killed or destroyed.
class ServeProcess {
 public:
  // Starts `program` with `args` and reads its first line of output, the
  // address it listens on (at most 30 s).
  ServeProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& stderr_path)
      : stderr_path_(stderr_path) {
    pid_ = Spawn(program, args, stderr_path, &out_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output_.find('\n') == std::string::npos && ReadSome(deadline)) {
    }
    const size_t end = output_.find('\n');
    if (end != std::string::npos) first_line_ = output_.substr(0, end);
    const size_t colon = first_line_.rfind(':');
    if (colon != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(first_line_.c_str() + colon + 1));
  }
  ~ServeProcess() {
    if (!exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  const std::string& first_line() const { return first_line_; }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string origin() const { return "http://" + authority(); }

  void Signal(int signal) { ::kill(pid_, signal); }
  // Waits (at most 30 s) for the end; the exit status.
  std::optional<int> WaitForEnd() {
    if (!exit_status_) exit_status_ = WaitForExit(pid_, std::chrono::seconds(30));
    return exit_status_;
  }
  // Sends `signal` and waits for the end. A server that stops closes each
  // conversation with a closing handshake: its clients must be reading (or
  // gone) for it to end soon.
  std::optional<int> Stop(int signal) {
    Signal(signal);
    return WaitForEnd();
  }
  // Everything written to stdout, once the process has ended.
  std::string AllOutput() {
    while (ReadSome(std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
    }
    return output_;
  }
  std::string Stderr() const { return FileText(stderr_path_); }
  // The n-th line of output (from 0), read for at most 30 s; empty if none.
  std::string OutputLine(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t start = 0;
      size_t line = 0;
      size_t end = output_.find('\n');
      while (end != std::string::npos && line < n) {
        start = end + 1;
        end = output_.find('\n', start);
        ++line;
      }
      if (end != std::string::npos) return output_.substr(start, end - start);
      if (!ReadSome(deadline)) return "";
    }
  }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  std::string stderr_path_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::string first_line_;
  uint16_t port_ = 0;
  std::optional<int> exit_status_;
};

}  // namespace tavik::testing
