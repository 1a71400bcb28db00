// Killed while writing: a writer process (a child of the test, forked before it opens the
// file, so that it shares no SQLite state with the test) writes polls and acknowledges each
// commit on a pipe; it is sent SIGKILL at 100 random moments, and after every kill the file
// is sound and holds every poll it acknowledged, each one whole; only the poll in flight may
// be missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <thread>

#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using testing::CrashPollTime;
using testing::MakePoll;
using testing::TempFolder;

struct Writer {
  pid_t pid = -1;
  int acks = -1;  // read end of its standard output
};

// The writer's life: polls first, first+1, ... for ever, each acknowledged by its number and
// a newline once committed. Never returns.
[[noreturn]] void WriteForEver(const std::string& database, int first, int acks) {
  OpenResult opened = Store::Open(database);
  if (!opened.store) _exit(1);
  for (int n = first;; ++n) {
    if (!opened.store->WritePoll(MakePoll(CrashPollTime(n), n, n % 6 == 0)).ok()) _exit(1);
    const std::string ack = std::to_string(n) + "\n";
    if (write(acks, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) _exit(1);
  }
}

Writer StartWriter(const std::string& database, int first) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    WriteForEver(database, first, out[1]);
  }
  close(out[1]);
  return {pid, out[0]};
}

// Reads acknowledgements until `wanted` have come or the pipe ends; returns the last one seen
// (or `last` when none came).
long ReadAcks(int fd, long last, int wanted, std::string& pending) {
  char buffer[4096];
  int seen = 0;
  while (wanted < 0 || seen < wanted) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      last = std::stol(pending.substr(0, end));
      pending.erase(0, end + 1);
      ++seen;
    }
  }
  return last;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string text = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return text;
}

// Polls [from, to) are in the store exactly as the writer made them.
void ExpectPollsWhole(const Store& store, int from, int to) {
  const TimeMs begin = CrashPollTime(from);
  const TimeMs end = CrashPollTime(to);
  std::vector<Sample> samples;
  std::vector<PageRecord> pages;
  std::vector<SatelliteObservation> satellites;
  std::vector<EventRecord> events;
  for (int n = from; n < to; ++n) {
    const PollRecord poll = MakePoll(CrashPollTime(n), n, n % 6 == 0);
    samples.push_back(poll.sample);
    if (poll.page) pages.push_back(*poll.page);
    satellites.insert(satellites.end(), poll.satellites.begin(), poll.satellites.end());
    events.insert(events.end(), poll.events.begin(), poll.events.end());
  }
  EXPECT_EQ(store.ReadSamples(begin, end), samples);
  EXPECT_EQ(store.ReadPages(begin, end), pages);
  EXPECT_EQ(store.ReadSatellites(begin, end), satellites);
  EXPECT_EQ(store.ReadEvents(begin, end), events);
}

TEST(StoreCrash, EveryAcknowledgedPollSurvivesSigkillWhole) {
  TempFolder folder;
  const std::string path = folder.PathOf("lab.sqlite");
  std::mt19937 random(20261220);  // the same moments every run, so a failure repeats
  int stored = 0;                 // polls 0..stored-1 are in the file
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Writer writer = StartWriter(path, stored);
    ASSERT_GT(writer.pid, 0);
    std::string pending;
    // Some polls go by (the first round also creates the file), then a moment within one.
    long acked = ReadAcks(writer.acks, stored - 1,
                          std::uniform_int_distribution<int>(1, 40)(random), pending);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(random)));
    kill(writer.pid, SIGKILL);
    int status = 0;
    waitpid(writer.pid, &status, 0);
    acked = ReadAcks(writer.acks, acked, -1, pending);
    close(writer.acks);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself: status " << status;

    ASSERT_EQ(IntegrityCheck(path), "ok");
    OpenResult opened = Store::Open(path, OpenMode::kReadOnly);
    ASSERT_TRUE(opened.store) << opened.error;
    const auto count =
        static_cast<int>(opened.store->ReadSamples(0, CrashPollTime(1 << 30)).size());
    // Everything acknowledged is there; at most the one poll after it, that was in flight.
    ASSERT_GE(count, acked + 1);
    ASSERT_LE(count, acked + 2);
    ExpectPollsWhole(*opened.store, stored, count);
    ASSERT_FALSE(::testing::Test::HasFailure());
    stored = count;
  }
}

}  // namespace
}  // namespace velk::store
