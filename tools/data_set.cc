#include "data_set.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/data_names.h"

extern const unsigned char kAdjectiveList[];
extern const std::size_t kAdjectiveListSize;

namespace tavik {

std::vector<DataSetFile> InitialDataSet() {
  std::vector<DataSetFile> files;
  for (std::string_view base :
       {kBrBase, kSrBase, kNounsBase, kSentBase, kIs1Base, kIs2Base, kIs3Base, kPeopleBase}) {
    files.push_back({DataFileName(base), ""});
  }
  files.push_back({DataFileName(kPauseBase), "50\r\n0\r\n10\r\n15\r\n0\r\n"});
  files.push_back({DataFileName(kAdBase),
                   std::string(reinterpret_cast<const char*>(kAdjectiveList), kAdjectiveListSize)});
  files.push_back({std::string(kTranscriptName), ""});
  return files;
}

std::vector<std::string> CreateDataSet(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    throw FileError("create directory", dir, errno);
  }
  const DataDir data(dir);
  std::vector<std::string> created;
  for (const DataSetFile& file : InitialDataSet()) {
    if (CreateFileIfMissing(data, file.name, file.content)) created.push_back(file.name);
  }
  return created;
}

}  // namespace tavik
