#include "dashboard/stability_backing.h"

namespace velk::dashboard {

std::size_t IndependentTerms(analysis::Deviation deviation, std::size_t m, std::size_t slots) {
  const std::size_t span = analysis::TermSpan(deviation, m);
  return span == 0 ? 0 : slots / span;
}

}  // namespace velk::dashboard
