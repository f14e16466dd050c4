// Runs a command and reports its exit status and peak memory.
//
// Usage: tavik_measure SECONDS REPORT COMMAND [ARG...]
// Writes to the file REPORT "status N rss_kb M" (N: the exit status, or
// 128 + the signal) when the command ends within SECONDS; "timeout rss_kb M"
// after killing it at the time limit, or "memory rss_kb M" after killing it
// when its resident memory passed 1 GiB (a run-away test must not take the
// machine down with it).
// stdin, stdout and stderr are the command's own.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

constexpr long kMemoryCapKb = 1024 * 1024;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tavik_measure SECONDS REPORT COMMAND [ARG...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  FILE* report = std::fopen(argv[2], "we");
  if (report == nullptr) {
    std::perror(argv[2]);
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    ::_exit(127);
  }
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::fprintf(report, "status %d rss_kb %ld\n", code, usage.ru_maxrss);
      return 0;
    }
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9 > seconds) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      std::fprintf(report, "timeout rss_kb %ld\n", usage.ru_maxrss);
      return 0;
    }
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen(("/proc/" + std::to_string(child) + "/statm").c_str(), "re")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(statm);
    }
    if (resident * (::sysconf(_SC_PAGESIZE) / 1024) > kMemoryCapKb) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      std::fprintf(report, "memory rss_kb %ld\n", usage.ru_maxrss);
      return 0;
    }
    const timespec tick{0, 10 * 1000 * 1000};
    ::nanosleep(&tick, nullptr);
  }
}
