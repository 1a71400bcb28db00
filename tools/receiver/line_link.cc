#include "tools/receiver/line_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velk::receiver {

std::optional<LineLink> LineLink::Make(const std::string& dir, const std::string& name,
                                       const std::string& target, std::string& error) {
  std::string path = dir;
  if (!path.ends_with('/')) path += '/';
  path += name;
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    error = "cannot make the link " + path + ": " + std::strerror(errno);
    if (errno == EEXIST) error += " (remove it first)";
    return std::nullopt;
  }
  return LineLink(std::move(path), target);
}

LineLink::LineLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {}

LineLink::LineLink(LineLink&& other) noexcept
    : path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}

LineLink& LineLink::operator=(LineLink&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

LineLink::~LineLink() {
  Remove();
}

void LineLink::Remove() {
  if (path_.empty()) return;
  char buffer[256];
  const ssize_t n = ::readlink(path_.c_str(), buffer, sizeof buffer);
  if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target_) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace velk::receiver
