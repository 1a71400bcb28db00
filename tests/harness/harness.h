// The end-to-end harness in one include: programs under a pseudo-terminal read through an
// in-memory terminal, a stand-in serial line, and scratch directories with a settings file.
#pragma once

#include "tests/harness/pseudo_terminal.h"
#include "tests/harness/serial_stand_in.h"
#include "tests/harness/temp_directory.h"
#include "tests/harness/terminal_session.h"
#include "tests/harness/virtual_terminal.h"
