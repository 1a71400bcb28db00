// velkd on Linux: the command line read, then either an export to standard output or the
// recorder run on the Linux machine (the line, the host, the log on standard error, the hook
// runner, the service manager). Returns the exit status; no exception leaves it.
#pragma once

namespace velk {

int VelkdMain(int argc, const char* const* argv);

}  // namespace velk
