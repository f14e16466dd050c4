/*
 * Runs OpenTraceFile through a table of cases on a file system that can be made to fail, checking
 * the result, the stderr text, the log and the number of opens together.
 */
#include "cli/trace_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/fakes.h"
#include "support/faulty_file_system.h"

namespace tavik {
namespace {

TEST(OpenTraceFileTest, OpensTheFileOrReportsWhyNotInOneLine) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/trace.log";
  struct Case {
    const char* name;
    std::optional<std::string> path;
    int open_error;  // 0: the open succeeds
    bool opened;
    std::string report;
  };
  const Case cases[] = {
      {"no --trace", std::nullopt, 0, false, ""},
      {"opened", path, 0, true, ""},
      {"refused", path, EACCES, false,
       "tavik serve: cannot open the trace file '" + path + "': Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FaultyFileSystem fs;
    if (c.open_error != 0) fs.FailAt(1, c.open_error, testing::FsOp::kOpen);
    std::optional<TraceLog> trace;
    ::testing::internal::CaptureStderr();
    const bool ok = OpenTraceFile(c.path, "tavik serve", trace, fs);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
    // Having no path counts as success too: nothing is reported, yet no log exists.
    EXPECT_EQ(ok, c.report.empty());
    EXPECT_EQ(trace.has_value(), c.opened);
    // A refused open is tried once and not repeated; without a path none is tried.
    EXPECT_EQ(fs.Count(testing::FsOp::kOpen), c.path ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tavik
