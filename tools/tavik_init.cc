// tavik-init [DIR]: prepares a data directory for tavik.
// tavik-init --check [DIR]: reports what it finds in one.
// tavik-init --forget NAME [DIR]: forgets one person there.
// tavik-init --release NAME [DIR]: frees a name a server's visitor claimed.
// With --store URL instead of DIR, the same on a memory in a database; and
// tavik-init --export URL DIR, --import DIR URL move a memory between both.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data_check.h"
#include "forget_command.h"
#include "home/data_set.h"
#include "store_commands.h"
#include "home/memory_home.h"

namespace {

// Turns one command line into a single action on a tavik memory and hands that action's result
// back as the exit status. The argument loop only records what was asked for, apart from help,
// version and usage errors, which end the run at once. Combinations are judged after the loop, so
// the order of options does not matter to those checks. Control then goes to export or import, to
// a database command, or to a directory command, and the directory is looked up only for the last
// of these. With no mode given, the action is to prepare the store or the directory.
constexpr std::string_view kUsage =
    "Usage: tavik-init [DIR]\n"
    "       tavik-init --check [DIR]\n"
    "       tavik-init --forget NAME [DIR]\n"
    "       tavik-init --release NAME [DIR]\n"
    "       tavik-init --store URL [--check | --forget NAME | --release NAME]\n"
    "       tavik-init --export URL DIR\n"
    "       tavik-init --import DIR URL\n"
    "       tavik-init --help | --version\n"
    "\n"
    "Creates DIR and its missing parents if needed and writes every data file\n"
    "tavik needs that is missing there: the empty memories (br, sr, nouns,\n"
    "sent, is1, is2, is3, people), the settings pause.TVK, the adjective list\n"
    "ad.TVK and an empty transcript TAVIK.TXT.\n"
    "Existing files are never changed. Without DIR: the directory tavik would\n"
    "use, the current one when it holds a data file, else $XDG_DATA_HOME/tavik\n"
    "or ~/.local/share/tavik.\n"
    "\n"
    "--check reads the data files in DIR, changes nothing, and prints one line\n"
    "for each thing it finds, then a summary. Exit status 1 when it finds a\n"
    "fault, 0 when it finds only notes or nothing.\n"
    "  fault: tavik cannot run with it, or memory is lost: a data file that is\n"
    "         missing, not a regular file, larger than 256 MiB, unreadable, or\n"
    "         (is1, is2, is3, TAVIK.TXT) not writable; a directory tavik cannot\n"
    "         write in; is1, is2 and is3 whose counts of whole lines differ by\n"
    "         two or more (more than one interrupted fact: lines were lost or\n"
    "         added, and tavik leaves them so); pause.TVK not five integers of\n"
    "         -32768..32767; .tavik.lock, .tavik-journal or a scratch name\n"
    "         (temp, temp1.tvk..temp3.tvk, init.dat, .tavik-new~*) taken by\n"
    "         something that is not a file.\n"
    "  note:  tavik reads it fine or repairs it by itself, but never writes it:\n"
    "         more entries than it keeps (br 50, sr 50 pairs, nouns 49, sent 50\n"
    "         frames, people 11); lines longer than its readers keep (br, sr,\n"
    "         sent 80 bytes, nouns, people, ad 20, is1-is3 255); sr or sent with\n"
    "         an odd number of lines; is1, is2 and is3 differing by one whole\n"
    "         line, or some but not all ending without a line end (a fact torn\n"
    "         by an interruption, cut back at the next start); a journal of an\n"
    "         unfinished replacement (completed at the next start, or discarded\n"
    "         when the journal itself is incomplete); a scratch file left by an\n"
    "         interrupted rewrite; empty lines in people.TVK; a last line without\n"
    "         a line end; CR without LF; control characters or bytes that are\n"
    "         not UTF-8 in stored texts.\n"
    "  The name claims of tavik serve (.tavik-names) are read when present:\n"
    "  not a regular file is a fault; lines that are not claims, a name\n"
    "  claimed twice and more than 4096 claims are notes.\n"
    "\n"
    "--forget NAME removes from DIR, as one journaled update, the facts NAME\n"
    "told, the facts others told about NAME (NAME as their subject or\n"
    "predicate: what tavik's greeting would repeat), and NAME's line in\n"
    "people.TVK, and prints how many of each. Names compare as tavik compares\n"
    "them: the first 20 characters, in any case. It also releases NAME's\n"
    "claim (below). Refused while a tavik uses DIR. Exit status 1, nothing\n"
    "changed, when NAME is unknown there.\n"
    "\n"
    "--release NAME frees a name that a visitor of tavik serve claimed (the\n"
    "first browser to give a name owns it; .tavik-names keeps a hash of its\n"
    "cookie's key), for a visitor who lost the cookie: the next visitor to\n"
    "give the name claims it. The memories are not touched. Refused while a\n"
    "tavik uses DIR. Exit status 1, nothing changed, when NAME is not\n"
    "claimed there.\n"
    "\n"
    "--store URL works on a memory kept in a PostgreSQL database instead of a\n"
    "directory (URL: a libpq connection URI, postgresql://..., or key=value\n"
    "settings; the password file, service file and TLS settings work as for\n"
    "psql). Alone, it creates the database's tables or upgrades them to the\n"
    "version this tavik-init knows, and loads the data set above when the\n"
    "database holds no memory yet; a memory it holds is never changed.\n"
    "With --check it prints the schema's version and checks, as above, the\n"
    "files an export of the memory would write (one snapshot, in a scratch\n"
    "directory removed afterwards). With --forget or --release it does what\n"
    "they do on a directory as one transaction, while tavik and tavik serve\n"
    "may go on using the database.\n"
    "\n"
    "--export URL DIR writes the memory in the database as the data files of\n"
    "DIR (made with its missing parents); refused, nothing written, when DIR\n"
    "holds a data file already. --import DIR URL creates or upgrades the\n"
    "database's tables and REPLACES everything the database remembers with\n"
    "the data files of DIR, in one transaction; refused when DIR holds no\n"
    "data file or a tavik uses it. What an interrupted tavik left in DIR (a\n"
    "joint update cut short, a fact half told) is repaired first, as the next\n"
    "tavik there would. An export of an import gives back the same bytes.\n"
    "A database that cannot be reached, or a bad URL, is one line naming the\n"
    "database (never its password) and exit status 1.\n";

// A usage error: what was wrong, and where to read more. Returns the status.
int UsageError(const std::string& what) {
  // Status 2 is used for a command line that makes no sense, while main's own failures to find or
  // fill a directory return 1, so a calling script can tell the two apart.
  std::fprintf(stderr, "tavik-init: %s\nTry 'tavik-init --help'.\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Stays empty when no directory was given, which differs from an empty argument: LocateMemory
  // receives the optional itself and so can see the difference.
  std::optional<std::string> named;
  bool check = false;
  // Being optional, this records that the option was present apart from its text, so even an empty
  // NAME counts as a chosen mode. When the option is repeated, the last value replaces the earlier
  // one.
  std::optional<std::string> forget;
  std::optional<std::string> release;
  std::optional<std::string> store;
  // --export URL DIR and --import DIR URL: the two values, in that order.
  std::optional<std::pair<std::string, std::string>> export_to, import_from;
  // Options that take values move i past them themselves. For "tavik-init --forget Ann data", i is
  // 1 at the option, the branch raises it to 2 and takes "Ann", and the loop's own step makes it
  // 3, where "data" becomes the directory.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // fputs needs a terminating zero, which a string_view does not promise in general. It is
      // there because kUsage views a whole string literal; a view of part of a text could not be
      // passed this way.
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tavik-init %s\n", TAVIK_VERSION);
      return 0;
    }
    if (arg == "--check") {
      check = true;
      continue;
    }
    if (arg == "--forget") {
      // The increment comes before the test, so i already points at the value when the next line
      // reads it. The value is taken as it stands, even with a leading dash: "--forget --check"
      // names a person "--check" and does not turn checking on.
      if (++i == argc) return UsageError("--forget needs a name");
      forget = argv[i];
      continue;
    }
    if (arg == "--release") {
      if (++i == argc) return UsageError("--release needs a name");
      release = argv[i];
      continue;
    }
    if (arg == "--store") {
      if (++i == argc) return UsageError("--store needs a URL");
      store = argv[i];
      continue;
    }
    if (arg == "--export" || arg == "--import") {
      // Both values must exist before either is read. "tavik-init --export URL DIR" has argc 4 and
      // i 1, and 3 >= 4 is false, so it passes; without DIR argc is 3 and the test stops it.
      if (i + 2 >= argc) {
        return UsageError(arg == "--export" ? "--export needs a URL and a directory"
                                            : "--import needs a directory and a URL");
      }
      (arg == "--export" ? export_to : import_from).emplace(argv[i + 1], argv[i + 2]);
      // Skips the two values, so that the loop does not read them again as a directory or as
      // options.
      i += 2;
      continue;
    }
    // A lone "-" is let through as a directory name. Any other directory starting with a dash has
    // to be written with a path in front, such as "./-data".
    if (arg.starts_with("-") && arg != "-")
      return UsageError("unknown option '" + std::string(arg) + "'");
    if (named) return UsageError("give at most one directory, not also '" + std::string(arg) + "'");
    named = std::string(arg);
  }
  // Counts the different modes, not how often each was given: "--check --check" makes 1, "--check
  // --forget Ann" makes 2.
  const int modes = int{check} + int{forget.has_value()} + int{release.has_value()};
  // Tested before the general mode check, so that "--export URL DIR --check" gets the message
  // about export and import.
  if (export_to || import_from) {
    if (int{export_to.has_value()} + int{import_from.has_value()} > 1 || modes > 0 || store ||
        named) {
      return UsageError("--export and --import take nothing else");
    }
    // Exactly one of the two pairs is set from here on, which is why the import pair can be
    // dereferenced without a test.
    if (export_to) return tavik::ExportStoreCommand(export_to->first, export_to->second);
    return tavik::ImportStoreCommand(import_from->first, import_from->second);
  }
  if (modes > 1) return UsageError("give one of --check, --forget and --release");
  // Every path in this block returns, so a database run never reads the environment or looks for a
  // directory.
  if (store) {
    if (named) return UsageError("give a directory or --store, not both");
    // At most one mode is set by now, so the order of these three tests carries no meaning.
    if (check) return tavik::CheckStoreCommand(*store);
    if (forget) return tavik::ForgetOnStore(*store, *forget);
    if (release) return tavik::ReleaseOnStore(*store, *release);
    return tavik::PrepareStore(*store);
  }
  const tavik::HomeEnvironment environment = tavik::HomeEnvironment::FromProcess();
  // Declared outside the try block because the path and its source are both needed after it.
  tavik::MemoryLocation location;
  try {
    location = tavik::LocateMemory(named, environment, tavik::HomeUse::kLookOnly);
  } catch (const tavik::NoMemoryHome& error) {
    std::fprintf(stderr, "tavik-init: %s; name a directory\n", error.what());
    return 1;
  }
  // A reference into location, so location must stay unchanged while dir is in use.
  const std::string& dir = location.path;
  if (check) return tavik::PrintCheckReport(tavik::CheckDataSet(dir), dir);
  if (forget) return tavik::ForgetCommand(dir, *forget);
  if (release) return tavik::ReleaseCommand(dir, *release);
  // A memory home is private to its user, as tavik makes it.
  const mode_t mode = location.source == tavik::MemoryLocation::Source::kHome
                          ? tavik::kPrivateDirectoryMode
                          : tavik::kSharedDirectoryMode;
  try {
    const auto created = tavik::CreateDataSet(dir, mode);
    // An empty list is a success too: running the tool again on a complete directory prints this
    // line, skips the loop below and still returns 0.
    if (created.empty()) {
      std::printf("tavik-init: every data file is already in %s\n", dir.c_str());
    }
    for (const std::string& name : created) {
      std::printf("tavik-init: created %s/%s\n", dir.c_str(), name.c_str());
    }
    return 0;
  } catch (const tavik::FileError& error) {
    std::fprintf(stderr, "tavik-init: %s\n", tavik::DescribeDataSetError(error, dir).c_str());
    return 1;
  }
}
