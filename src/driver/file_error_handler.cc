/*
 * Asks on the console whether to initialize the named file and does file work only on a yes. Any
 * other answer returns to the caller after a suggestion; a FileError during the work becomes
 * ProgramExit with status 1.
 */
#include "driver/file_error_handler.h"

#include <string>

#include "driver/memory_gate.h"
#include "driver/program_exit.h"
#include "storage/data_files.h"
#include "storage/data_names.h"
#include "text/convert.h"

namespace tavik {

namespace {

constexpr int kMessageForeground = 14;  // yellow

void Say(Console& console, std::string_view text) {
  console.Write(text);
  console.EndLine();
}

}  // namespace

void OfferToRecreateFile(State& state, std::string_view file_name) {
  Console& console = state.console;
  console.SetForeground(kMessageForeground);
  console.Write("An error occurred when trying to process ");
  Say(console, UpperWord(file_name));
  Say(console, "The file may be missing, or corrupt.");
  console.Write("Would you like to create an initialized version of the file? (Y/N) ");
  const std::string answer = console.ReadOrdinaryLine();
  // Only the first character counts: "yes" accepts, while " y" or an empty line declines.
  const char first = answer.empty() ? '\0' : answer[0];
  if (first == 'Y' || first == 'y') {
    try {
      // Opened after the answer, so it does not hold the gate while the user decides; unwinding
      // leaves the gate before the handler prints.
      MemoryWork work(state);
      RewriteFile(state.data, kInitDatName, {std::string(file_name)});
      RemoveFile(state.data, kInitDatName);
      work.Finish();
    } catch (const FileError&) {
      Say(console, "An error occurred while trying to initialize file.");
      Say(console, "Run INIT.EXE.");
      throw ProgramExit{1};
    }
    return;
  }
  Say(console, "TAVIK may not execute correctly.  It is suggested that you run INIT.EXE.");
}

}  // namespace tavik
