// velk_store_crash_writer DATABASE FIRST: writes the test polls FIRST, FIRST+1, ... into
// DATABASE for ever, each in its own transaction, and after each commit writes the poll's
// number and a newline to standard output. The crash test kills it with SIGKILL at random
// moments and then checks that every acknowledged poll is there whole.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/store.h"
#include "store/store_test_support.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velk_store_crash_writer DATABASE FIRST\n");
    return 2;
  }
  using namespace velk::store;
  OpenResult opened = Store::Open(argv[1]);
  if (!opened.store) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
    const int i = static_cast<int>(n);
    const WriteResult result =
        opened.store->WritePoll(testing::MakePoll(testing::CrashPollTime(i), i, i % 6 == 0));
    if (!result.ok()) {
      std::fprintf(stderr, "poll %ld: %s\n", n, result.error.c_str());
      return 1;
    }
    const std::string ack = std::to_string(n) + "\n";
    if (write(STDOUT_FILENO, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) {
      return 1;
    }
  }
}
