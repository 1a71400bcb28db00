// The tests' descriptor owner is the tree's own, named here as the harness always named it.
#pragma once

#include "platform/tty/unique_fd.h"

namespace velk::harness {

using velk::UniqueFd;

}  // namespace velk::harness
