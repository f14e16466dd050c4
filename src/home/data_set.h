#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"
#include "storage/file_system.h"

namespace tavik {

struct DataSetFile {
  std::string name;
  std::string content;  // bytes as written, CR LF line ends
};

// Every file a new data directory needs, with its first content: the
// memories empty, the settings (delay 50, colours 10 and 15, notice not yet
// seen), the shipped adjective list and an empty transcript.
std::vector<DataSetFile> InitialDataSet();

// The names of the files of InitialDataSet, in the same order: Tavik's data
// files and its transcript.
std::vector<std::string> DataSetFileNames();

// The mode of a directory tavik-init is asked to make; the umask applies.
inline constexpr mode_t kSharedDirectoryMode = 0755;

// Creates `dir` and every missing directory above it, like mkdir -p, each
// with `mode`. Throws FileError("create directory", the first directory it
// could not make).
void CreateDirectories(const std::string& dir, mode_t mode = kSharedDirectoryMode,
                       FileSystem& fs = PosixFileSystem());

// Creates DIR (with its missing parents, each with `mode`) if needed and
// writes every file of the data set that is missing there; never touches an
// existing file. Returns the names it created.
std::vector<std::string> CreateDataSet(const std::string& dir, mode_t mode = kSharedDirectoryMode,
                                       FileSystem& fs = PosixFileSystem());

// The report of a FileError thrown by CreateDataSet(dir), without the
// program's name: "cannot create directory D: reason" for a directory,
// "cannot create F in DIR: reason" for a file.
std::string DescribeDataSetError(const FileError& error, const std::string& dir);

}  // namespace tavik
