#include "status/reply_framer.h"

#include <gtest/gtest.h>
