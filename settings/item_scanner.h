// ItemScanner: reads the items of the settings file one after the other. Text items and
// numeric items share one scanner and differ only in their separators and in how they are
// finished:
// 1. spaces (code 32 only) are skipped; the end of the file before anything else fails with
//    "Input past end of file";
// 2. a text item that begins with a double quote runs to the next double quote (consumed) or
//    the end of the file; commas, CRs and LFs inside belong to it, NULs are dropped;
// 3. otherwise the item runs to a comma (consumed), a space (numeric items only), a CR (an LF
//    right after it is consumed too) or the end of the file. NULs are dropped. An LF does not
//    end the item: a text item drops it, a numeric item keeps it for the number rules, which
//    ignore it. A CR right after one or more LFs is dropped and does not end the item;
// 4. items have no length limit of their own, but a text lives in the string store, which
//    holds 32767 bytes: a longer one fails with "Out of string space" at once;
// 5. after an item that ended at a space or a closing quote, further spaces are skipped, then
//    a comma or an end of line is consumed, or the end of the file accepted; any other
//    character begins the next item;
// 6. an unquoted text loses its leading spaces and tabs; if it then begins with a double
//    quote, its value runs from there to the next double quote or the end of the item;
//    otherwise it loses its trailing spaces (trailing tabs stay);
// 7. a numeric item goes through the number rules (NumberScanner) as it is read.
// A numeric item is never stored, so no item costs more memory than a short one.
#pragma once

#include "core/text.h"
#include "failure/failure_location.h"
#include "platform/files.h"
#include "settings/byte_source.h"

namespace velk {

class ItemScanner {
 public:
  // The longest text the string store holds.
  static constexpr std::size_t kLongestText = 32767;

  explicit ItemScanner(InputFile& file) : source_(file) {}

  // Each raises its failures at `where`, the location of the item being read.
  Text ReadText(FailureLocation where);
  float ReadNumber(FailureLocation where);

 private:
  enum class ItemEnd { kSeparator, kSpace };

  void SkipSpaces(FailureLocation where);
  void BeginItem(FailureLocation where);
  template <class Sink>
  ItemEnd Collect(bool numeric, Sink& sink, FailureLocation where);
  Text CollectQuoted(FailureLocation where);
  void FinishSeparator(FailureLocation where);

  ByteSource source_;
};

}  // namespace velk
