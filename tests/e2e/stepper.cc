// Runs one scripted conversation through tavik's plain console a line at a
// time and, while tavik waits for each line, copies the data files into a
// snapshot directory. When tavik ends early (a file error), the snapshot holds
// the files as they were when the failing turn began.
//
// Usage: tavik_stepper --tavik PATH --dir DIR --snapshot DIR --stderr FILE NAME LINE...
// Prints "status N" (the exit status, or 128 + the signal); exits 0, or 1
// when tavik hangs (then it is killed).

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tavik_process.h"

namespace fs = std::filesystem;

namespace {

void CopyDataFiles(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  for (const char* name : {"br.TVK", "sr.TVK", "nouns.TVK", "sent.TVK", "is1.TVK", "is2.TVK",
                           "is3.TVK", "pause.TVK", "people.TVK", "ad.TVK", "TAVIK.TXT"}) {
    std::error_code error;
    fs::remove(to + "/" + name, error);
    if (fs::is_regular_file(from + "/" + name, error)) {
      fs::copy_file(from + "/" + name, to + "/" + name, error);
    }
  }
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string tavik, dir, snapshot, err;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--tavik") {
      tavik = argv[++i];
    } else if (i + 1 < argc && arg == "--dir") {
      dir = argv[++i];
    } else if (i + 1 < argc && arg == "--snapshot") {
      snapshot = argv[++i];
    } else if (i + 1 < argc && arg == "--stderr") {
      err = argv[++i];
    } else {
      lines.push_back(arg);
    }
  }
  if (tavik.empty() || dir.empty() || snapshot.empty() || err.empty() || lines.empty()) {
    std::fprintf(stderr,
                 "usage: tavik_stepper --tavik PATH --dir DIR --snapshot DIR --stderr "
                 "FILE NAME LINE...\n");
    return 2;
  }
  tavik = fs::absolute(tavik);
  const auto limit = std::chrono::seconds(60);
  CopyDataFiles(dir, snapshot);
  tavik::testing::Tavik process(tavik, dir, err);
  std::string prompt = "> ";
  for (size_t i = 0; i < lines.size(); ++i) {
    // No prompt: tavik ended (or hangs, which the wait below reports).
    if (!process.WaitForPrompt(prompt, limit)) break;
    CopyDataFiles(dir, snapshot);
    process.Send(lines[i]);
    if (i == 0) prompt = Upper(lines[0]) + "> ";
  }
  process.CloseInput();
  if (!process.WaitForEnd(limit)) {
    std::printf("hang: tavik did not end within 60 s\n");
    process.Kill();
    return 1;
  }
  const int status = process.Reap();
  std::printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
