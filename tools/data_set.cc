/*
 * Fills a data directory with its starting files. CreateDataSet first makes the directory path,
 * then walks the list from InitialDataSet and returns the names it had to create, so a run on a
 * complete set returns an empty list.
 */
#include "data_set.h"

#include <sys/stat.h>

#include <cerrno>

#include "storage/data_names.h"

extern const unsigned char kAdjectiveList[];
extern const std::size_t kAdjectiveListSize;

namespace tavik {

std::vector<DataSetFile> InitialDataSet() {
  std::vector<DataSetFile> files;
  for (std::string_view base :
       {kBlindResponsesBase, kLearnedRepliesBase, kNounsBase, kSentenceFramesBase, kFactLeftBase,
        kFactRightBase, kFactTellerBase, kPeopleBase}) {
    files.push_back({DataFileName(base), ""});
  }
  files.push_back({DataFileName(kSettingsBase), "50\r\n0\r\n10\r\n15\r\n0\r\n"});
  // The explicit size copies the array without relying on a closing zero byte.
  files.push_back({DataFileName(kAdjectivesBase),
                   std::string(reinterpret_cast<const char*>(kAdjectiveList), kAdjectiveListSize)});
  files.push_back({std::string(kTranscriptName), ""});
  return files;
}

void CreateDirectories(const std::string& dir) {
  // Each prefix that ends before a slash, then the whole path: a/, a/b/, a/b/c.
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    // On the last pass end is npos, so substr yields the whole path.
    const std::string prefix = dir.substr(0, end);
    if (!prefix.empty() && prefix != "." && prefix != "..") {
      if (::mkdir(prefix.c_str(), 0755) != 0) {
        // Saved at once because stat may overwrite errno.
        const int saved = errno;
        struct stat info;
        // EEXIST is fine for a directory or a link to one, since stat follows links.
        if (saved != EEXIST || ::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
          throw FileError("create directory", prefix, saved == EEXIST ? ENOTDIR : saved);
        }
      }
    }
    if (end == std::string::npos) break;
  }
}

std::vector<std::string> CreateDataSet(const std::string& dir) {
  CreateDirectories(dir);
  const DataDir data(dir);
  std::vector<std::string> created;
  for (const DataSetFile& file : InitialDataSet()) {
    if (CreateFileIfMissing(data, file.name, file.content)) created.push_back(file.name);
  }
  return created;
}

}  // namespace tavik
