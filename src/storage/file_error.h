#pragma once

#include <stdexcept>
#include <string>

namespace tavik {

// A failed operation on a data file: which operation ("open", "read",
// "write", "close", "rename", "remove"), on which file, the system's error
// number and what it means here (the system's text for the number unless
// the thrower says better, as "not a regular file" for EINVAL). main turns
// it into a one-line report and the exit status.
class FileError : public std::runtime_error {
 public:
  FileError(std::string operation, std::string file, int error_number);
  FileError(std::string operation, std::string file, int error_number, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  int error_number() const { return error_number_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::string file_;
  int error_number_;
  std::string reason_;
};

}  // namespace tavik
