// The input contract every console keeps, run over the terminal console (on
// a pseudo-terminal), the plain console (on a pipe) and the fake the unit
// tests of the conversation use, so that the fake cannot drift from the real
// consoles.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"
#include "pty.h"
#include "support/fakes.h"

namespace tavik {
namespace {

// A console with a way to type a line and to end the input.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual Console& console() = 0;
  virtual void TypeLine(const std::string& text) = 0;
  virtual void EndInput() = 0;
};

class FakeRig : public Rig {
 public:
  Console& console() override { return fake_; }
  void TypeLine(const std::string& text) override { fake_.QueueLine(text); }
  void EndInput() override {}

 private:
  testing::FakeConsole fake_;
};

class PlainRig : public Rig {
 public:
  PlainRig() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    in_ = fds[0];
    writer_ = fds[1];
    out_ = std::tmpfile();
    console_ = std::make_unique<PlainConsole>(in_, fileno(out_), true);
  }
  ~PlainRig() override {
    console_.reset();
    EndInput();
    ::close(in_);
    std::fclose(out_);
  }
  Console& console() override { return *console_; }
  void TypeLine(const std::string& text) override {
    const std::string line = text + "\n";
    EXPECT_EQ(::write(writer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void EndInput() override {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  int in_ = -1, writer_ = -1;
  FILE* out_ = nullptr;
  std::unique_ptr<PlainConsole> console_;
};

class TerminalRig : public Rig {
 public:
  TerminalRig() : console_(pty_.slave(), pty_.slave()) {}
  Console& console() override { return console_; }
  void TypeLine(const std::string& text) override { pty_.TypeNow(text + "\r"); }
  void EndInput() override { pty_.CloseMaster(); }

 private:
  testing::Pty pty_;
  TerminalConsole console_;
};

// One console under the contract: its name and how to make its rig.
struct ConsoleKind {
  const char* name;
  std::function<std::unique_ptr<Rig>()> make;
};

void PrintTo(const ConsoleKind& kind, std::ostream* os) {
  *os << kind.name;
}

class ConsoleContract : public ::testing::TestWithParam<ConsoleKind> {
 protected:
  void SetUp() override { rig_ = GetParam().make(); }
  std::unique_ptr<Rig> rig_;
};

TEST_P(ConsoleContract, LinesThenTheEndOfInput) {
  Console& console = rig_->console();
  EXPECT_EQ(console.LatestKey(), Key::kNone);
  EXPECT_EQ(console.FlushKeys(), Key::kNone) << "nothing was typed ahead";
  EXPECT_EQ(console.LatestKey(), Key::kNone);

  rig_->TypeLine("ab c");
  EditedLine line = console.EditLine(126);
  EXPECT_FALSE(line.escaped);
  EXPECT_EQ(line.text, "ab c");
  EXPECT_EQ(console.LatestKey(), Key::kOther);
  EXPECT_EQ(console.FlushKeys(), Key::kNone);
  EXPECT_EQ(console.LatestKey(), Key::kOther) << "an empty flush changes nothing";

  rig_->TypeLine("");
  line = console.EditLine(126);
  EXPECT_FALSE(line.escaped);
  EXPECT_EQ(line.text, "");

  rig_->TypeLine("y");
  EXPECT_EQ(console.ReadOrdinaryLine(), "y");

  rig_->EndInput();
  line = console.EditLine(126);
  EXPECT_TRUE(line.escaped);
  EXPECT_EQ(line.text, "");
  EXPECT_EQ(console.LatestKey(), Key::kEsc);
  EXPECT_EQ(console.ReadOrdinaryLine(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ConsoleContract,
    ::testing::Values(ConsoleKind{"Fake", [] { return std::make_unique<FakeRig>(); }},
                      ConsoleKind{"Plain", [] { return std::make_unique<PlainRig>(); }},
                      ConsoleKind{"Terminal", [] { return std::make_unique<TerminalRig>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
