#include "platform/sim/sim_files.h"

#include <algorithm>
#include <cstring>

namespace velk::sim {

class SimFileSystem::Handle : public InputFile {
 public:
  Handle(SimFileSystem& files, const Entry& entry) : files_(files), entry_(entry) {
    ++files_.open_handles_;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() override { --files_.open_handles_; }

  std::size_t Read(std::span<std::uint8_t> into, FileCondition& condition) override {
    files_.largest_read_ = std::max(files_.largest_read_, into.size());
    std::size_t end = entry_.bytes->size();
    if (entry_.read_fails) {
      if (position_ >= entry_.read_failure_at) {
        condition = entry_.read_failure;
        return 0;
      }
      end = std::min(end, entry_.read_failure_at);
    }
    std::size_t count = std::min(into.size(), end - position_);
    if (files_.read_limit_ != 0) count = std::min(count, files_.read_limit_);
    if (count > 0) std::memcpy(into.data(), entry_.bytes->data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  SimFileSystem& files_;
  Entry entry_;  // a copy: the bytes and failures as they were when the file was opened
  std::size_t position_ = 0;
};

void SimFileSystem::PutFile(std::string_view name, std::string_view bytes) {
  entries_[std::string(name)].bytes = std::make_shared<const std::string>(bytes);
}

void SimFileSystem::RemoveFile(std::string_view name) {
  if (const auto found = entries_.find(name); found != entries_.end()) found->second.bytes.reset();
}

void SimFileSystem::FailOpen(std::string_view name, FileCondition condition) {
  entries_[std::string(name)].open_failure = condition;
}

void SimFileSystem::FailReadAfter(std::string_view name, std::size_t bytes,
                                  FileCondition condition) {
  Entry& entry = entries_[std::string(name)];
  entry.read_fails = condition != FileCondition::kNone;
  entry.read_failure_at = bytes;
  entry.read_failure = condition;
}

int SimFileSystem::OpenCount(std::string_view name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? 0 : found->second.opens;
}

std::unique_ptr<InputFile> SimFileSystem::OpenForReading(std::string_view name,
                                                         FileCondition& condition) {
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    condition = FileCondition::kNotFound;
    return nullptr;
  }
  Entry& entry = found->second;
  if (entry.open_failure != FileCondition::kNone) {
    condition = entry.open_failure;
    return nullptr;
  }
  if (!entry.bytes) {
    condition = FileCondition::kNotFound;
    return nullptr;
  }
  ++entry.opens;
  condition = FileCondition::kNone;
  return std::make_unique<Handle>(*this, entry);
}

}  // namespace velk::sim
