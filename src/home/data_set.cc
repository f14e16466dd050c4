/*
 * Lists the files of a data directory, pairs each with its first content and writes those that are
 * missing. DataSetFileNames is the one list: InitialDataSet adds the contents by name, and
 * CreateDataSet makes the directories first, then the files in that order. Files made before a
 * failure stay, and a later run skips them.
 */
#include "home/data_set.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "storage/data_names.h"

extern const unsigned char kAdjectiveList[];
extern const std::size_t kAdjectiveListSize;

namespace tavik {

std::vector<std::string> DataSetFileNames() {
  std::vector<std::string> names;
  for (std::string_view base :
       {kBlindResponsesBase, kLearnedRepliesBase, kNounsBase, kSentenceFramesBase, kFactLeftBase,
        kFactRightBase, kFactTellerBase, kPeopleBase, kSettingsBase, kAdjectivesBase}) {
    names.push_back(DataFileName(base));
  }
  names.emplace_back(kTranscriptName);
  return names;
}

std::vector<DataSetFile> InitialDataSet() {
  std::vector<DataSetFile> files;
  for (std::string& name : DataSetFileNames()) {
    std::string content;  // the memories and the transcript start empty
    // In the order ReadSettings takes them: delay 50, word count 0, colours 10 and 15, notice flag
    // 0.
    if (name == DataFileName(kSettingsBase)) content = "50\r\n0\r\n10\r\n15\r\n0\r\n";
    if (name == DataFileName(kAdjectivesBase)) {
      content.assign(reinterpret_cast<const char*>(kAdjectiveList), kAdjectiveListSize);
    }
    files.push_back({std::move(name), std::move(content)});
  }
  return files;
}

void CreateDirectories(const std::string& dir, mode_t mode, FileSystem& fs) {
  // Each prefix that ends before a slash, then the whole path: a/, a/b/, a/b/c.
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string prefix = dir.substr(0, end);
    if (!prefix.empty() && prefix != "." && prefix != "..") {
      if (fs.MakeDirectory(prefix, mode) != 0) {
        // Status may overwrite errno, so the reason of the failed call is kept first. An existing
        // directory is fine; anything else by that name is reported as ENOTDIR.
        const int error = errno;
        struct stat info;
        if (error != EEXIST || fs.Status(prefix, &info) != 0 || !S_ISDIR(info.st_mode)) {
          throw FileError("create directory", prefix, error == EEXIST ? ENOTDIR : error);
        }
      }
    }
    // Must come before the loop's step: npos + 1 wraps to 0 and the search would start over.
    if (end == std::string::npos) break;
  }
}

std::vector<std::string> CreateDataSet(const std::string& dir, mode_t mode, FileSystem& fs) {
  CreateDirectories(dir, mode, fs);
  const DataDir data(dir, fs);
  std::vector<std::string> created;
  for (const DataSetFile& file : InitialDataSet()) {
    if (CreateFileIfMissing(data, file.name, file.content)) created.push_back(file.name);
  }
  return created;
}

std::string DescribeDataSetError(const FileError& error, const std::string& dir) {
  const std::string& reason = error.reason();
  // This error already names the full directory path, so dir is not added.
  if (error.operation() == "create directory") {
    return "cannot create directory " + error.file() + ": " + reason;
  }
  return "cannot " + error.operation() + " " + error.file() + " in " + dir + ": " + reason;
}

}  // namespace tavik
