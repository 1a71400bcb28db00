// The symbolic link by which the monitor finds the line (DIR/COM1 -> /dev/pts/N). Made only where
// nothing of that name exists, so a user's own link or file is never replaced; removed when its
// owner goes away, and only while it still points at our line.
#pragma once

#include <optional>
#include <string>

namespace velk::receiver {

class LineLink {
 public:
  static std::optional<LineLink> Make(const std::string& dir, const std::string& name,
                                      const std::string& target, std::string& error);
  LineLink(LineLink&& other) noexcept;
  LineLink& operator=(LineLink&& other) noexcept;
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink&) = delete;
  ~LineLink();

  const std::string& Path() const { return path_; }

 private:
  LineLink(std::string path, std::string target);
  void Remove();

  std::string path_;  // empty once moved from
  std::string target_;
};

}  // namespace velk::receiver
