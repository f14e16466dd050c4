/*
 * Lets unit tests run Tavik's code without a terminal or real chance, and prepares the files on
 * disk that it works on. The console takes its input from the front of one queue shared by lines,
 * Esc and keys typed ahead, so the order of queuing decides what a call meets. It logs operations
 * in log_ and builds the visible text separately in output_, from which RoomOnRow works out the
 * cursor's place. Scripted draws come from a queue of their own, and a bad script fails the test
 * instead of stopping it.
 */
#include "support/fakes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <thread>

#include "storage/data_names.h"

namespace tavik::testing {

void FakeConsole::SetForeground(int color) {
  foreground_ = color;
  log_.push_back("fg " + std::to_string(color));
}
void FakeConsole::SetBackground(int color) {
  log_.push_back("bg " + std::to_string(color));
}
void FakeConsole::ClearScreen() {
  log_.push_back("clear-screen");
}
void FakeConsole::WriteTitle(std::string_view title) {
  log_.push_back("title " + std::string(title));
  output_.append(title);
  output_ += '\n';
}
void FakeConsole::OpenTextWindow() {
  log_.push_back("window");
}
void FakeConsole::ClearWindow() {
  log_.push_back("clear-window");
}
void FakeConsole::MoveCursor(int column, int row) {
  log_.push_back("move " + std::to_string(column) + "," + std::to_string(row));
}
void FakeConsole::Write(std::string_view text) {
  log_.push_back("write " + std::string(text));
  // The check comes before the countdown, so the writes allowed are kept in full: after
  // CloseOutputAfter(1) the first Write lowers the count to 0 and is kept, and the second closes
  // the output. At -1 neither test holds and the output stays open.
  if (writes_before_close_ == 0) output_open_ = false;
  if (writes_before_close_ > 0) --writes_before_close_;
  if (output_open_) output_.append(text);
}
int FakeConsole::RoomOnRow() {
  const size_t row_start = output_.rfind('\n') == std::string::npos ? 0 : output_.rfind('\n') + 1;
  const int used = static_cast<int>(output_.size() - row_start);
  // An empty row has its whole width free, while a row just filled has none, though both leave
  // remainder 0. With 80 columns, 80 bytes give 0 and 85 give 75.
  if (used == 0) return columns_;
  return used % columns_ == 0 ? 0 : columns_ - used % columns_;
}
void FakeConsole::EndLine() {
  log_.push_back("endl");
  output_ += '\n';
}

Key FakeConsole::FlushKeys() {
  log_.push_back("flush");
  Key last = Key::kNone;
  while (!input_.empty() && input_.front().kind == Item::kTypeAhead) {
    last = input_.front().key;
    input_.pop_front();
  }
  // Without type-ahead the earlier latest key stays.
  if (last != Key::kNone) latest_ = last;
  return last;
}

void FakeConsole::SkipTypeAhead() {
  while (!input_.empty() && input_.front().kind == Item::kTypeAhead) input_.pop_front();
}

EditedLine FakeConsole::EditLine(size_t max_bytes) {
  log_.push_back("edit");
  SkipTypeAhead();
  // After the skip the front is a line or Esc. A dry script counts as Esc too, but only then is
  // the third field true.
  if (input_.empty() || input_.front().kind == Item::kEsc) {
    const bool ended = input_.empty();
    if (!ended) input_.pop_front();
    latest_ = Key::kEsc;
    return {"", true, ended};
  }
  std::string text = input_.front().text;
  input_.pop_front();
  // Cuts by bytes, so a limit inside a UTF-8 sequence splits it.
  if (text.size() > max_bytes) text.resize(max_bytes);
  latest_ = Key::kOther;
  output_ += text;
  output_ += '\n';
  return {text, false};
}

std::string FakeConsole::ReadOrdinaryLine() {
  log_.push_back("ordinary-line");
  SkipTypeAhead();
  if (input_.empty()) {
    output_ += '\n';  // the end of input ends the line, as Enter would
    return "";
  }
  // A queued Esc has empty text, so here it reads as an empty line.
  std::string text = input_.front().text;
  input_.pop_front();
  output_ += text;
  output_ += '\n';
  return text;
}

int ScriptedRandom::DrawBelow(int n) {
  // Recorded before the checks, so a failure message counts this draw, starting from 1.
  ranges_.push_back(n);
  if (queue_.empty()) {
    ADD_FAILURE() << "scripted random ran dry at draw " << ranges_.size() << " (Random(" << n
                  << "))";
    return 0;
  }
  const int value = queue_.front();
  queue_.pop_front();
  if (value < 0 || value >= n) {
    ADD_FAILURE() << "scripted value " << value << " is out of range for Random(" << n << ")";
    return 0;
  }
  return value;
}

long FakePause::Total() const {
  // The 0L makes the sum run in long; a plain 0 would add in int.
  return std::accumulate(waits.begin(), waits.end(), 0L);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, hence the writable buffer.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // A test may have taken away its own rights to the directory, which would block the removal. The
  // error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteRawFile(const std::string& dir, std::string_view name, std::string_view content) {
  std::ofstream out(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

std::string ReadRawFile(const std::string& dir, std::string_view name) {
  std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
  // EXPECT, because ASSERT returns without a value and so needs a void function.
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void EditKeepingSizeAndTime(const std::string& path, std::string_view bytes) {
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
  ASSERT_EQ(static_cast<size_t>(before.st_size), bytes.size()) << path;
  // Opened without O_TRUNC, so the same file is overwritten in place.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  // Must follow the write, which moves the modification time. The change time cannot be set this
  // way, so it still shows the edit.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

void WaitForNextTurn() {
  // File times can advance in coarse steps, so writes too close together may carry the same time.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void WriteDataSet(const std::string& dir, const std::vector<std::string>& adjectives) {
  for (std::string_view base :
       {kBlindResponsesBase, kLearnedRepliesBase, kNounsBase, kSentenceFramesBase, kFactLeftBase,
        kFactRightBase, kFactTellerBase, kPeopleBase}) {
    WriteRawFile(dir, DataFileName(base), "");
  }
  WriteRawFile(dir, DataFileName(kSettingsBase), CrLf({"0", "0", "10", "15", "1"}));
  // With no adjectives CrLf gives "", so the file is made but empty.
  WriteRawFile(dir, DataFileName(kAdjectivesBase), CrLf(adjectives));
  WriteRawFile(dir, kTranscriptName, "");
}

}  // namespace tavik::testing
