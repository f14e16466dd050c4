/*
 * Checks the offer to recreate an unreadable data file: a typed answer goes in, and the console
 * text, the state of init.dat and a possible ProgramExit are what come out.
 */
#include "driver/file_error_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "driver/program_exit.h"
#include "storage/data_files.h"
#include "support/fakes.h"

namespace tavik {
namespace {

using ::tavik::testing::World;

constexpr std::string_view kQuestion =
    "An error occurred when trying to process PAUSE.TVK\n"
    "The file may be missing, or corrupt.\n"
    "Would you like to create an initialized version of the file? (Y/N) ";

// Only the first character decides, so " y" with its leading blank is a refusal, as is an empty
// line. The call returns after the warning.
TEST(FileErrorHandler, AnswersOtherThanYesWarn) {
  for (const char* answer : {"n", "", "no thanks", " y", "x"}) {
    World world;
    world.console.QueueLine(answer);
    OfferToRecreateFile(world.state, "pause.TVK");
    EXPECT_EQ(world.console.Output(),
              std::string(kQuestion) + answer +
                  "\nTAVIK may not execute correctly.  It is suggested that you run INIT.EXE.\n");
    // The colour is set before the question is written.
    EXPECT_EQ(world.console.Log().front(), "fg 14");
  }
}

// Either case of the letter will do, and what follows it is ignored: "Yes please" counts as "y".
TEST(FileErrorHandler, YesWritesAndRemovesInitDat) {
  for (const char* answer : {"y", "Yes please"}) {
    World world;
    world.console.QueueLine(answer);
    OfferToRecreateFile(world.state, "pause.TVK");
    EXPECT_EQ(world.console.Output(), std::string(kQuestion) + answer + "\n");
    EXPECT_FALSE(FileExists(world.state.data, "init.dat"));
  }
}

TEST(FileErrorHandler, AFailureToWriteInitDatEndsWithStatusOne) {
  World world;
  // init.dat is a directory that holds a file, so nothing can replace it.
  ASSERT_EQ(::mkdir(world.state.data.PathOf("init.dat").c_str(), 0755), 0);
  world.Write("init.dat/keep", "x");
  world.console.QueueLine("Y");
  // The failure ends the program by an exception carrying the status, so a normal return is an
  // error here.
  try {
    OfferToRecreateFile(world.state, "pause.TVK");
    ADD_FAILURE() << "OfferToRecreateFile returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(world.console.Output(),
            std::string(kQuestion) +
                "Y\nAn error occurred while trying to initialize file.\nRun INIT.EXE.\n");
}

}  // namespace
}  // namespace tavik
