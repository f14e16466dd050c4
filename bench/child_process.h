#pragma once

// A child process for the whole-process benchmarks: started with posix_spawn
// with its stdin and stdout on pipes, read until a prompt, its peak memory
// read from /proc, reaped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::bench {

[[noreturn]] inline void Die(const std::string& message) {
  throw std::runtime_error(message + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

// A child process with its stdin and stdout on pipes.
class Child {
 public:
  // Started with posix_spawn, which does not copy this process's pages, so
  // neither the start-up time nor the child's memory depends on how large
  // this process has grown.
  Child(const std::vector<std::string>& argv, const std::string& cwd,
        const std::vector<std::pair<std::string, std::string>>& env, const std::string& log) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) Die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      bool replaced = false;
      for (const auto& [name, value] : env) replaced = replaced || entry.starts_with(name + "=");
      if (!replaced) environment.emplace_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int failed = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
      errno = failed;
      Die("cannot start " + argv[0]);
    }
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(to_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Die("write to child");
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void CloseInput() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // Reads until what was read since the last Clear ends with `suffix`.
  // False at the end of the output or after `timeout_ms` without it.
  bool WaitFor(std::string_view suffix, int timeout_ms = 600000) {
    return ReadUntil([&] { return output_.ends_with(suffix); }, timeout_ms);
  }
  // Reads until what was read since the last Clear holds `text`.
  bool WaitForText(std::string_view text, int timeout_ms = 600000) {
    return ReadUntil([&] { return output_.find(text) != std::string::npos; }, timeout_ms);
  }
  // Reads until at least `n` bytes were read since the last Clear.
  bool WaitForBytes(size_t n, int timeout_ms = 600000) {
    return ReadUntil([&] { return output_.size() >= n; }, timeout_ms);
  }
  // Closes the reading end of the child's output: whatever it writes from
  // now on fails (EPIPE).
  void CloseOutput() {
    if (from_ >= 0) ::close(from_);
    from_ = -1;
  }
  // Waits up to `timeout_ms` for the child to end by itself; false (and the
  // child killed) when it does not.
  bool Reap(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        status_ = status;
        return true;
      }
      ::usleep(200);
    }
    return false;
  }
  void Clear() { output_.clear(); }
  const std::string& Output() const { return output_; }
  // The peak resident set of the running program in KiB: VmHWM, which its
  // exec started afresh.
  long PeakKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return 0;
  }
  // Reads to the end of the output, then reaps the child.
  void Finish(int timeout_ms = 60000) {
    CloseInput();
    WaitFor("\x01\x02\x03 never", timeout_ms);  // drains to the end of the output
    int status = 0;
    if (::waitpid(pid_, &status, 0) < 0) Die("waitpid");
    reaped_ = true;
    status_ = status;
  }
  int Status() const { return status_; }

 private:
  template <typename Done>
  bool ReadUntil(Done done, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{from_, POLLIN, 0};
      const int ready = ::poll(&p, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      output_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace tavik::bench
