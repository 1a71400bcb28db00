#include "status/page_reader.h"

#include <gtest/gtest.h>
