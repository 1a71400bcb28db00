#include "settings/byte_source.h"

#include <algorithm>

#include "failure/failure.h"
#include "settings/file_condition_errors.h"

namespace velk {

bool ByteSource::Fill(FailureLocation where) {
  if (ended_) return false;
  FileCondition condition = FileCondition::kNone;
  const std::size_t count = std::min(file_.Read(chunk_, condition), chunk_.size());
  if (condition != FileCondition::kNone) Raise(ErrorForCondition(condition), where);
  // Only the bytes before a Ctrl-Z exist; the file is not read past it.
  const auto* const stop = std::find(chunk_.begin(), chunk_.begin() + count, kCtrlZ);
  position_ = 0;
  size_ = static_cast<std::size_t>(stop - chunk_.begin());
  if (stop != chunk_.begin() + count || count == 0) ended_ = true;
  return size_ > 0;
}

}  // namespace velk
