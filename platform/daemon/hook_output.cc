#include "platform/daemon/hook_output.h"

namespace velk {

void HookOutput::EndLine(std::vector<std::string>& out) {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  const bool blank = line_.find_first_not_of(" \t") == std::string::npos;
  if (!blank) {
    if (taken_ < limits_.lines) {
      ++taken_;
      std::string clean;
      clean.reserve(line_.size());
      for (const char c : line_) {
        const auto byte = static_cast<unsigned char>(c);
        clean += c == '\t' ? ' ' : byte < 0x20 || byte == 0x7F ? '?' : c;
      }
      out.push_back(std::move(clean));
      if (cutting_) out.back() += "...";
    } else {
      skipped_bytes_ += line_.size();
    }
  }
  line_.clear();
  cutting_ = false;
}

std::vector<std::string> HookOutput::Feed(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (cutting_ || taken_ >= limits_.lines) {
      skipped_bytes_ += piece.size();
    } else {
      const std::size_t room = limits_.line_bytes - line_.size();
      if (piece.size() > room) {
        skipped_bytes_ += piece.size() - room;
        piece = piece.substr(0, room);
        cutting_ = true;
      }
      line_ += piece;
    }
    if (end == std::string_view::npos) break;
    if (taken_ >= limits_.lines) {
      ++skipped_bytes_;  // the line end
    } else {
      EndLine(out);
    }
    bytes.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string> HookOutput::Finish() {
  std::vector<std::string> out;
  if (!line_.empty()) EndLine(out);
  if (skipped_bytes_ > 0) {
    // Built in steps: g++ 12's -O2 takes "(" + std::string for an overlapping copy (-Wrestrict).
    std::string note = "(";
    note += std::to_string(skipped_bytes_);
    note += " more bytes of output not logged)";
    out.push_back(std::move(note));
  }
  skipped_bytes_ = 0;
  return out;
}

}  // namespace velk
