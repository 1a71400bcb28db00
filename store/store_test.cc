/*
 * Drives a Store through its public calls on real SQLite files: opening and refusing, writing
 * polls and reading them back, half-open ranges, a reader beside a writer, and checkpoints. Most
 * tests write polls from MakePoll and compare what comes back with what went in; where the file
 * itself matters they look at it through SQLite's own API or open a copy of it. Each test declares
 * its TempFolder before its stores, so that the stores close before the folder is deleted.
 */
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/store_test_support.h"

namespace velk::store {
namespace {

using ::testing::HasSubstr;
using testing::LockedSample;
using testing::MakePoll;
using testing::TempFolder;

// Uses EXPECT, since ASSERT needs a function returning void. A failed open is thus reported with
// its reason, and the caller is handed null.
std::unique_ptr<Store> OpenOrFail(const std::string& path, OpenMode mode = OpenMode::kReadWrite) {
  OpenResult opened = Store::Open(path, mode);
  EXPECT_TRUE(opened.store) << opened.error;
  return std::move(opened.store);
}

// A value straight from the file through SQLite's own API, bypassing the store.
std::string PragmaText(const std::string& path, const std::string& pragma) {
  sqlite3* db = nullptr;
  // Read-only, so that looking cannot create a missing file. Any failure leaves `text` empty,
  // which then fails the caller's comparison.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, ("PRAGMA " + pragma).c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  // The text was copied above because SQLite's pointer dies with the statement, and the statement
  // goes first because sqlite3_close refuses while one is outstanding.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return text;
}

void SetUserVersion(const std::string& path, int version) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
}

TEST(StoreOpen, NewFileHasTheSchemaWalAndIncrementalVacuum) {
  TempFolder folder;
  const std::string path = folder.PathOf("lab.sqlite");
  { OpenOrFail(path); }
  // The store is closed by now, so these values come from the file. All three are kept in it; the
  // busy timeout and the synchronous level belong to a connection and could not be checked this
  // way.
  EXPECT_EQ(PragmaText(path, "user_version"), std::to_string(Store::SchemaVersion()));
  EXPECT_EQ(PragmaText(path, "journal_mode"), "wal");
  EXPECT_EQ(PragmaText(path, "auto_vacuum"), "2");  // incremental
  // Opening again migrates nothing and keeps what is there.
  {
    auto store = OpenOrFail(path);
    ASSERT_TRUE(store->WritePoll(MakePoll(1000, 1, false)).ok());
  }
  auto again = OpenOrFail(path);
  // The third open of the same file: the first created it, the second wrote this poll.
  EXPECT_EQ(again->ReadSamples(0, 2000).size(), 1u);
}

TEST(StoreOpen, RefusesFilesItCannotUse) {
  TempFolder folder;
  struct Case {
    const char* what;
    // Called in the loop, one case at a time and in order: the second case reuses the file that
    // the first has made and marked as newer.
    std::function<std::string()> make;  // gives the path
    OpenMode mode;
    const char* message;
  };
  const std::string newer = folder.PathOf("newer.sqlite");
  const std::string junk = folder.PathOf("junk.sqlite");
  const std::string empty = folder.PathOf("empty.sqlite");
  const Case cases[] = {
      {"a file from a newer velkd",
       [&] {
         { OpenOrFail(newer); }
         // One above the present version is the smallest that counts as newer, so an off-by-one in
         // the check would show.
         SetUserVersion(newer, Store::SchemaVersion() + 1);
         return newer;
       },
       OpenMode::kReadWrite, "written by a newer velkd"},
      {"the same, read-only", [&] { return newer; }, OpenMode::kReadOnly,
       "written by a newer velkd"},
      {"not a database",
       [&] {
         // The unnamed stream is destroyed at the end of this statement, so the bytes are in the
         // file before its path is returned.
         std::ofstream(junk) << std::string(4096, 'x');
         return junk;
       },
       OpenMode::kReadWrite, "not a velkd database"},
      {"a missing file, read-only", [&] { return folder.PathOf("missing.sqlite"); },
       OpenMode::kReadOnly, "missing.sqlite"},
      {"an empty SQLite file, read-only",
       [&] {
         SetUserVersion(empty, 0);
         return empty;
       },
       OpenMode::kReadOnly, "holds no velkd history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    OpenResult opened = Store::Open(path, c.mode);
    EXPECT_FALSE(opened.store);
    EXPECT_THAT(opened.error, HasSubstr(c.message));
    // The message has to name the file as well as the reason, for each case.
    EXPECT_THAT(opened.error, HasSubstr(path));
  }
  // The refused newer file was left as it was.
  EXPECT_EQ(PragmaText(newer, "user_version"), std::to_string(Store::SchemaVersion() + 1));
}

TEST(StoreOpen, AFileThatCannotBeWrittenIsRefusedAtOnce) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempFolder folder;
  const std::string path = folder.PathOf("lab.sqlite");
  { OpenOrFail(path); }
  // Only the file loses its write permission. The folder stays writable, so SQLite can still
  // create the side files that it needs to read a WAL database.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  OpenResult opened = Store::Open(path);
  EXPECT_FALSE(opened.store);
  EXPECT_THAT(opened.error, HasSubstr("read-only"));
  EXPECT_TRUE(Store::Open(path, OpenMode::kReadOnly).store);  // an export can still read it
}

TEST(StoreWrite, APollComesBackAsWritten) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  // With n = 10 and a page, the poll fills every kind of record: a sample, a page, 12 satellites
  // and, 10 being a multiple of 10, one event (TFOM from 3 to 3 + 10 % 3 = 4).
  const PollRecord poll = MakePoll(1'766'274'080'123, 10, true);
  ASSERT_TRUE(store->WritePoll(poll).ok());

  const auto samples = store->ReadSamples(0, 2'000'000'000'000);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0], poll.sample);
  const auto page = store->LatestPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, *poll.page);  // every byte 0-255, the NULs and CR LF too
  EXPECT_EQ(page->bytes.size(), poll.page->bytes.size());
  EXPECT_EQ(store->ReadSatellites(0, 2'000'000'000'000), poll.satellites);
  EXPECT_EQ(store->ReadEvents(0, 2'000'000'000'000), poll.events);
  EXPECT_EQ(store->LatestSample(), poll.sample);
}

// Where the record begins: its oldest sample, whatever the order of the writes; none while
// nothing is recorded.
TEST(StoreWrite, TheOldestSampleTimeIsWhereTheRecordBegins) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  // An empty store gives no time and no error, so a caller can tell it from a failed read.
  EXPECT_EQ(store->OldestSampleTime(), std::nullopt);
  EXPECT_EQ(store->read_error(), "");
  // The oldest is written second, so neither the first nor the last row written would pass for it.
  for (const TimeMs t : {1'766'274'090'000, 1'766'274'080'000, 1'766'274'100'000}) {
    ASSERT_TRUE(store->WritePoll(MakePoll(t, 10, false)).ok());
  }
  EXPECT_EQ(store->OldestSampleTime(), 1'766'274'080'000);
}

TEST(StoreWrite, AbsentFiguresStayAbsent) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  PollRecord silent;
  silent.sample.time_ms = 5000;  // a receiver that answered nothing
  PollRecord partial;
  partial.sample.time_ms = 6000;
  partial.sample.figures.tfom = 0;  // zero is a figure, not an absence
  partial.sample.figures.efc_percent = 0.0;
  partial.sample.figures.holdover = false;
  partial.page = PageRecord{6000, "", false};  // a page cut short before its first byte
  ASSERT_TRUE(store->WritePoll(silent).ok());
  ASSERT_TRUE(store->WritePoll(partial).ok());
  const auto samples = store->ReadSamples(0, 10'000);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], silent.sample);
  EXPECT_EQ(samples[1], partial.sample);
  EXPECT_EQ(store->LatestPage(), partial.page);
}

// Each sample has a single figure set and the rest absent, and whole samples are compared. If a
// write put outputs_valid into the holdover column, the sample at time 1 would come back with the
// wrong one set, though both are plain flags.
TEST(StoreWrite, EveryFigureKeepsItsOwnColumn) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  std::vector<Sample> written;
  for (const testing::SampleField& field : testing::kSampleFields) {
    // The time is the index, so reads ordered by time line up with `written`. It also gives each
    // sample its own time, and the range read below must stay wider than the number of fields.
    Sample s{.time_ms = static_cast<TimeMs>(written.size())};
    field.set(s);
    written.push_back(s);
    PollRecord poll;
    poll.sample = s;
    ASSERT_TRUE(store->WritePoll(poll).ok()) << field.column;
  }
  const auto samples = store->ReadSamples(0, 1000);
  ASSERT_EQ(samples.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(samples[i], written[i]) << testing::kSampleFields[i].column;
  }
}

TEST(StoreWrite, TextFromTheLineIsDataNeverSql) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  // The length 8 is given because a string made from the bare literal would end at the NUL, after
  // three characters.
  const EventRecord hostile{7000, "text'); DROP TABLE samples; --", "a\"b", "'",
                            std::string("nul\0byte", 8)};
  // n = 1 adds no event of its own, so the hostile one is the only event to be read back. The
  // sample is there to show, at the end, that its table survived.
  ASSERT_TRUE(store->WritePoll(MakePoll(6000, 1, false)).ok());
  ASSERT_TRUE(store->WriteEvents({hostile}).ok());
  EXPECT_EQ(store->ReadEvents(0, 10'000), std::vector<EventRecord>{hostile});
  EXPECT_EQ(store->ReadSamples(0, 10'000).size(), 1u);
}

TEST(StoreRead, RangesAreHalfOpenAndOrdered) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  // Written out of order (a clock stepped back): reads still come oldest first.
  for (TimeMs t : {3000, 1000, 2000, 4000}) {
    ASSERT_TRUE(store->WritePoll(MakePoll(t, static_cast<int>(t / 1000), true)).ok());
  }
  // The sample at 1000 is in and the one at 4000 is out, which leaves three.
  const auto samples = store->ReadSamples(1000, 4000);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].time_ms, 1000);
  EXPECT_EQ(samples[2].time_ms, 3000);
  // Twelve are the satellites of the poll at 2000 alone; were the end included, the poll at 3000
  // would make it 24.
  EXPECT_EQ(store->ReadSatellites(2000, 3000).size(), 12u);
  EXPECT_EQ(store->ReadPages(0, 10'000).size(), 4u);
  EXPECT_EQ(store->LatestPage()->time_ms, 4000);
  EXPECT_TRUE(store->ReadSamples(5000, 9000).empty());
  EXPECT_TRUE(store->read_error().empty());
}

TEST(StoreRead, VisitorsStopWhenAsked) {
  TempFolder folder;
  auto store = OpenOrFail(folder.PathOf("lab.sqlite"));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->WritePoll(MakePoll(i * 1000, i, false)).ok());
  int seen = 0;
  // The visitor agrees to go on after the first sample (1 < 2) and declines after the second, so
  // `seen` stops at 2 of 5. The result is still true, as stopping is no failure.
  EXPECT_TRUE(store->VisitSamples(0, 10'000, [&](const Sample&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  // The statement was reset: the next read starts afresh.
  EXPECT_EQ(store->ReadSamples(0, 10'000).size(), 5u);
}

TEST(StoreRead, AReaderSeesTheWritersCommittedPolls) {
  TempFolder folder;
  const std::string path = folder.PathOf("lab.sqlite");
  auto writer = OpenOrFail(path);
  // Opened before anything is written, so the reads below show that each one takes a fresh view of
  // the file rather than the one from the open.
  auto reader = OpenOrFail(path, OpenMode::kReadOnly);
  ASSERT_TRUE(writer->WritePoll(MakePoll(1000, 1, true)).ok());
  EXPECT_EQ(reader->ReadSamples(0, 2000).size(), 1u);
  ASSERT_TRUE(writer->WritePoll(MakePoll(1500, 2, true)).ok());
  EXPECT_EQ(reader->LatestPage()->time_ms, 1500);
  // The read-only store writes nothing.
  const WriteResult refused = reader->WritePoll(MakePoll(1700, 3, false));
  EXPECT_EQ(refused.status, WriteStatus::kError);
  // SQLite's own spelling, from the failed write; the message when Open refuses a file says
  // "read-only".
  EXPECT_THAT(refused.error, HasSubstr("readonly"));
  EXPECT_EQ(writer->ReadSamples(0, 2000).size(), 2u);
}

// The samples of a copy of the database file alone, as an owner who copies only it gets.
std::size_t SamplesInACopyOfTheFileAlone(const TempFolder& folder, const std::string& path) {
  const std::string copy = folder.PathOf("copy.sqlite");
  // The helper runs several times in one test under the same name. copy_file throws when its
  // target exists, and a leftover WAL beside the new copy could add to what the file alone holds.
  std::filesystem::remove(copy);
  std::filesystem::remove(copy + "-wal");
  std::filesystem::copy_file(path, copy);
  OpenResult opened = Store::Open(copy, OpenMode::kReadOnly);
  // A copy that cannot be opened counts as zero samples, so the check before the first checkpoint
  // holds even if the schema is not yet in the file.
  return opened.store ? opened.store->ReadSamples(0, INT64_MAX).size() : 0;
}

TEST(StoreCheckpoint, TheFileAloneHoldsTheHistoryAfterACheckpointAndAfterTheClose) {
  TempFolder folder;
  const std::string path = folder.PathOf("lab.sqlite");
  auto writer = OpenOrFail(path);
  // A reader's connection open all the while (the dashboard's), so that closing the writer is
  // not the last close, which SQLite checkpoints on its own.
  auto reader = OpenOrFail(path, OpenMode::kReadOnly);
  // The polls must stay few enough that SQLite does not checkpoint by itself; otherwise the
  // expected zero below would no longer hold.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(writer->WritePoll(MakePoll(i * 1000, i, true)).ok());
  EXPECT_EQ(reader->ReadSamples(0, INT64_MAX).size(), 20u);
  EXPECT_EQ(SamplesInACopyOfTheFileAlone(folder, path), 0u) << "all in the WAL until now";
  // The reader is between reads here, so even a passive checkpoint can copy all 20 polls.
  ASSERT_TRUE(writer->Checkpoint().ok());
  EXPECT_EQ(SamplesInACopyOfTheFileAlone(folder, path), 20u);
  for (int i = 20; i < 30; ++i) ASSERT_TRUE(writer->WritePoll(MakePoll(i * 1000, i, true)).ok());
  // Closing the writer does the truncating checkpoint, which brings the last ten polls into the
  // file.
  writer.reset();
  EXPECT_EQ(SamplesInACopyOfTheFileAlone(folder, path), 30u);
  // The WAL is emptied but still exists, since SQLite deletes it only when the last connection
  // closes and the reader is open; file_size would throw if it were gone.
  EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);
  EXPECT_EQ(reader->ReadSamples(0, INT64_MAX).size(), 30u);
}

}  // namespace
}  // namespace velk::store
