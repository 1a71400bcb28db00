/*
 * Owns a uniquely named directory on disk through its path string. The constructor creates it, a
 * move hands the path over, and both the destructor and move assignment delete the tree. An empty
 * path means that nothing is owned.
 */
#include "tests/harness/temp_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace velk::harness {

TempDirectory::TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/velk-test-XXXXXX";
  // mkdtemp replaces the X's in place, so after success the pattern itself is the directory's
  // name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  Remove();
}

// exchange leaves the source's path empty, so its destructor deletes nothing.
TempDirectory::TempDirectory(TempDirectory&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TempDirectory& TempDirectory::operator=(TempDirectory&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TempDirectory::Remove() {
  if (path_.empty()) return;
  // Takes the overload that reports through a code, since the destructor and the noexcept move
  // assignment end up here; a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::string TempDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDirectory::WriteFile(std::string_view name, std::string_view content) const {
  const std::string path = PathOf(name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check below also sees an error that appears only then.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

TempDirectory DirectoryWithSettings(std::string_view content) {
  TempDirectory directory;
  directory.WriteFile("VELK.SET", content);
  return directory;
}

}  // namespace velk::harness
