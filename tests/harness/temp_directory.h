// TempDirectory: a fresh directory for one test run (the program's working directory), removed
// with all its content when it goes. DirectoryWithSettings makes one that holds a VELK.SET.
#pragma once

#include <string>
#include <string_view>

namespace velk::harness {

class TempDirectory {
 public:
  // Creates it under $TMPDIR (or /tmp); throws on failure.
  TempDirectory();
  ~TempDirectory();
  TempDirectory(TempDirectory&& other) noexcept;
  TempDirectory& operator=(TempDirectory&& other) noexcept;
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const;
  // Writes (or replaces) the file `name` with exactly these bytes.
  void WriteFile(std::string_view name, std::string_view content) const;

 private:
  void Remove();
  std::string path_;
};

// A fresh directory holding VELK.SET with exactly `content`.
TempDirectory DirectoryWithSettings(std::string_view content);

}  // namespace velk::harness
