#include "number/number_conversion.h"

#include "number/number_scanner.h"

namespace velk {

float ConvertNumber(std::string_view text, FailureLocation where) {
  NumberScanner scanner;
  for (const char c : text) scanner.Put(static_cast<std::uint8_t>(c));
  return scanner.Finish(where);
}

}  // namespace velk
