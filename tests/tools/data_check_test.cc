/*
 * Runs the data set checker on directories damaged in known ways and compares its findings with
 * the expected ones. Most cases sit in a table: each starts from a fresh data set, lets one
 * function change it, and names the kind, file and part of the text of each finding. Other tests
 * take permissions away in a child process, or kill a joint write at one file operation after
 * another and hold the verdict against what the program's own repair then does. The last compares
 * the settings check with the program's parser.
 */
#include "data_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "driver/settings.h"
#include "home/data_set.h"
#include "memory/sha256.h"
#include "storage/data_files.h"
#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

using ::tavik::testing::CrLf;
using ::tavik::testing::TempDir;
using ::tavik::testing::World;
using ::tavik::testing::WriteRawFile;
using Kind = Finding::Kind;

// A misalignment concerns the three files as a group, so its finding carries this joined string as
// its file. The table compares that field with ==, so the spelling must match the checker's
// exactly.
constexpr const char* kFacts = "is1.TVK, is2.TVK, is3.TVK";

// `n` lines "<stem>1", "<stem>2", ... ended by CR LF.
std::string Lines(int n, const std::string& stem = "line") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += stem + std::to_string(i) + "\r\n";
  return text;
}

struct Expected {
  Kind kind;
  std::string file;
  std::string text;  // a part of the finding's text
};

struct CheckCase {
  const char* name;
  std::function<void(const std::string& dir)> change;
  std::vector<Expected> expected;  // every finding, in order
};

void Write(const std::string& dir, const std::string& name, const std::string& content) {
  WriteRawFile(dir, name, content);
}

// A claim line of the name claims file.
std::string Claim(const std::string& name) {
  // The hash is 64 hex digits. A case below cuts off the first one to get a line that no longer
  // passes as a claim.
  return Sha256Hex("key of " + name) + " " + name;
}

std::string Facts(int n) {
  return Lines(n, "fact ");
}

const CheckCase kCases[] = {
    {"a fresh data set", [](const std::string&) {}, {}},
    {"a full, well-formed memory",
     [](const std::string& d) {
       // The files with a limit are filled exactly to it, here 100 lines for 50 pairs. A note is
       // due only beyond the limit, so this case must stay silent.
       Write(d, "sr.TVK", Lines(100));
       Write(d, "nouns.TVK", Lines(49));
       Write(d, "sent.TVK", Lines(100));
       Write(d, "people.TVK", Lines(11));
       for (const char* f : {"is1.TVK", "is2.TVK", "is3.TVK"}) Write(d, f, Facts(300));
       // 48 lines and these two make the 50 that br.TVK may hold. The 80 bytes of x are the
       // longest line that raises no note, and the last line shows that valid two-byte UTF-8
       // passes.
       Write(d, "br.TVK", Lines(48) + std::string(80, 'x') + "\r\n" + "\xC3\xA9t\xC3\xA9\r\n");
     },
     {}},

    // Faults.
    {"each missing file",
     [](const std::string& d) {
       // Without scans of all three fact files the alignment check does not run, so eleven
       // removals give exactly eleven findings.
       for (const char* f : {"br.TVK", "sr.TVK", "nouns.TVK", "sent.TVK", "is1.TVK", "is2.TVK",
                             "is3.TVK", "pause.TVK", "people.TVK", "ad.TVK", "TAVIK.TXT"}) {
         std::filesystem::remove(d + "/" + f);
       }
     },
     {{Kind::kFault, "br.TVK", "is missing"},
      {Kind::kFault, "sr.TVK", "is missing"},
      {Kind::kFault, "nouns.TVK", "is missing"},
      {Kind::kFault, "sent.TVK", "is missing"},
      {Kind::kFault, "is1.TVK", "is missing"},
      {Kind::kFault, "is2.TVK", "is missing"},
      {Kind::kFault, "is3.TVK", "is missing"},
      {Kind::kFault, "people.TVK", "is missing"},
      {Kind::kFault, "ad.TVK", "is missing"},
      {Kind::kFault, "pause.TVK", "is missing"},
      {Kind::kFault, "TAVIK.TXT", "is missing"}}},
    {"files that are not regular files",
     [](const std::string& d) {
       std::filesystem::remove(d + "/nouns.TVK");
       // The checker's stat follows the link, so the finding describes the device behind it. The
       // type is judged before any read, which matters here because /dev/zero never ends.
       std::filesystem::create_symlink("/dev/zero", d + "/nouns.TVK");
       std::filesystem::remove(d + "/sent.TVK");
       std::filesystem::create_directory(d + "/sent.TVK");
       std::filesystem::remove(d + "/people.TVK");
       // Opening a FIFO that has no writer can block, so this too must be settled by its type
       // alone. A failed ASSERT_EQ leaves only this lambda; the test itself goes on.
       ASSERT_EQ(::mkfifo((d + "/people.TVK").c_str(), 0644), 0);
       std::filesystem::remove(d + "/br.TVK");
       // For a link to nothing stat fails with ENOENT just as for a missing file; that lstat still
       // succeeds tells the two apart.
       std::filesystem::create_symlink("gone", d + "/br.TVK");
     },
     {{Kind::kFault, "br.TVK", "link to a file that does not exist"},
      {Kind::kFault, "nouns.TVK", "is a device"},
      {Kind::kFault, "sent.TVK", "is a directory"},
      {Kind::kFault, "people.TVK", "is a FIFO"}}},
    {"a data file beyond 256 MiB (sparse)",
     [](const std::string& d) {
       // One byte past the limit is enough. The growth is a hole that takes up no disk space where
       // the file system supports it, and the size is checked before the content is read.
       std::filesystem::resize_file(d + "/sr.TVK", kMaxCheckedFileBytes + 1);
     },
     {{Kind::kFault, "sr.TVK", "more than the 256 MiB"}}},
    {"facts that differ by two lines",
     [](const std::string& d) {
       // The highest count less the lowest is 5 - 3 = 2, more than one interrupted append can
       // leave, so this is a fault. A difference of 1 would be a note.
       Write(d, "is1.TVK", Facts(5));
       Write(d, "is2.TVK", Facts(3));
       Write(d, "is3.TVK", Facts(4));
     },
     {{Kind::kFault, kFacts, "is1 5, is2 3, is3 4 whole lines: out of line"}}},
    {"a fact file emptied",
     [](const std::string& d) {
       // is3.TVK is left alone: a fresh data set gives it no lines, so it stands for the emptied
       // file.
       Write(d, "is1.TVK", Facts(7));
       Write(d, "is2.TVK", Facts(7));
     },
     {{Kind::kFault, kFacts, "is1 7, is2 7, is3 0 whole lines"}}},
    {"settings that are not five integers",
     [](const std::string& d) { Write(d, "pause.TVK", "50\r\n0\r\n10\r\n"); },
     {{Kind::kFault, "pause.TVK", "holds 3 of its five integers"}}},
    {"settings with junk",
     [](const std::string& d) { Write(d, "pause.TVK", "50\r\n0\r\nten\r\n15\r\n1\r\n"); },
     {{Kind::kFault, "pause.TVK", "value 3 \"ten\" is not an integer"}}},
    {"settings beyond 16 bits",
     [](const std::string& d) { Write(d, "pause.TVK", "50\r\n70000\r\n10\r\n15\r\n1\r\n"); },
     {{Kind::kFault, "pause.TVK", "value 2 \"70000\" is outside"}}},
    {"leftovers tavik cannot remove",
     [](const std::string& d) {
       // Being directories is what makes these faults, since regular files under such names get
       // only a note, as a later case shows.
       std::filesystem::create_directory(d + "/temp");
       std::filesystem::create_directory(d + "/init.dat");
       std::filesystem::create_directory(d + "/" + ScratchNameFor("br.TVK"));
     },
     {{Kind::kFault, "init.dat", "not a file"},
      {Kind::kFault, ".tavik-new~br.TVK", "not a file"},
      {Kind::kFault, "temp", "not a file"}}},

    // Notes.
    {"odd pairs",
     [](const std::string& d) {
       // Five lines read as pairs leave the third entry without its second line. Both counts are
       // below the limits, so the odd number is all there is to note.
       Write(d, "sr.TVK", Lines(5));
       Write(d, "sent.TVK", Lines(1));
     },
     {{Kind::kNote, "sr.TVK", "5 lines, an odd number"},
      {Kind::kNote, "sent.TVK", "1 lines, an odd number"}}},
    {"more entries than tavik keeps",
     [](const std::string& d) {
       Write(d, "br.TVK", Lines(10000));
       // Pair files are reported in entries, not lines: 102 lines are 51 pairs, one more than the
       // 50 kept. The even count keeps a second note, about an odd number of lines, from
       // appearing.
       Write(d, "sr.TVK", Lines(102));
       Write(d, "nouns.TVK", Lines(50));
       Write(d, "sent.TVK", Lines(10000));
       Write(d, "people.TVK", Lines(12));
     },
     {{Kind::kNote, "br.TVK", "holds 10000 entries; tavik keeps 50"},
      {Kind::kNote, "sr.TVK", "holds 51 pairs; tavik keeps 50"},
      {Kind::kNote, "nouns.TVK", "holds 50 entries; tavik keeps 49"},
      {Kind::kNote, "sent.TVK", "holds 5000 pairs; tavik keeps 50"},
      {Kind::kNote, "people.TVK", "holds 12 entries; tavik keeps 11"}}},
    {"lines longer than the readers keep",
     [](const std::string& d) {
       // The long lines in this case are one byte over their file's limit, except the one in
       // sent.TVK. The short first line shows that the note gives the number of the long line,
       // here 2.
       Write(d, "br.TVK", "short\r\n" + std::string(81, 'b') + "\r\n");
       Write(d, "sr.TVK", std::string(81, 's') + "\r\nx\r\n");
       Write(d, "nouns.TVK", std::string(21, 'n') + "\r\n");
       // This line of 1 MiB is larger than the 64 KiB pieces the checker reads, so its length has
       // to carry over from piece to piece to come out as 1048576.
       Write(d, "sent.TVK", "a\r\n" + std::string(1 << 20, 't') + "\r\n");
       Write(d, "people.TVK", std::string(20, 'p') + "\r\n" + std::string(21, 'p') + "\r\n");
       const std::string fact = std::string(256, 'f') + "\r\n";
       // The same line in all three keeps their counts equal, so only the length is noted and not
       // the alignment.
       for (const char* f : {"is1.TVK", "is2.TVK", "is3.TVK"}) Write(d, f, fact);
     },
     {{Kind::kNote, "br.TVK", "1 line(s) longer than the 80 bytes tavik keeps (first: line 2"},
      {Kind::kNote, "sr.TVK", "longer than the 80 bytes"},
      {Kind::kNote, "nouns.TVK", "longer than the 20 bytes"},
      {Kind::kNote, "sent.TVK", "longest 1048576 bytes"},
      {Kind::kNote, "is1.TVK", "longer than the 255 bytes"},
      {Kind::kNote, "is2.TVK", "longer than the 255 bytes"},
      {Kind::kNote, "is3.TVK", "longer than the 255 bytes"},
      {Kind::kNote, "people.TVK", "longer than the 20 bytes tavik keeps (first: line 2"}}},
    {"a fact torn by an interruption, in each shape",
     [](const std::string& d) {
       // The append reached is1.TVK and is2.TVK but not is3.TVK. The difference of 1 makes it a
       // note, and the files would be cut back to 3 lines.
       Write(d, "is1.TVK", Facts(4));
       Write(d, "is2.TVK", Facts(4));
       Write(d, "is3.TVK", Facts(3));
     },
     {{Kind::kNote, kFacts, "is1 4, is2 4, is3 3 whole lines: a fact torn"}}},
    {"a fact torn after its subject",
     [](const std::string& d) { Write(d, "is1.TVK", Facts(1)); },
     {{Kind::kNote, kFacts, "is1 1, is2 0, is3 0 whole lines: a fact torn"}}},
    {"a rewrite's scratch file and other leftovers",
     [](const std::string& d) {
       Write(d, ScratchNameFor("nouns.TVK"), "half");
       Write(d, "temp", "12:00\r\n");
       Write(d, "init.dat", "pause.TVK\r\n");
     },
     {{Kind::kNote, "init.dat", "tavik replaces it"},
      {Kind::kNote, ".tavik-new~nouns.TVK", "tavik removes it at its next start"},
      {Kind::kNote, "temp", "tavik replaces it"}}},
    {"facts that each end without a line end are in line",
     [](const std::string& d) {
       // Each file has 2 whole lines and a tail. Tails in all three count as aligned, so no torn
       // fact is reported, only the missing line end of each file.
       for (const char* f : {"is1.TVK", "is2.TVK", "is3.TVK"}) Write(d, f, Facts(2) + "tail");
     },
     {{Kind::kNote, "is1.TVK", "no line end"},
      {Kind::kNote, "is2.TVK", "no line end"},
      {Kind::kNote, "is3.TVK", "no line end"}}},
    {"a fact torn inside its last line",
     [](const std::string& d) {
       // The tail "An" is not a whole line, so the counts are equal at 2. The fact is torn all the
       // same because one file has a tail and the others have none, which gives a note for the
       // group beside the one for is3.TVK.
       Write(d, "is1.TVK", Facts(2));
       Write(d, "is2.TVK", Facts(2));
       Write(d, "is3.TVK", Facts(2) + "An");
     },
     {{Kind::kNote, "is3.TVK", "no line end"},
      {Kind::kNote, kFacts,
       "is1 2, is2 2, is3 2 whole lines (1 with a last line without line end)"}}},
    {"a lock that is no file, a journal that is not complete",
     [](const std::string& d) {
       std::filesystem::create_directory(d + "/.tavik.lock");
       // The header and one entry line are there, but not the end line with its count and
       // checksum, so the journal counts as incomplete.
       Write(d, ".tavik-journal", "tavik journal 1\nis1.TVK\tis1.TVK\n");
     },
     {{Kind::kFault, ".tavik.lock", "will not start"},
      {Kind::kNote, ".tavik-journal", "tavik discards it"}}},
    {"hand-edited texts",
     [](const std::string& d) {
       Write(d, "br.TVK", "fine\r\nbell\a here\r\nno end");
       Write(d, "sr.TVK", "one\rtwo\rthree\r\nx\r\n");
       // 0xE9 opens a sequence of three bytes and 0xC3 one of two. Both meet a CR where a
       // continuation byte is due, so both lines are bad.
       Write(d, "nouns.TVK", "caf\xE9\r\n\xC3\r\n");
       Write(d, "people.TVK", "Ann\r\n\r\nBob\r\n");
       // The explicit length of 8 keeps the NUL and what follows it. The literals below are split
       // because a hex escape would otherwise take in the next character, such as the e of "evil".
       // The four lines hold a NUL, U+202E, U+009B and an escape character, and each counts as a
       // control character.
       Write(d, "sent.TVK",
             std::string("NUL\0here", 8) + "\r\n" +
                 "\xE2\x80\xAE"
                 "evil\r\n"
                 "\xC2\x9B"
                 "1m\r\n"
                 "\x1B]0;t\a\r\n");
     },
     {{Kind::kNote, "br.TVK", "the last line has no line end"},
      {Kind::kNote, "br.TVK", "1 line(s) hold control characters (first: line 2)"},
      {Kind::kNote, "sr.TVK", "1 line(s) hold a CR without LF (first: line 1)"},
      {Kind::kNote, "sr.TVK", "1 line(s) hold control characters (first: line 1)"},
      {Kind::kNote, "nouns.TVK", "2 line(s) hold bytes that are not UTF-8 (first: line 1)"},
      {Kind::kNote, "sent.TVK", "4 line(s) hold control characters (first: line 1)"},
      {Kind::kNote, "people.TVK", "1 empty line(s)"}}},
    {"a rotated transcript that begins mid-way, its old parts beside it, is no finding",
     [](const std::string& d) {
       // The checker asks of the transcript only that it is a regular file and can be written; it
       // does not read the text. The names of the old parts match none of the leftovers it looks
       // for.
       Write(d, "TAVIK.TXT", "[17] ANN> my dog is big\r\n[17] TAVIK> I see.\r\n[18] BOB> hi\r\n");
       Write(d, "TAVIK.TXT.1", "\r\n***Tavik serve started on 1/4/2027 at 00:10; conversations\r\n");
       Write(d, "TAVIK.TXT.2.gz", "\x1f\x8b\x08");
     },
     {}},
    {"name claims as tavik serve writes them are no finding",
     [](const std::string& d) {
       Write(d, ".tavik-names", CrLf({Claim("Ann"), Claim("Bob the 2nd")}));
     },
     {}},
    {"name claims tavik serve would skip or not follow",
     [](const std::string& d) {
       Write(d, ".tavik-names",
             CrLf({Claim("Ann"), Claim("Bob").substr(1), "junk", Claim("ANN"), Claim("Cid"),
                   Claim("An overlong name beyond twenty bytes")}));
     },
     {{Kind::kNote, ".tavik-names", "3 line(s) that are not a claim (first: line 2)"},
      {Kind::kNote, ".tavik-names", "1 claim(s) on a name claimed before (first: line 4)"}}},
    {"name claims that are not a file",
     [](const std::string& d) { std::filesystem::create_directory(d + "/.tavik-names"); },
     {{Kind::kFault, ".tavik-names", "is a directory, not a file"}}},
    {"the fact index tavik keeps beside the fact files is no finding",
     [](const std::string& d) { Write(d, ".tavik-fact-index", std::string(5000, '\x5a')); },
     {}},
};

TEST(DataCheck, ReportsEachFindingOfATable) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    CreateDataSet(temp.path());
    c.change(temp.path());
    const std::vector<Finding> findings = CheckDataSet(temp.path());
    std::string all;
    for (const Finding& f : findings) all += f.Line() + "\n";
    // The number has to match first, because the loop below only looks for expected findings and
    // would not notice an extra one.
    ASSERT_EQ(findings.size(), c.expected.size()) << all;
    // Leftovers come in directory order; compare them as a set.
    for (const Expected& e : c.expected) {
      bool found = false;
      for (const Finding& f : findings) {
        found = found ||
                (f.kind == e.kind && f.file == e.file && f.text.find(e.text) != std::string::npos);
      }
      EXPECT_TRUE(found) << "missing: " << e.file << ": " << e.text << "\nfound:\n" << all;
    }
    // HasFault must be true exactly when the case expects a fault, so the cases with notes alone
    // show that a note does not count as one.
    EXPECT_EQ(HasFault(findings), std::any_of(c.expected.begin(), c.expected.end(),
                                              [](auto& e) { return e.kind == Kind::kFault; }));
  }
}

// The findings' lines, computed as user `nobody` when the test runs as root
// (root reads and writes every file). Empty optional when that cannot be.
std::optional<std::string> CheckAsOrdinaryUser(const std::string& dir) {
  // The check runs in a child because a process that gives up root with setuid cannot take it
  // back. The findings return to the parent through this pipe.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The group has to change first: once setuid has dropped root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string lines;
    for (const Finding& f : CheckDataSet(dir)) lines += f.Line() + "\n";
    // A short write counts as a failure. Leaving by _exit keeps the child from running exit
    // handlers or flushing output buffers it copied from the parent.
    const bool written =
        ::write(fds[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(fds[1]);
  // The parent has just closed its own write end; otherwise read would never see the end of the
  // data. Reading before waitpid also lets a report larger than the pipe holds come through
  // without both processes waiting for each other.
  std::string lines;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) lines.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A failed child gives an empty optional, which callers can tell from the empty string of a
  // check without findings.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return lines;
}

TEST(DataCheck, ReportsWhatItCannotReadOrWrite) {
  TempDir temp;
  CreateDataSet(temp.path());
  ::chmod(temp.path().c_str(), 0777);
  // The child may run as a user who does not own these files, so everything is opened to all users
  // first. Then br.TVK loses its read permission and is2.TVK its write permission.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    ::chmod(entry.path().c_str(), 0666);
  }
  ::chmod((temp.path() + "/br.TVK").c_str(), 0200);
  ::chmod((temp.path() + "/is2.TVK").c_str(), 0444);
  const auto lines = CheckAsOrdinaryUser(temp.path());
  if (!lines) GTEST_SKIP() << "cannot run the check as a user other than root";
  // The whole report is compared, order included, since the checker takes the files in the order
  // of its rules. is2.TVK can still be read, so its lines are counted and the alignment check has
  // nothing to add.
  EXPECT_EQ(*lines,
            "fault: br.TVK: cannot be read (Permission denied)\n"
            "fault: is2.TVK: cannot be written (Permission denied): tavik appends to it\n");
  ::chmod(temp.path().c_str(), 0555);
  const auto read_only = CheckAsOrdinaryUser(temp.path());
  ASSERT_TRUE(read_only);
  // The directory is checked first. The faults of the two files above still follow, hence only the
  // start is compared.
  EXPECT_THAT(*read_only, ::testing::StartsWith("fault: .: the directory is not writable"));
  ::chmod(temp.path().c_str(), 0755);
}

std::vector<std::string> Lines(const std::vector<Finding>& findings) {
  std::vector<std::string> lines;
  for (const Finding& f : findings) lines.push_back(f.Line());
  return lines;
}

const std::vector<std::string> kFactNames = {"is1.TVK", "is2.TVK", "is3.TVK"};

// A joint append killed at every one of its file operations: the checker
// finds no fault, notes a torn fact exactly when the program's alignment
// then has something to cut, and after the alignment finds nothing.
TEST(DataCheck, AgreesWithTheRepairOfAnAppendKilledAtEveryStep) {
  using ::tavik::testing::FaultyFileSystem;
  using ::tavik::testing::SimulatedKill;
  // There is no upper bound: the loop ends at the first step number the append finishes without
  // reaching. Each round starts from a fresh data set.
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE("killed at operation " + std::to_string(step));
    TempDir temp;
    CreateDataSet(temp.path());
    for (const std::string& f : kFactNames) Write(temp.path(), f, Facts(3));
    FaultyFileSystem faulty;
    // Only this DataDir goes through the faulty file system. The checker and the repair work on
    // the plain directory and see what the kill left there.
    const DataDir dir(temp.path(), faulty);
    faulty.KillAt(step);
    try {
      AppendLinesTogether(dir, {{"is1.TVK", "my dog "}, {"is2.TVK", "big "}, {"is3.TVK", "Ann"}});
    } catch (const SimulatedKill&) {
    }
    const bool finished = !faulty.killed();
    const std::vector<Finding> after_kill = CheckDataSet(temp.path());
    EXPECT_FALSE(HasFault(after_kill)) << ::testing::PrintToString(Lines(after_kill));
    // The contents before the alignment are kept so that any change to a file shows that something
    // was cut.
    std::map<std::string, std::string> before;
    for (const std::string& f : kFactNames)
      before[f] = ::tavik::testing::ReadRawFile(temp.path(), f);
    AlignLineCounts(DataDir(temp.path()), kFactNames);
    bool cut = false;
    for (const std::string& f : kFactNames) {
      cut = cut || ::tavik::testing::ReadRawFile(temp.path(), f) != before[f];
    }
    // A line torn in the middle would bring a second note, for its missing line end. Exactly one
    // finding thus also means that each line was added whole or not at all.
    EXPECT_EQ(after_kill.size(), cut ? 1u : 0u) << ::testing::PrintToString(Lines(after_kill));
    EXPECT_TRUE(CheckDataSet(temp.path()).empty());
    if (finished) break;
  }
}

// A joint replacement killed at every step: no fault; a journal left behind
// is noted as completed or discarded exactly as recovery then does it, and
// after recovery nothing is left to note.
TEST(DataCheck, AgreesWithTheRecoveryOfAReplacementKilledAtEveryStep) {
  using ::tavik::testing::FaultyFileSystem;
  using ::tavik::testing::SimulatedKill;
  const std::vector<ContentFor> replacement = {
      {"is1.TVK", {"new "}}, {"is2.TVK", {"fact "}}, {"is3.TVK", {"Bob"}}};
  int completed = 0, discarded = 0;
  for (size_t step = 1;; ++step) {
    SCOPED_TRACE("killed at operation " + std::to_string(step));
    TempDir temp;
    CreateDataSet(temp.path());
    for (const std::string& f : kFactNames) Write(temp.path(), f, Facts(2));
    FaultyFileSystem faulty;
    const DataDir dir(temp.path(), faulty);
    faulty.KillAt(step);
    try {
      ReplaceFilesTogether(dir, replacement);
    } catch (const SimulatedKill&) {
    }
    const bool finished = !faulty.killed();
    const std::vector<Finding> found = CheckDataSet(temp.path());
    EXPECT_FALSE(HasFault(found)) << ::testing::PrintToString(Lines(found));
    std::string journal_note;
    for (const Finding& f : found) {
      if (f.file == ".tavik-journal") journal_note = f.text;
    }
    // Recovery comes only after the journal's note has been taken, since it uses up the journal
    // that the note is about.
    RecoverDataFiles(DataDir(temp.path()));
    // Facts(2) ends in "fact 2" and the replacement is "Bob", so is3.TVK alone tells which content
    // came through.
    const bool is_new = ::tavik::testing::ReadRawFile(temp.path(), "is3.TVK") == "Bob\r\n";
    // A complete journal must lead to the new content and an incomplete one to the old. Without a
    // journal note neither is demanded, because the kill came before there was a journal or after
    // it was gone.
    if (journal_note.find("completes it") != std::string::npos) {
      ++completed;
      EXPECT_TRUE(is_new);
    } else if (!journal_note.empty()) {
      ++discarded;
      EXPECT_FALSE(is_new);
    }
    const std::vector<Finding> recovered = CheckDataSet(temp.path());
    EXPECT_TRUE(recovered.empty()) << ::testing::PrintToString(Lines(recovered));
    if (finished) break;
  }
  // Both outcomes must have occurred at least once; otherwise the checks inside the loop might
  // have passed without being reached.
  EXPECT_GT(completed, 0);
  EXPECT_GT(discarded, 0);
}

// The checker's verdict on a settings file is the program's own: it accepts
// exactly what ParseSettings reads, and faults what ParseSettings rejects or
// reads as fewer than five values.
TEST(DataCheck, JudgesSettingsAsTavikReadsThem) {
  // SettingsProblem accepts the first seven and rejects the others. In the third, only the first
  // token of a line counts and blank lines are passed over, giving 30, 5, 9, -1 and 1. The sixth
  // shows that leading zeros do not make a value too large, the seventh that text after the fifth
  // value is ignored.
  const char* cases[] = {"50\r\n0\r\n10\r\n15\r\n0\r\n",
                         "50\n0\n10\n15\n1",
                         "  30 words\r\n\r\n5\r\n9 9\r\n-1\r\n1\r\n",
                         "+12\r\n-0\r\n10\r\n15\r\n0\r\n",
                         "-32768\r\n32767\r\n0\r\n0\r\n0\r\n",
                         "0000000000000000000007\r\n1\r\n2\r\n3\r\n4\r\n",
                         "1\r\n2\r\n3\r\n4\r\n5\r\njunk\r\n",
                         "",
                         "30\r\n5\r\n",
                         "30\r\nabc\r\n2\r\n",
                         "30x\r\n",
                         "32768\r\n1\r\n1\r\n1\r\n1\r\n",
                         "-32769\r\n1\r\n1\r\n1\r\n1\r\n",
                         "-\r\n",
                         "1.5\r\n",
                         "+-5\r\n",
                         "99999999999\r\n",
                         "1\r\n2\r\n3\r\n4\r\n\x01\r\n",
                         "1\r\n2\r\n3\r\n4\r\n65536\r\n"};
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    World world;
    Conversation conversation;
    const bool parsed = ParseSettings(content, world.state, conversation);
    const std::string problem = SettingsProblem(content);
    // The result of ParseSettings does not say how many values there were, so they are counted
    // here, one for each line that is not blank. "30\r\n5\r\n" gives 2, so a problem must be
    // reported even if it parses.
    int values = 0;
    for (std::string_view rest = content; !rest.empty();) {
      const size_t start = rest.find_first_not_of(" \t\r\n");
      if (start == std::string_view::npos) break;
      ++values;
      const size_t end = rest.find('\n', start);
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    EXPECT_EQ(problem.empty(), parsed && values >= 5) << problem;
  }
}

}  // namespace
}  // namespace tavik
