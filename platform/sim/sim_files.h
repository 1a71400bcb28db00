// SimFileSystem: the simulated machine's file service, in memory. A test puts a file's bytes
// under a name, can make opening a name fail with a chosen condition, can make reading a file
// fail with a chosen condition once a given number of its bytes have been read, and can cap
// how many bytes one read gives, to exercise every chunk boundary. It counts the handles that
// are open, so that a test can check that every file was closed. Names are matched exactly.
// Handles must not outlive the file system that opened them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace velk::sim {

class SimFileSystem : public FileSystem {
 public:
  SimFileSystem() = default;
  SimFileSystem(const SimFileSystem&) = delete;
  SimFileSystem& operator=(const SimFileSystem&) = delete;

  // Puts (or replaces) the file `name` with `bytes`; handles already open keep the old bytes.
  void PutFile(std::string_view name, std::string_view bytes);
  void RemoveFile(std::string_view name);
  // Opening `name` fails with `condition` (kNone undoes it), whether or not the file exists.
  void FailOpen(std::string_view name, FileCondition condition);
  // Reading `name` gives its first `bytes` bytes, then fails with `condition` (a shorter file
  // simply ends). kNone undoes it.
  void FailReadAfter(std::string_view name, std::size_t bytes, FileCondition condition);
  // One read gives at most `bytes` bytes (0: no cap).
  void SetReadLimit(std::size_t bytes) { read_limit_ = bytes; }

  int OpenHandles() const { return open_handles_; }
  int OpenCount(std::string_view name) const;                // successful opens of `name` so far
  std::size_t LargestRead() const { return largest_read_; }  // the largest read asked for

  std::unique_ptr<InputFile> OpenForReading(std::string_view name,
                                            FileCondition& condition) override;

 private:
  class Handle;
  struct Entry {
    std::shared_ptr<const std::string> bytes;
    FileCondition open_failure = FileCondition::kNone;
    bool read_fails = false;
    std::size_t read_failure_at = 0;
    FileCondition read_failure = FileCondition::kNone;
    int opens = 0;
  };

  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t read_limit_ = 0;
  int open_handles_ = 0;
  std::size_t largest_read_ = 0;
};

}  // namespace velk::sim
