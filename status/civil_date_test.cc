#include "status/civil_date.h"

#include <gtest/gtest.h>
