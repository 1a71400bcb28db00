// The migration steps: in order, each whole or not at all.
#include "store/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

std::int64_t UserVersion(Database& db) {
  std::string error;
  return db.QueryInt("PRAGMA user_version", error).value_or(-1);
}

std::int64_t TableCount(Database& db, const std::string& name) {
  Statement s;
  s.Prepare(db.handle(), "SELECT COUNT(*) FROM sqlite_schema WHERE name = ?1");
  s.BindText(1, name);
  return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

TEST(Migrate, RunsTheStepsAboveTheFilesVersionInOrder) {
  TempFolder folder;
  std::string error;
  auto db =
      Database::Open(folder.PathOf("m.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  ASSERT_TRUE(db) << error;
  constexpr auto kSteps = std::to_array<Migration>({
      {1, "CREATE TABLE a (x INTEGER)"},
      {2, "INSERT INTO a VALUES (2)"},
      {3, "ALTER TABLE a ADD COLUMN y TEXT; UPDATE a SET y = 'three'"},
  });
  ASSERT_TRUE(Migrate(*db, 0, std::span(kSteps).first(2), error)) << error;
  EXPECT_EQ(UserVersion(*db), 2);
  // From version 2 only step 3 runs: step 2's row is not inserted twice.
  ASSERT_TRUE(Migrate(*db, 2, kSteps, error)) << error;
  EXPECT_EQ(UserVersion(*db), 3);
  EXPECT_EQ(db->QueryInt("SELECT COUNT(*) FROM a WHERE y = 'three'", error), 1);
}

TEST(Migrate, AFailingStepLeavesTheFileAtTheStepBefore) {
  TempFolder folder;
  std::string error;
  auto db =
      Database::Open(folder.PathOf("m.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  ASSERT_TRUE(db) << error;
  constexpr auto kSteps = std::to_array<Migration>({
      {1, "CREATE TABLE a (x INTEGER)"},
      // Its first statement works, its second fails: neither may stay.
      {2, "CREATE TABLE b (x INTEGER); INSERT INTO nowhere VALUES (1)"},
  });
  EXPECT_FALSE(Migrate(*db, 0, kSteps, error));
  EXPECT_THAT(error, HasSubstr("version 2"));
  EXPECT_THAT(error, HasSubstr("nowhere"));
  EXPECT_EQ(UserVersion(*db), 1);
  EXPECT_EQ(TableCount(*db, "a"), 1);
  EXPECT_EQ(TableCount(*db, "b"), 0);
  // And the handle is out of the failed transaction, ready for more.
  EXPECT_TRUE(sqlite3_get_autocommit(db->handle()));
}

TEST(Migrate, TheSchemaTableIsNumberedAndTheStoreWritesItsNewestVersion) {
  for (std::size_t i = 0; i < kMigrations.size(); ++i) {
    EXPECT_EQ(kMigrations[i].version, static_cast<int>(i + 1));
  }
  EXPECT_EQ(kSchemaVersion, kMigrations.back().version);
}

}  // namespace
}  // namespace velk::store
