#include "status/page_reader.h"

namespace velk::status {

StatusReport ReadStatusPage(std::string_view) {
  return {};
}

}  // namespace velk::status
