#include "status/rollover.h"

#include <gtest/gtest.h>
