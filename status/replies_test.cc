#include "status/replies.h"

#include <gtest/gtest.h>
