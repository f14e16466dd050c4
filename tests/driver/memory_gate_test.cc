// The memory gate's boundaries, watched over whole runs: every file system
// call happens while the gate is held and no wait for a key or pause of the
// typewriter does; the gate changes nothing a user sees or the files keep,
// and the transcript mark is put before every transcript line.
#include "driver/memory_gate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/program.h"
#include "storage/file_error.h"
#include "storage/file_system.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::FakeClock;
using ::tavik::testing::FakeConsole;
using ::tavik::testing::FakePause;
using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteDataSet;
using ::tavik::testing::WriteRawFile;

// Records what happened where it should not: a gate entered twice (a real
// lock would deadlock), a file call outside it, a wait inside it.
struct Watch {
  bool held = false;
  int entries = 0;
  std::vector<std::string> faults;
  void Fault(const std::string& what) { faults.push_back(what); }
};

class WatchedGate : public MemoryGate {
 public:
  explicit WatchedGate(Watch& watch) : watch_(watch) {}
  void Enter() override {
    if (watch_.held) watch_.Fault("the gate entered while held");
    watch_.held = true;
    ++watch_.entries;
  }
  void Leave() override {
    if (!watch_.held) watch_.Fault("the gate left while not held");
    watch_.held = false;
  }

 private:
  Watch& watch_;
};

// The real file system, noting every call made outside the gate.
class WatchedFileSystem : public FileSystem {
 public:
  explicit WatchedFileSystem(Watch& watch) : watch_(watch) {}

  int Open(const std::string& path, int flags, mode_t mode) override {
    Check("open " + path);
    return real_.Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    Check("read");
    return real_.Read(fd, buffer, size);
  }
  ssize_t ReadAt(int fd, void* buffer, size_t size, off_t offset) override {
    Check("read at");
    return real_.ReadAt(fd, buffer, size, offset);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    Check("write");
    return real_.Write(fd, data, size);
  }
  int Sync(int fd) override {
    Check("sync");
    return real_.Sync(fd);
  }
  int Truncate(int fd, off_t length) override {
    Check("truncate");
    return real_.Truncate(fd, length);
  }
  int ChangeMode(int fd, mode_t mode) override {
    Check("chmod");
    return real_.ChangeMode(fd, mode);
  }
  int FileStatus(int fd, struct stat* info) override {
    Check("fstat");
    return real_.FileStatus(fd, info);
  }
  int Lock(int fd, int operation) override {
    Check("flock");
    return real_.Lock(fd, operation);
  }
  // Closing a descriptor touches no shared state; a transcript left open by
  // a failed turn is closed as the stack unwinds, wherever that is.
  int Close(int fd) override { return real_.Close(fd); }
  int Status(const std::string& path, struct stat* info) override {
    Check("stat " + path);
    return real_.Status(path, info);
  }
  int LinkStatus(const std::string& path, struct stat* info) override {
    Check("lstat " + path);
    return real_.LinkStatus(path, info);
  }
  ssize_t ReadLink(const std::string& path, char* buffer, size_t size) override {
    Check("readlink " + path);
    return real_.ReadLink(path, buffer, size);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Check("rename " + from);
    return real_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    Check("link " + from);
    return real_.Link(from, to);
  }
  int Unlink(const std::string& path) override {
    Check("unlink " + path);
    return real_.Unlink(path);
  }
  int MakeDirectory(const std::string& path, mode_t mode) override {
    Check("mkdir " + path);
    return real_.MakeDirectory(path, mode);
  }
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    Check("list " + path);
    return real_.ListDirectory(path, names);
  }

 private:
  void Check(const std::string& call) {
    if (!watch_.held) watch_.Fault("outside the gate: " + call);
  }
  Watch& watch_;
  FileSystem& real_ = PosixFileSystem();
};

// The fake console, noting every wait for keys made inside the gate.
class WatchedConsole : public FakeConsole {
 public:
  explicit WatchedConsole(Watch& watch) : watch_(watch) {}
  Key FlushKeys() override {
    Check("flush keys");
    return FakeConsole::FlushKeys();
  }
  EditedLine EditLine(size_t max_bytes) override {
    Check("edit a line");
    return FakeConsole::EditLine(max_bytes);
  }
  std::string ReadOrdinaryLine() override {
    Check("read a line");
    return FakeConsole::ReadOrdinaryLine();
  }

 private:
  void Check(const std::string& call) {
    if (watch_.held) watch_.Fault("inside the gate: " + call);
  }
  Watch& watch_;
};

class WatchedPause : public FakePause {
 public:
  explicit WatchedPause(Watch& watch) : watch_(watch) {}
  void Wait(int ms) override {
    if (watch_.held) watch_.Fault("inside the gate: a pause");
    FakePause::Wait(ms);
  }

 private:
  Watch& watch_;
};

// Draws 0, 1, 2, ... modulo n: every run with the same input draws alike,
// whatever it asks for (a scripted list would need every draw spelled out).
class CountingRandom : public Random {
 protected:
  int DrawBelow(int n) override { return static_cast<int>(next_++ % static_cast<unsigned>(n)); }

 private:
  unsigned next_ = 0;
};

// One whole run of `lines` on a fresh data directory, with or without a
// gate and a mark.
struct WatchedRun {
  WatchedRun(const std::vector<std::string>& lines, bool gated, std::string mark = "",
      bool settings_missing = false)
      : console(watch), pause(watch), fs(watch), gate(watch), trace(dir.path() + "/trace") {
    WriteDataSet(dir.path());
    // A typing delay of 1 ms, so that the typewriter pauses; the notice not
    // seen yet.
    WriteRawFile(dir.path(), "pause.TVK", CrLf({"1", "0", "10", "15", "0"}));
    if (settings_missing) ::unlink((dir.path() + "/pause.TVK").c_str());
    for (const std::string& line : lines) console.QueueLine(line);
    State state(console, clock, pause, random, DataDir(dir.path(), fs));
    if (gated) state.gate = &gate;
    state.transcript_mark = std::move(mark);
    state.trace_log = &trace;
    if (settings_missing && gated) {
      state.settings_unreadable = [this](std::string_view name) { reported.emplace_back(name); };
    }
    status = RunProgram(state);
  }
  std::string Read(std::string_view name) const { return ReadRawFile(dir.path(), name); }

  Watch watch;
  WatchedConsole console;
  FakeClock clock;
  WatchedPause pause;
  CountingRandom random;
  TempDir dir;
  WatchedFileSystem fs;
  WatchedGate gate;
  TraceLog trace;
  std::vector<std::string> reported;
  int status = -1;
};

// Two conversations (the second starts after "bye now"), with a fact, a
// question about it, a silence, a refused name and "do not say that".
const std::vector<std::string> kLines = {
    "ann",         "bob is nice",  "what is bob", "",      "i like my dog", "do not say that",
    "bye now",     "bob the great x", "bob",      "hello", "my dog is big", "bye"};

TEST(MemoryGate, HoldsEveryFileCallAndNoWaitAndChangesNothingElse) {
  const WatchedRun plain(kLines, /*gated=*/false);
  const WatchedRun gated(kLines, /*gated=*/true);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(gated.status, 0);

  EXPECT_EQ(gated.watch.faults, std::vector<std::string>());
  EXPECT_FALSE(gated.watch.held) << "the gate is left at the end";
  EXPECT_GT(gated.pause.waits.size(), 100u) << "the typewriter paused outside the gate";

  EXPECT_EQ(gated.console.Output(), plain.console.Output());
  EXPECT_EQ(gated.console.Log(), plain.console.Log());
  for (const char* name : {"TAVIK.TXT", "is1.TVK", "is2.TVK", "is3.TVK", "br.TVK", "sr.TVK",
                           "nouns.TVK", "sent.TVK", "people.TVK", "pause.TVK"}) {
    EXPECT_EQ(gated.Read(name), plain.Read(name)) << name;
  }
  EXPECT_NE(gated.console.Output().find("Ann told me that you are nice"), std::string::npos)
      << "the second conversation's greeting uses what the first one learned";
}

TEST(MemoryGate, TheMarkStandsBeforeEveryTranscriptLineAndNowhereElse) {
  const WatchedRun plain(kLines, /*gated=*/false);
  const WatchedRun marked(kLines, /*gated=*/true, "[7] ");
  std::string expected;
  size_t start = 0;
  const std::string transcript = plain.Read("TAVIK.TXT");
  while (start < transcript.size()) {
    const size_t end = transcript.find("\r\n", start) + 2;
    expected += "[7] " + transcript.substr(start, end - start);
    start = end;
  }
  EXPECT_EQ(marked.Read("TAVIK.TXT"), expected);
  // Each turn's trace record begins with the mark too.
  const std::string trace = marked.Read("trace");
  EXPECT_TRUE(trace.starts_with("[7] ANN> bob is nice\n")) << trace;
  size_t records = 0;
  for (size_t start = 0; start < trace.size(); start = trace.find('\n', start) + 1) {
    if (trace.compare(start, 2, "  ") == 0) continue;  // a record's further lines
    EXPECT_EQ(trace.compare(start, 4, "[7] "), 0) << trace.substr(start, 40);
    ++records;
  }
  EXPECT_EQ(records, kLines.size() - 3) << "one a turn (the three name lines are none)";

  EXPECT_EQ(marked.Read("is3.TVK"), plain.Read("is3.TVK"));
  EXPECT_EQ(marked.console.Output(), plain.console.Output());
}

TEST(MemoryGate, AnUnreadableSettingsFileGoesToTheFrontEndInsteadOfTheOffer) {
  const WatchedRun run({"ann", "bye"}, /*gated=*/true, "", /*settings_missing=*/true);
  EXPECT_EQ(run.reported, std::vector<std::string>{"pause.TVK"});
  EXPECT_EQ(run.console.Output().find("An error occurred"), std::string::npos);
  EXPECT_EQ(run.console.Output().find("(Y/N)"), std::string::npos);
  EXPECT_NE(run.console.Output().find("Just type DO NOT SAY THAT."), std::string::npos)
      << "the notice is shown, as with any settings file that does not say it was seen";
  // The conversation ran with the defaults and wrote them back at its end.
  EXPECT_EQ(run.Read("pause.TVK"), CrLf({"50", "1", "10", "15", "1"}));
  EXPECT_EQ(run.watch.faults, std::vector<std::string>());
}

// A gate whose Leave fails as a group commit does when the writes could not
// reach the disk.
class FailingGate : public MemoryGate {
 public:
  void Enter() override { ++entries; }
  void Leave() override {
    ++leaves;
    if (fail) throw FileError("sync", "sr.TVK", EIO);
  }
  bool fail = false;
  int entries = 0;
  int leaves = 0;
};

TEST(MemoryWork, FinishReportsTheGatesFailureAndAnExceptionLeavesTheGateQuietly) {
  struct Case {
    const char* name;
    bool gate_fails;
    bool work_throws;    // the work ends by an exception of its own
    const char* thrown;  // what reaches the caller: "", "gate" or "work"
  };
  const Case cases[] = {
      {"finished", false, false, ""},
      {"finished, gate fails", true, false, "gate"},
      {"work throws", false, true, "work"},
      {"work throws, gate fails", true, true, "work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::World world;
    FailingGate gate;
    gate.fail = c.gate_fails;
    world.state.gate = &gate;
    std::string thrown;
    try {
      MemoryWork work(world.state);
      if (c.work_throws) throw FileError("write", "nouns.TVK", ENOSPC);
      work.Finish();
    } catch (const FileError& error) {
      thrown = error.file() == "sr.TVK" ? "gate" : "work";
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(gate.entries, 1);
    EXPECT_EQ(gate.leaves, 1);
  }
}

}  // namespace
}  // namespace tavik
