#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/data_files.h"

namespace tavik {

struct DataSetFile {
  std::string name;
  std::string content;  // bytes as written, CR LF line ends
};

// Every file a new data directory needs, with its first content: the
// memories empty, the settings (delay 50, colours 10 and 15, notice not yet
// seen), the shipped adjective list and an empty transcript.
std::vector<DataSetFile> InitialDataSet();

// Creates `dir` and every missing directory above it, like mkdir -p. Throws
// FileError("create directory", the first directory it could not make).
void CreateDirectories(const std::string& dir);

// Creates DIR (with its missing parents) if needed and writes every file of the data set that is
// missing there; never touches an existing file. Returns the names it created.
std::vector<std::string> CreateDataSet(const std::string& dir);

}  // namespace tavik
