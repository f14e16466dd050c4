/*
 * Checks how ReportEnding turns the exception that ended the program into an exit status and a
 * message on standard error.
 */
#include "cli/main_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "driver/program_exit.h"
#include "storage/file_error.h"

namespace tavik {
namespace {

TEST(ReportEndingTest, GivesEachEndingItsStatusAndReport) {
  const struct {
    const char* name;
    // An exception_ptr can hold unrelated types, even the int 42, which has no what() text to
    // report.
    std::exception_ptr ending;
    // A file error gives its errno as status and a ProgramExit its own code.
    int status;
    std::string report;
  } cases[] = {
      {"data-file error", std::make_exception_ptr(FileError("write", "nouns.TVK", ENOSPC)), ENOSPC,
       "tavik: error 28 on write of nouns.TVK (No space left on device)\n"},
      {"planned exit", std::make_exception_ptr(ProgramExit{1}), 1, ""},
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), kInternalErrorStatus,
       "tavik: std::bad_alloc\n"},
      {"logic error", std::make_exception_ptr(std::out_of_range("basic_string::substr")),
       kInternalErrorStatus, "tavik: basic_string::substr\n"},
      {"not an exception class", std::make_exception_ptr(42), kInternalErrorStatus,
       "tavik: internal error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // Only this call is captured, so an empty report means that it printed nothing.
    const int status = ReportEnding(c.ending);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
}  // namespace tavik
