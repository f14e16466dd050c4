/*
 * Checks the record that is kept of each turn: the screen line, the parsed words with their tags,
 * what answered, and the source if there is one. FormatTurn builds the text and is tested on its
 * own with exact strings. TraceLog appends such records to a file, first on a real directory and
 * then through a FaultyFileSystem that makes opens and writes fail or fall short.
 */
#include "driver/trace_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "storage/file_error.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

// Words and tags are numbered from 1, so the count is raised before it is used as an index: the
// first pair goes to slot 1 and slot 0 is left alone. This matches the word numbers in the "at
// word" texts.
ParsedSentence Parsed(std::initializer_list<std::pair<const char*, const char*>> words) {
  ParsedSentence sentence;
  sentence.count = 0;
  for (const auto& [word, tag] : words) {
    ++sentence.count;
    sentence.words[static_cast<size_t>(sentence.count)] = word;
    sentence.tags[static_cast<size_t>(sentence.count)] = tag;
  }
  return sentence;
}

TEST(TraceLog, FormatsWhatAnsweredAndWhereItCameFrom) {
  struct Case {
    const char* name;
    std::string answered_by;
    TurnTrace trace;
    std::string expected_tail;
  };
  // A text in answered_by stands for the whole answer line. When it is empty, the rule number and
  // the word of the trace are shown, with rule 23 named as the catch-all. The "from" line appears
  // only when the trace gives a source.
  const Case cases[] = {
      {"rule",
       "",
       {8, 1, "fact 3, told by Bob", ""},
       "  answer: rule 8 at word 1\n  from: fact 3, told by Bob\n"},
      {"catch-all",
       "",
       {23, 2, "br line 7", ""},
       "  answer: the catch-all (rule 23) at word 2\n  from: br line 7\n"},
      {"fixed answers", "a silence answer", {}, "  answer: a silence answer\n"},
  };
  const ParsedSentence parsed = Parsed({{"what", "QUESTIONX"}, {"is", "DEFX"}});
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTurn("ANN> what is", parsed, c.answered_by, c.trace),
              "ANN> what is\n  words: what/QUESTIONX is/DEFX\n" + c.expected_tail)
        << c.name;
  }
}

// The escape is applied to the screen line, the words and the tags alike, as a backslash, an x and
// two capital hex digits: byte 0x1b becomes \x1B. A terminal showing the log then does not act on
// the sequence.
TEST(TraceLog, ShowsControlCharactersAsEscapes) {
  const ParsedSentence parsed = Parsed({{"a\x1b[2J", "A\x1b[2J"}});
  TurnTrace trace{23, 1, "br line 1", ""};
  EXPECT_EQ(FormatTurn("ANN> a\x1b[2J\x0e", parsed, "", trace),
            "ANN> a\\x1B[2J\\x0E\n  words: a\\x1B[2J/A\\x1B[2J\n"
            "  answer: the catch-all (rule 23) at word 1\n  from: br line 1\n");
}

TEST(TraceLog, AppendsToTheFileAndReportsAFileItCannotOpen) {
  testing::TempDir dir;
  testing::WriteRawFile(dir.path(), "trace.log", "earlier\n");
  {
    // The inner block ends the log before the file is read back.
    TraceLog log(dir.path() + "/trace.log");
    log.WriteTurn("ANN> hi", Parsed({{"hi", "GREETINGX"}}), "", TurnTrace{3, 1, "", ""});
  }
  EXPECT_EQ(testing::ReadRawFile(dir.path(), "trace.log"),
            "earlier\nANN> hi\n  words: hi/GREETINGX\n  answer: rule 3 at word 1\n");
  // The directory "missing" does not exist, so the file cannot be created and the constructor
  // throws.
  EXPECT_THROW(TraceLog(dir.path() + "/missing/trace.log"), FileError);
}

// The file goes through the file system seam: a failed open or write is a
// FileError with the system's error, a short or interrupted write is carried
// on, and what the file held before stays.
TEST(TraceLog, ReportsAFailedOpenOrWriteAndCarriesOnAfterShortWrites) {
  const auto turn = [](TraceLog& log) {
    log.WriteTurn("ANN> hi", Parsed({{"hi", "GREETINGX"}}), "", TurnTrace{3, 1, "", ""});
  };
  const std::string record = "ANN> hi\n  words: hi/GREETINGX\n  answer: rule 3 at word 1\n";
  struct Case {
    const char* name;
    std::optional<testing::FsOp> fails;  // fails with EACCES or ENOSPC
    std::string operation;               // of the FileError; empty: none
    int error;
  };
  const Case cases[] = {
      {"open", testing::FsOp::kOpen, "open", EACCES},
      {"write", testing::FsOp::kWrite, "write", ENOSPC},
      {"short and interrupted writes", std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::WriteRawFile(dir.path(), "trace.log", "earlier\n");
    const std::string path = dir.path() + "/trace.log";
    testing::FaultyFileSystem fs;
    if (c.fails) {
      // Only the first call of the given kind fails, so in the write case the open still succeeds.
      fs.FailAt(1, c.error, c.fails);
    } else {
      fs.LimitWrites(5);
      fs.InterruptEveryOther(true);
    }
    try {
      TraceLog log(path, fs);
      turn(log);
      // Reached only when nothing was thrown, so a case that names an operation fails here.
      EXPECT_EQ(c.operation, "") << "no FileError";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), c.operation);
      EXPECT_EQ(error.file(), path);
      EXPECT_EQ(error.error_number(), c.error);
    }
    // One open in every case: a failed one is not tried again, and short writes do not open the
    // file anew.
    EXPECT_EQ(fs.Count(testing::FsOp::kOpen), 1u);
    // After a failure the file holds just its earlier line, with no part of the record. After
    // short and interrupted writes the record is there in full, once.
    EXPECT_EQ(testing::ReadRawFile(dir.path(), "trace.log"),
              c.operation.empty() ? "earlier\n" + record : "earlier\n");
  }
}

}  // namespace
}  // namespace tavik
