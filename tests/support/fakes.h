#pragma once

// Fakes of the platform services for unit tests, and a World that bundles
// them with a fresh data directory into a State.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "driver/state.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/pause.h"
#include "services/random.h"

namespace tavik::testing {

// Records every console operation and renders what was written as plain text
// (EndLine as "\n"; backspaces kept as '\b'). Input comes from scripted lines
// and type-ahead keys; when the script runs dry, input behaves like the end of
// input (EditLine gives escaped).
class FakeConsole : public Console {
 public:
  // The input script, in order: lines typed at a prompt, Esc as the first
  // key at a prompt, and keys typed ahead (while Tavik types), which the next
  // FlushKeys discards.
  void QueueLine(std::string text) { input_.push_back({Item::kLine, std::move(text), {}}); }
  void QueueEsc() { input_.push_back({Item::kEsc, "", {}}); }
  void QueueTypeAhead(Key key) { input_.push_back({Item::kTypeAhead, "", key}); }

  // Plain rendering of everything written so far.
  const std::string& Output() const { return output_; }
  // The operations in order: "fg 14", "bg 1", "clear-screen", "title <t>",
  // "window", "clear-window", "move 1,24", "write <t>", "endl", "flush",
  // "edit", "ordinary-line".
  const std::vector<std::string>& Log() const { return log_; }
  int CurrentForeground() const { return foreground_; }
  // The output closes (as a pipe whose reader went away) after `writes` more
  // calls of Write; what is written from then on is not kept.
  void CloseOutputAfter(int writes) { writes_before_close_ = writes; }
  // A screen `columns` wide (80 unless set): each byte of the output one
  // column, a row ending at a line end or at the width.
  void SetColumns(int columns) { columns_ = columns; }
  void SetRows(int rows) { rows_ = rows; }
  int Columns() override { return columns_; }
  int Rows() override { return rows_; }
  int RoomOnRow() override;

  void SetForeground(int color) override;
  void SetBackground(int color) override;
  void ClearScreen() override;
  void WriteTitle(std::string_view title) override;
  void OpenTextWindow() override;
  void ClearWindow() override;
  void MoveCursor(int column, int row) override;
  void Write(std::string_view text) override;
  void EndLine() override;
  bool OutputOpen() const override { return output_open_; }
  Key FlushKeys() override;
  Key LatestKey() const override { return latest_; }
  EditedLine EditLine(size_t max_bytes) override;
  std::string ReadOrdinaryLine() override;

 private:
  struct Item {
    enum Kind { kLine, kEsc, kTypeAhead } kind;
    std::string text;
    Key key;
  };
  // Drops type-ahead at the front that no flush took (input that a real
  // console would have read as part of the line).
  void SkipTypeAhead();

  std::deque<Item> input_;
  std::string output_;
  std::vector<std::string> log_;
  Key latest_ = Key::kNone;
  int foreground_ = -1;
  int writes_before_close_ = -1;  // -1: never
  int columns_ = 80;
  int rows_ = 25;
  bool output_open_ = true;
};

// Returns queued values in order. Running dry, or a value outside 0..n-1,
// fails the current test. Records the n of every draw.
class ScriptedRandom : public Random {
 public:
  ScriptedRandom() = default;
  ScriptedRandom(std::initializer_list<int> values) : queue_(values) {}
  void Queue(int value) { queue_.push_back(value); }
  void Queue(std::initializer_list<int> values) { queue_.insert(queue_.end(), values); }
  // Queues `count` draws of `value`.
  void QueueRepeated(int value, size_t count) { queue_.insert(queue_.end(), count, value); }
  size_t Remaining() const { return queue_.size(); }
  const std::vector<int>& Ranges() const { return ranges_; }

 protected:
  int DrawBelow(int n) override;

 private:
  std::deque<int> queue_;
  std::vector<int> ranges_;
};

class FakeClock : public Clock {
 public:
  DateTime now{2026, 12, 22, 2, 14, 5};
  DateTime Now() override { return now; }
};

class FakePause : public Pause {
 public:
  void Wait(int ms) override { waits.push_back(ms); }
  long Total() const;
  std::vector<int> waits;
};

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `content` as it stands (no line ends added) to dir/name.
void WriteRawFile(const std::string& dir, std::string_view name, std::string_view content);
// The whole content of dir/name; fails the test if it cannot be read.
std::string ReadRawFile(const std::string& dir, std::string_view name);

// An edit from outside that only the change time shows: overwrites the file
// in place with bytes of its length and sets its modification time back.
void EditKeepingSizeAndTime(const std::string& path, std::string_view bytes);
// Waits long enough for file times to move on, as between two turns.
void WaitForNextTurn();
// Creates the full set of data files, empty but for pause.TVK (delay 0,
// colours 10 and 15, notice seen) and ad.TVK (`adjectives`, one per line).
void WriteDataSet(const std::string& dir, const std::vector<std::string>& adjectives = {});
// Lines joined with CR LF, each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines);

struct World {
  FakeConsole console;
  FakeClock clock;
  FakePause pause;
  ScriptedRandom random;
  TempDir dir;
  State state{console, clock, pause, random, DataDir(dir.path())};

  void Write(std::string_view name, std::string_view content) {
    WriteRawFile(dir.path(), name, content);
  }
  std::string Read(std::string_view name) const { return ReadRawFile(dir.path(), name); }
};

}  // namespace tavik::testing
