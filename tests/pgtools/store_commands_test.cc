// tavik-init's commands on a store, run as the program itself against the
// tests' PostgreSQL: each case prepares a database (and directories), runs
// one tavik-init command line and checks its status, its lines and what the
// store (read back through an export) or the directory holds afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "home/data_set.h"
#include "memory/sha256.h"
#include "pgstore/pg_connection.h"
#include "support/fakes.h"
#include "support/pg_test_store.h"

namespace tavik {
namespace {

using ::tavik::testing::ReadRawFile;
using ::tavik::testing::TempDir;
using ::tavik::testing::WriteRawFile;
using ::testing::HasSubstr;
using ::testing::Not;

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs tavik-init with `args`; its output is kept in `scratch`.
Ran RunInit(const std::vector<std::string>& args, const std::string& scratch) {
  std::string command = Quoted(TAVIK_INIT_PROGRAM);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  command += " >" + scratch + "/out 2>" + scratch + "/err";
  const int raw = std::system(command.c_str());
  Ran ran;
  ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  ran.out = ReadRawFile(scratch, "out");
  ran.err = ReadRawFile(scratch, "err");
  return ran;
}

// The data files of `dir` (names and bytes), the name claims among them;
// anything else there (the lock file, the facts' index) is not memory.
std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::vector<std::string> names = DataSetFileNames();
  names.emplace_back(".tavik-names");
  std::map<std::string, std::string> files;
  for (const std::string& name : names) {
    if (std::filesystem::exists(dir + "/" + name)) files[name] = ReadRawFile(dir, name);
  }
  return files;
}

// What one case has: a database, a scratch directory, and a data directory
// `dir` made as tavik-init DIR makes it, which `setup` may change.
struct World {
  std::string url;
  TempDir scratch;
  std::string dir = scratch.path() + "/data";
  std::string out_dir = scratch.path() + "/export";

  Ran Init(const std::vector<std::string>& args) const {
    return RunInit(args, scratch.path());
  }
  // Puts `dir` into the store (checked).
  void Import() const {
    const Ran ran = Init({"--import", dir, url});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  // The store's memory as files (each case's export goes to a new directory).
  std::map<std::string, std::string> Exported() const {
    static int exports = 0;
    const std::string to = scratch.path() + "/readback" + std::to_string(exports++);
    const Ran ran = Init({"--export", url, to});
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ran.status == 0 ? FilesOf(to) : std::map<std::string, std::string>{};
  }
};

std::string Claim(const std::string& name) { return Sha256Hex("key of " + name) + " " + name; }

// A memory with a little of everything: facts told by and about Ann, people,
// a claim, odd bytes in a learned line, transcript lines.
void SmallWorld(const World& w) {
  WriteRawFile(w.dir, "is1.TVK", "My dog \r\nAnn \r\nBob \r\nCid \r\n");
  WriteRawFile(w.dir, "is2.TVK", "very cute \r\nfunny \r\nAnn \r\ntall \r\n");
  WriteRawFile(w.dir, "is3.TVK", "Ann\r\nBob\r\nCid\r\nBob\r\n");
  WriteRawFile(w.dir, "people.TVK", "Ann\r\nBob\r\nCid\r\n");
  WriteRawFile(w.dir, "br.TVK", "\r\nWhat is my dog\r\nBob\xff is\tfunny\r\n");
  WriteRawFile(w.dir, ".tavik-names", Claim("Ann") + "\n" + Claim("Bob") + "\n");
  WriteRawFile(w.dir, "TAVIK.TXT", "\r\n***Talking to: Ann\r\nANN> hello\r\n");
}

struct CommandCase {
  const char* name;
  std::function<void(World&)> setup;  // after `dir` is made
  std::function<std::vector<std::string>(const World&)> args;
  int status;
  std::vector<std::string> out, err;  // parts of stdout and of stderr
  std::function<void(const World&, const Ran&)> after;
};

class StoreCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(StoreCommands, Run) {
  const CommandCase& c = GetParam();
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  World w;
  w.url = url;
  CreateDataSet(w.dir);
  if (c.setup) c.setup(w);
  if (HasFatalFailure()) return;
  const Ran ran = w.Init(c.args(w));
  EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
  for (const std::string& part : c.out) EXPECT_THAT(ran.out, HasSubstr(part));
  for (const std::string& part : c.err) EXPECT_THAT(ran.err, HasSubstr(part));
  // A refusal or failure is one line (a usage error adds its "Try" line; a
  // check's findings go to stdout), and no line ever shows a password.
  if (ran.status != 0 && !c.err.empty()) {
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), ran.status == 2 ? 2 : 1) << ran.err;
  }
  EXPECT_THAT(ran.out + ran.err, Not(HasSubstr("sekrit")));
  if (c.after) c.after(w, ran);
}

// The database's name as the lines give it (the cluster's socket directory
// differs from run to run).
const std::string kDb = "database \"t_";

std::vector<std::string> Prepare(const World& w) { return {"--store", w.url}; }

const CommandCase kCases[] = {
    {"CreateLoadsTheInitialDataSet", nullptr, Prepare, 0,
     {"tavik-init: created the schema (version 1) in " + kDb,
      "tavik-init: loaded the initial data set into " + kDb},
     {},
     [](const World& w, const Ran&) {
       // The same bytes as tavik-init DIR writes.
       EXPECT_EQ(w.Exported(), FilesOf(w.dir));
     }},
    {"AgainChangesNothing",
     [](World& w) {
       SmallWorld(w);
       w.Import();
     },
     Prepare, 0, {"is current (version 1)", "holds a memory already; it is left as it is"}, {},
     [](const World& w, const Ran& ran) {
       EXPECT_THAT(ran.out, Not(HasSubstr("loaded")));
       EXPECT_EQ(w.Exported(), FilesOf(w.dir));
     }},
    {"PasswordInTheUrlIsNeverShown", nullptr,
     [](const World& w) {
       // The cluster trusts local connections: the password is sent nowhere.
       std::string url = w.url;
       url.replace(url.find(":///"), 4, "://tavik:sekrit@/");
       return std::vector<std::string>{"--store", url};
     },
     0, {"created the schema"}, {}, nullptr},
    {"ImportThenExportGivesTheSameBytes", SmallWorld,
     [](const World& w) { return std::vector<std::string>{"--import", w.dir, w.url}; }, 0,
     {"tavik-init: replaced the memory of " + kDb, "with the data files of "}, {},
     [](const World& w, const Ran&) {
       const Ran exported = w.Init({"--export", w.url, w.out_dir + "/new/deeper"});
       EXPECT_EQ(exported.status, 0) << exported.err;
       EXPECT_EQ(FilesOf(w.out_dir + "/new/deeper"), FilesOf(w.dir));
       const Ran checked = w.Init({"--check", w.out_dir + "/new/deeper"});
       EXPECT_EQ(checked.status, 0) << checked.out;
       EXPECT_FALSE(std::filesystem::exists(w.dir + "/.tavik.lock")) << "the import left a lock file";
     }},
    {"ImportRepairsAFactHalfTold",
     [](World& w) {
       // A run killed while it told its second fact: is1 has its line, is2
       // and is3 do not yet. The next start cuts it back; so does an import.
       WriteRawFile(w.dir, "is1.TVK", "My dog \r\nBob \r\n");
       WriteRawFile(w.dir, "is2.TVK", "very cute \r\n");
       WriteRawFile(w.dir, "is3.TVK", "Ann\r\n");
     },
     [](const World& w) { return std::vector<std::string>{"--import", w.dir, w.url}; }, 0,
     {"replaced the memory of "}, {},
     [](const World& w, const Ran&) {
       auto files = w.Exported();
       EXPECT_EQ(files["is1.TVK"], "My dog \r\n");
       EXPECT_EQ(files["is2.TVK"], "very cute \r\n");
       EXPECT_EQ(files["is3.TVK"], "Ann\r\n");
       EXPECT_EQ(FilesOf(w.dir), files);
     }},
    {"ImportRefusesADirectoryWithoutDataFiles", nullptr,
     [](const World& w) {
       std::filesystem::create_directories(w.out_dir);
       return std::vector<std::string>{"--import", w.out_dir, w.url};
     },
     1, {}, {"no data file in ", "nothing imported"}, nullptr},
    {"ExportRefusesADirectoryWithADataFile",
     [](World& w) {
       ASSERT_EQ(w.Init({"--store", w.url}).status, 0);
       std::filesystem::create_directories(w.out_dir);
       WriteRawFile(w.out_dir, "people.TVK", "Zed\r\n");
     },
     [](const World& w) { return std::vector<std::string>{"--export", w.url, w.out_dir}; }, 1, {},
     {"already holds data files (people.TVK)", "nothing written"},
     [](const World& w, const Ran&) {
       EXPECT_EQ(FilesOf(w.out_dir), (std::map<std::string, std::string>{{"people.TVK", "Zed\r\n"}}));
     }},
    {"CheckCleanStore", [](World& w) { ASSERT_EQ(w.Init({"--store", w.url}).status, 0); },
     [](const World& w) { return std::vector<std::string>{"--check", "--store", w.url}; }, 0,
     {"is version 1 (current)\n", ": 0 faults, 0 notes\n"}, {}, nullptr},
    {"CheckFindsNotesAndFaults",
     [](World& w) {
       WriteRawFile(w.dir, "sr.TVK", "x\r\ny\r\nz\r\n");
       WriteRawFile(w.dir, "pause.TVK", "fast\r\n");
       w.Import();
     },
     [](const World& w) { return std::vector<std::string>{"--check", "--store", w.url}; }, 1,
     {"note: sr.TVK: 3 lines, an odd number", "fault: pause.TVK: ", ": 1 fault, 1 note\n"}, {},
     [](const World& w, const Ran& ran) {
       // The same finding lines as the directory form gives.
       const Ran direct = w.Init({"--check", w.dir});
       const size_t first = ran.out.find('\n') + 1;
       EXPECT_EQ(ran.out.substr(first, ran.out.rfind("tavik-init:") - first),
                 direct.out.substr(0, direct.out.rfind("tavik-init:")));
       EXPECT_EQ(direct.status, ran.status);
     }},
    {"CheckWithoutSchema", nullptr,
     [](const World& w) { return std::vector<std::string>{"--check", "--store", w.url}; }, 1,
     {"is version 0\n", "fault: schema: missing: tavik-init --store URL creates it", "1 fault"}, {},
     nullptr},
    {"ForgetOnTheStore",
     [](World& w) {
       SmallWorld(w);
       w.Import();
     },
     [](const World& w) { return std::vector<std::string>{"--forget", "ann", "--store", w.url}; }, 0,
     {"removed 1 fact told by 'ann'", "removed 2 facts about 'ann' told by others",
      "removed 1 name from people.TVK", "released the claim on 'ann'"},
     {},
     [](const World& w, const Ran& ran) {
       auto files = w.Exported();
       EXPECT_EQ(files["is1.TVK"], "Cid \r\n");
       EXPECT_EQ(files["is3.TVK"], "Bob\r\n");
       EXPECT_EQ(files["people.TVK"], "Bob\r\nCid\r\n");
       EXPECT_EQ(files[".tavik-names"], Claim("Bob") + "\r\n");  // rewritten with CR LF
       // The directory form on the same memory says and leaves the same.
       const Ran direct = w.Init({"--forget", "ann", w.dir});
       EXPECT_EQ(direct.out, ran.out);
       EXPECT_EQ(FilesOf(w.dir), files);
     }},
    {"ForgetUnknownChangesNothing",
     [](World& w) {
       SmallWorld(w);
       w.Import();
     },
     [](const World& w) { return std::vector<std::string>{"--forget", "Zed", "--store", w.url}; }, 1,
     {}, {"nobody called 'Zed' in " + kDb, "nothing changed"},
     [](const World& w, const Ran&) { EXPECT_EQ(w.Exported(), FilesOf(w.dir)); }},
    {"ReleaseOnTheStore",
     [](World& w) {
       SmallWorld(w);
       w.Import();
     },
     [](const World& w) { return std::vector<std::string>{"--release", "BOB", "--store", w.url}; }, 0,
     {"released 'BOB': the next visitor to give it claims it"}, {},
     [](const World& w, const Ran&) {
       auto files = w.Exported();
       EXPECT_EQ(files[".tavik-names"], Claim("Ann") + "\r\n");
       EXPECT_EQ(files["people.TVK"], "Ann\r\nBob\r\nCid\r\n");
       const Ran again = w.Init({"--release", "Bob", "--store", w.url});
       EXPECT_EQ(again.status, 1);
       EXPECT_THAT(again.err, HasSubstr("no visitor has claimed 'Bob' in " + kDb));
     }},
    {"NewerSchemaIsLeftAlone",
     [](World& w) {
       ASSERT_EQ(w.Init({"--store", w.url}).status, 0);
       PgConnection(w.url).Exec("UPDATE tavik_schema SET version = 99");
     },
     Prepare, 1, {}, {"99"},
     [](const World& w, const Ran&) {
       const Ran checked = w.Init({"--check", "--store", w.url});
       EXPECT_EQ(checked.status, 1);
       EXPECT_THAT(checked.out, HasSubstr("is version 99\nfault: schema: newer than version 1"));
       EXPECT_EQ(PgConnection(w.url).Exec("SELECT version FROM tavik_schema").Value(0, 0), "99");
     }},
    {"ForgetWithoutSchemaSaysWhatToRun", nullptr,
     [](const World& w) { return std::vector<std::string>{"--forget", "Ann", "--store", w.url}; }, 1,
     {}, {"its schema is missing: run tavik-init --store"}, nullptr},
    {"UnreachableIsOneLineWithoutThePassword", nullptr,
     [](const World&) {
       return std::vector<std::string>{"--store", "postgresql://ann:sekrit@127.0.0.1:1/far"};
     },
     1, {}, {"tavik-init: cannot reach database \"far\" on 127.0.0.1:1"}, nullptr},
    {"BadUrlIsOneLine", nullptr,
     [](const World&) {
       return std::vector<std::string>{"--export", "postgresql://ann:sekrit@[::1/x", "/nowhere"};
     },
     1, {}, {"tavik-init: bad database URL"},
     [](const World&, const Ran&) { EXPECT_FALSE(std::filesystem::exists("/nowhere")); }},
    {"StoreAndDirectoryIsAUsageError", nullptr,
     [](const World& w) { return std::vector<std::string>{"--store", w.url, w.dir}; }, 2, {},
     {"give a directory or --store, not both"}, nullptr},
    {"ExportWithOneValueIsAUsageError", nullptr,
     [](const World& w) { return std::vector<std::string>{"--export", w.url}; }, 2, {},
     {"--export needs a URL and a directory"}, nullptr},
    {"ImportWithAnotherCommandIsAUsageError", nullptr,
     [](const World& w) { return std::vector<std::string>{"--check", "--import", w.dir, w.url}; },
     2, {}, {"--export and --import take nothing else"}, nullptr},
};

// --forget on a store while a tavik talks on it: no lock refuses it, and the
// conversation goes on to its end.
TEST(StoreCommandsBesideATavik, ForgetWhileAConversationRuns) {
  TAVIK_PG_DATABASE_OR_SKIP(url, false);
  World w;
  w.url = url;
  CreateDataSet(w.dir);
  SmallWorld(w);
  w.Import();
  const std::string talk = Quoted(TAVIK_PROGRAM) + " --store " + Quoted(url) + " --seed 3 >" +
                           w.scratch.path() + "/talk.out 2>&1";
  FILE* tavik = ::popen(talk.c_str(), "w");
  ASSERT_NE(tavik, nullptr);
  std::fputs("Dee\nhello there\n", tavik);
  std::fflush(tavik);
  const Ran forgot = w.Init({"--forget", "Ann", "--store", url});
  std::fputs("bye\n", tavik);
  const int talked = ::pclose(tavik);
  EXPECT_EQ(forgot.status, 0) << forgot.err;
  EXPECT_THAT(forgot.out, HasSubstr("removed 1 fact told by 'Ann'"));
  EXPECT_TRUE(WIFEXITED(talked) && WEXITSTATUS(talked) == 0)
      << ReadRawFile(w.scratch.path(), "talk.out");
  auto files = w.Exported();
  EXPECT_EQ(files["people.TVK"], "Bob\r\nCid\r\nDee\r\n");
  EXPECT_THAT(files["TAVIK.TXT"], HasSubstr("DEE> bye\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreCommands, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
