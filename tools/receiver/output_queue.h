// The receiver's bytes on their way to the line, oldest first, with a running count of all bytes
// ever queued and ever sent. It also keeps the position of the middle of one chosen status page,
// the point at which a planned hang-up cuts the line: bytes beyond it are never offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::receiver {

class OutputQueue {
 public:
  void Append(std::string_view bytes) {
    bytes_.append(bytes);
    queued_ += bytes.size();
  }
  // A status page: counted, and its middle remembered when it is the page the hang-up waits for.
  void AppendPage(std::string_view page) {
    ++pages_;
    if (cut_page_ && *cut_page_ == pages_) cut_at_ = queued_ + page.size() / 2;
    Append(page);
  }
  // Hang up in the middle of the `page`-th status page (counting from 1).
  void CutInPage(std::uint64_t page) { cut_page_ = page; }

  // The bytes that may go, up to the cut.
  std::string_view Pending() const {
    std::string_view pending(bytes_);
    pending.remove_prefix(head_);
    if (cut_at_ && *cut_at_ - sent_ < pending.size()) pending = pending.substr(0, *cut_at_ - sent_);
    return pending;
  }
  std::size_t Backlog() const { return bytes_.size() - head_; }
  void Consume(std::size_t n) {
    head_ += n;
    sent_ += n;
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ > 4096 && head_ > bytes_.size() / 2) {
      bytes_.erase(0, head_);
      head_ = 0;
    }
  }
  // Everything waiting is thrown away, as a line nobody holds loses it.
  void Drop() { Consume(bytes_.size() - head_); }
  bool CutReached() const { return cut_at_ && sent_ >= *cut_at_; }
  std::uint64_t Pages() const { return pages_; }
  std::uint64_t Sent() const { return sent_; }

 private:
  std::string bytes_;
  std::size_t head_ = 0;
  std::uint64_t queued_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t pages_ = 0;
  std::optional<std::uint64_t> cut_page_;
  std::optional<std::uint64_t> cut_at_;
};

}  // namespace velk::receiver
