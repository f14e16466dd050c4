#pragma once

// A tavik started by a test, with its stdin and stdout on pipes (so it runs
// its plain console) and its stderr in a file.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavik::testing {

// One running tavik with its stdin and stdout on pipes.
class Tavik {
 public:
  Tavik(const std::string& tavik, const std::string& dir, const std::string& stderr_path) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      std::perror("pipe");
      std::exit(2);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(tavik.c_str(), tavik.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    ::fcntl(from_, F_SETFL, O_NONBLOCK);
  }
  ~Tavik() {
    if (to_ >= 0) ::close(to_);
    ::close(from_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Send(const std::string& line) {
    const std::string bytes = line + "\n";
    // A tavik that died already is the caller's finding, not ours: ignore EPIPE.
    [[maybe_unused]] const ssize_t n = ::write(to_, bytes.data(), bytes.size());
  }
  void CloseInput() {
    ::close(to_);
    to_ = -1;
  }

  // Reads output until it ends with "\n" + prompt, or until the output ends.
  // False on time-out or at the end of output without the prompt.
  bool WaitForPrompt(const std::string& prompt, std::chrono::milliseconds limit) {
    const std::string tail = "\n" + prompt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(output_.size() >= tail.size() &&
             output_.compare(output_.size() - tail.size(), tail.size(), tail) == 0)) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  // Reads until the output ends; false on time-out.
  bool WaitForEnd(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
      if (!ReadSome(deadline) && !ended_) return false;
    }
    return true;
  }

  // Kills and reaps; returns the wait status.
  int Kill() {
    ::kill(pid_, SIGKILL);
    return Reap();
  }
  int Reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  const std::string& output() const { return output_; }
  size_t output_size() const { return output_.size(); }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (ended_) return false;
    // A deadline already past still takes what is there.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(from_, buffer, sizeof buffer);
    if (n == 0) ended_ = true;
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string output_;
  bool ended_ = false, reaped_ = false;
};

}  // namespace tavik::testing
