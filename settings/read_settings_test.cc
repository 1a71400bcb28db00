/*
 * Runs ReadSettings on files held in a simulated file system and compares the record or the raised
 * Failure with the expected outcome. A row names its case, gives the bytes of the file and states
 * the outcome through Gives or Fails; Check stores the bytes, calls Read, which turns a raised
 * Failure into a value, and looks at handles and read sizes. The tests of open and read conditions
 * call Read directly, because they first set up a failure in the file system.
 */
#include "settings/read_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "platform/sim/sim_files.h"
#include "settings/byte_source.h"
#include "settings/item_scanner.h"

namespace velk {

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in velk beside
// Settings; inside the unnamed namespace below it would not be found.
void PrintTo(const Settings& s, std::ostream* out) {
  *out << "{PortText \"" << s.PortText << "\", BaudText \"" << s.BaudText << "\", UpdateSeconds "
       << s.UpdateSeconds << ", SpareValue " << s.SpareValue << ", ModelText \"" << s.ModelText
       << "\"}";
}

namespace {

using namespace std::string_literals;
using sim::SimFileSystem;

// The result of one ReadSettings: the record, or the failure it raised.
struct Outcome {
  // Read sets one of the two members, so a missing record means that `failure` can be read, and
  // the other way round.
  std::optional<Settings> settings;
  std::optional<Failure> failure;
};

Outcome Read(SimFileSystem& files) {
  try {
    return {ReadSettings(files), std::nullopt};
  } catch (const Failure& failure) {
    return {std::nullopt, failure};
  }
}

struct Expected {
  std::optional<Settings> settings;
  ErrorNumber error = 0;
  FailureLocation where{};
};

// `update` is the interval after the minimum rules, so a file that says 2.9 expects 3, or 5 for
// the Z3815A.
Expected Gives(Text port, Text baud, float update, float spare, Text model) {
  return {Settings{std::move(port), std::move(baud), update, spare, std::move(model)}};
}
Expected Fails(ErrorNumber error, FailureLocation where) {
  return {std::nullopt, error, where};
}

struct Row {
  std::string name;
  std::string file;
  Expected expected;
};

// Checks a row with whole chunks and again with one byte per read, so that no rule depends on
// where a chunk ends; either way the file is closed afterwards.
void Check(const Row& row) {
  // The one-byte pass makes Fill run again for each byte, so a CR and its LF, for instance, arrive
  // in separate chunks.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(row.name + (limit == 0 ? "" : ", one byte per read"));
    SimFileSystem files;
    files.PutFile("VELK.SET", row.file);
    files.SetReadLimit(limit);
    const Outcome outcome = Read(files);
    if (row.expected.settings) {
      // An ASSERT leaves Check at once but not the calling loop, so later rows still run. The
      // message may read `failure` because it is evaluated only when there is no record.
      ASSERT_TRUE(outcome.settings) << "raised error " << int{outcome.failure->number};
      EXPECT_EQ(*outcome.settings, *row.expected.settings);
    } else {
      ASSERT_TRUE(outcome.failure) << ::testing::PrintToString(*outcome.settings);
      EXPECT_EQ(int{outcome.failure->number}, int{row.expected.error});
      EXPECT_EQ(outcome.failure->location, row.expected.where);
    }
    EXPECT_EQ(files.OpenCount("VELK.SET"), 1);
    EXPECT_EQ(files.OpenHandles(), 0);
    EXPECT_LE(files.LargestRead(), ByteSource::kChunkSize);
  }
}

constexpr auto kItem1 = location::kReadPortText;
constexpr auto kItem2 = location::kReadBaudText;
constexpr auto kItem3 = location::kReadUpdateSeconds;
constexpr auto kItem4 = location::kReadSpareValue;
constexpr auto kItem5 = location::kReadModelText;

// The sample has 24 bytes: item 2 starts at offset 3, item 3 at 9, item 4 at 13 and item 5 at 16,
// with its CR at 22 and LF at 23. The read-failure test counts on these offsets.
const std::string kSample = "1\r\n9600\r\n10\r\n0\r\nZ3815A\r\n";

// The sample with item 3 written as `update` and item 5 as `model`.
std::string WithUpdate(const std::string& update, const std::string& model = "HP58503A") {
  return "1\r\n9600\r\n" + update + "\r\n0\r\n" + model + "\r\n";
}

TEST(ReadSettingsTest, ReadsEachLayoutOfTheFile) {
  // Literals are split where a digit follows an escape: `\0` before `600` would otherwise be read
  // as a longer octal escape. The `s` suffix keeps the full length; a plain literal would end at
  // its first NUL.
  const Row rows[] = {
      {"the sample", kSample, Gives("1", "9600", 10, 0, "Z3815A")},
      {"one line, commas", "1,9600,10,0,Z3815A", Gives("1", "9600", 10, 0, "Z3815A")},
      {"CR alone ends lines", "1\r9600\r10\r0\rZ3815A\r", Gives("1", "9600", 10, 0, "Z3815A")},
      {"numbers parted by spaces", "1\r\n9600\r\n3 4\r\nHP58503A\r\n",
       Gives("1", "9600", 3, 4, "HP58503A")},
      {"spaces and a comma after a number", "1,9600,10  ,  7,Z3815A",
       Gives("1", "9600", 10, 7, "Z3815A")},
      {"spaces before a line end after a number", "1\r\n9600\r\n10   \r\n7\r\nZ3815A",
       Gives("1", "9600", 10, 7, "Z3815A")},
      {"blank line for item 3", WithUpdate(""), Gives("1", "9600", 3, 0, "HP58503A")},
      {"blank line for item 3, Z3815A", WithUpdate("", "Z3815A"),
       Gives("1", "9600", 5, 0, "Z3815A")},
      {"blank line for item 1", "\r\n9600\r\n10\r\n0\r\nZ3815A\r\n",
       Gives("", "9600", 10, 0, "Z3815A")},
      {"line 3 ending with a comma", "1\r\n9600\r\n10,\r\n0\r\nZ3815A\r\n",
       Gives("1", "9600", 10, 0, "0")},
      {"a sixth line", kSample + "SIXTH\r\n", Gives("1", "9600", 10, 0, "Z3815A")},
      {"no line end after item 5", "1\r\n9600\r\n10\r\n0\r\nZ3815A",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"Ctrl-Z after item 5", kSample + "\x1aJUNK\r\n", Gives("1", "9600", 10, 0, "Z3815A")},
      {"Ctrl-Z ends item 5", "1\r\n9600\r\n10\r\n0\r\nZ3815A\x1aJUNK",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"leading and trailing spaces", "  1  \r\n 9600 \r\n 10 \r\n 0 \r\n  Z3815A OPT 1  \r\n",
       Gives("1", "9600", 10, 0, "Z3815A OPT 1")},
      {"leading tabs go, trailing tabs stay", WithUpdate("3.5", "\t Z3815A\t"),
       Gives("1", "9600", 3.5F, 0, "Z3815A\t")},
      {"quoted text keeps blanks and commas", WithUpdate("3.5", "\"  Z3815A, OPT 1  \""),
       Gives("1", "9600", 3.5F, 0, "  Z3815A, OPT 1  ")},
      {"quoted text over two lines", WithUpdate("3.5", "\"Z38\r\n15A\""),
       Gives("1", "9600", 3.5F, 0, "Z38\r\n15A")},
      {"quoted text ended by the end of the file", "1\r\n9600\r\n3.5\r\n0\r\n\"Z3815A",
       Gives("1", "9600", 5, 0, "Z3815A")},
      {"text after a closing quote begins the next item", "\"1\"9600\r\n10\r\n0\r\nZ3815A\r\n",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"spaces and a comma after a closing quote", "\"1\"  ,9600,10,0,Z3815A",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"a late leading quote", "\t\"1\"x  \r\n\t \"9600  \r\n10\r\n0\r\nZ3815A\r\n",
       Gives("1", "9600  ", 10, 0, "Z3815A")},
      {"a quote inside text is ordinary", "1\r\n96\"00\r\n10\r\n0\r\nZ3815A\r\n",
       Gives("1", "96\"00", 10, 0, "Z3815A")},
      {"LF inside text is dropped", "1\r\n96\n00\r\n10\r\n0\r\nZ38\n\n15A\r\n",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"CR after LF is dropped", "1\r\n96\n\r00\r\n10\r\n0\r\nZ3815A\r\n",
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"LF inside a number joins its digits", WithUpdate("1\n2"),
       Gives("1", "9600", 12, 0, "HP58503A")},
      {"tab inside a number joins its digits", WithUpdate("1\t2"),
       Gives("1", "9600", 12, 0, "HP58503A")},
      {"NULs are dropped",
       "1\0\r\n9\0"
       "600\r\n1\0"
       "0\r\n0\r\n\"Z38\0"
       "15A\"\r\n"s,
       Gives("1", "9600", 10, 0, "Z3815A")},
      {"a comma in an unquoted text ends it", WithUpdate("3.5", "Z3815A,OPT"),
       Gives("1", "9600", 5, 0, "Z3815A")},
      {"item 3 abc", WithUpdate("abc"), Gives("1", "9600", 3, 0, "HP58503A")},
      {"item 3 abc, Z3815A", WithUpdate("abc", "Z3815A"), Gives("1", "9600", 5, 0, "Z3815A")},
      {"item 3 1E1", WithUpdate("1E1"), Gives("1", "9600", 10, 0, "HP58503A")},
      {"item 3 1D1", WithUpdate("1D1"), Gives("1", "9600", 10, 0, "HP58503A")},
      {"item 3 &HA", WithUpdate("&HA"), Gives("1", "9600", 10, 0, "HP58503A")},
      {"item 3 3x", WithUpdate("3x"), Gives("1", "9600", 3, 0, "HP58503A")},
      {"model z3815a", WithUpdate("3.5", "z3815a"), Gives("1", "9600", 3.5F, 0, "z3815a")},
      {"model Z3815A", WithUpdate("3.5", "Z3815A"), Gives("1", "9600", 5, 0, "Z3815A")},
      {"model Z3815A-2", WithUpdate("3.5", "Z3815A-2"), Gives("1", "9600", 3.5F, 0, "Z3815A-2")},
      {"quoted model with a trailing space", WithUpdate("3.5", "\"Z3815A \""),
       Gives("1", "9600", 3.5F, 0, "Z3815A ")},
      {"5, Z3815A, not raised", WithUpdate("5", "Z3815A"), Gives("1", "9600", 5, 0, "Z3815A")},
      {"negative interval", WithUpdate("-10"), Gives("1", "9600", 3, 0, "HP58503A")},
      {"a large interval stays", WithUpdate("100000"), Gives("1", "9600", 100000, 0, "HP58503A")},
  };
  for (const Row& row : rows) Check(row);
}

// The location shows how far the scan got. An LF does not end a text item, so in the LF-only file
// item 1 swallows everything up to the end, and the failure comes at item 2.
TEST(ReadSettingsTest, FailsAtTheItemThatCannotBeRead) {
  const Row rows[] = {
      {"empty file", "", Fails(kInputPastEndOfFile, kItem1)},
      {"only spaces", "    ", Fails(kInputPastEndOfFile, kItem1)},
      {"Ctrl-Z first", "\x1a" + kSample, Fails(kInputPastEndOfFile, kItem1)},
      {"LF-only lines", "1\n9600\n10\n0\nZ3815A\n", Fails(kInputPastEndOfFile, kItem2)},
      {"four items", "1\r\n9600\r\n10\r\n0\r\n", Fails(kInputPastEndOfFile, kItem5)},
      {"four items and spaces", "1\r\n9600\r\n10\r\n0\r\n   ", Fails(kInputPastEndOfFile, kItem5)},
      {"Ctrl-Z before item 5", "1\r\n9600\r\n10\r\n0\r\n\x1aZ3815A\r\n",
       Fails(kInputPastEndOfFile, kItem5)},
      {"Ctrl-Z before item 4",
       "1\r\n9600\r\n10\r\n\x1a"
       "0\r\nZ3815A\r\n",
       Fails(kInputPastEndOfFile, kItem4)},
      {"item 3 7.5%", WithUpdate("7.5%"), Fails(kTypeMismatch, kItem3)},
      {"item 3 1E39", WithUpdate("1E39"), Fails(kOverflow, kItem3)},
      {"item 4 1E39", "1\r\n9600\r\n10\r\n1E39\r\nZ3815A\r\n", Fails(kOverflow, kItem4)},
      {"item 4 40000%", "1\r\n9600\r\n10\r\n40000%\r\nZ3815A\r\n", Fails(kTypeMismatch, kItem4)},
  };
  for (const Row& row : rows) Check(row);
}

// Tries values around both minimums with each model: 4.9 stays for the HP58503A but becomes 5 for
// the Z3815A, and 5.5 is left alone by both rules.
TEST(ReadSettingsTest, RaisesTheMinimumsOnlyBelowThem) {
  struct Interval {
    std::string written;
    float other_model;
    float z3815a;
  };
  const Interval intervals[] = {
      {"2.9", 3, 5},    {"3", 3, 5},         {"3.5", 3.5F, 5},    {"4.5", 4.5F, 5},
      {"4.9", 4.9F, 5}, {"5.5", 5.5F, 5.5F}, {"6.5", 6.5F, 6.5F},
  };
  for (const Interval& interval : intervals) {
    Check({"item 3 " + interval.written, WithUpdate(interval.written),
           Gives("1", "9600", interval.other_model, 0, "HP58503A")});
    // The files differ only in item 5. The interval is read before the model is known, so its
    // minimum can be settled only after the last item.
    Check({"item 3 " + interval.written + ", Z3815A", WithUpdate(interval.written, "Z3815A"),
           Gives("1", "9600", interval.z3815a, 0, "Z3815A")});
  }
}

// TextSink tests its size before it adds a byte: byte 32767 finds 32766 stored and goes in, while
// byte 32768 finds the store full and raises.
TEST(ReadSettingsTest, KeepsTextsWithinTheStringStore) {
  const std::string longest(ItemScanner::kLongestText, 'x');
  const std::string rest = "\r\n9600\r\n10\r\n0\r\nZ3815A\r\n";
  Check({"32767 bytes", longest + rest, Gives(longest, "9600", 10, 0, "Z3815A")});
  Check({"32768 bytes", longest + "x" + rest, Fails(kOutOfStringSpace, kItem1)});
  // The quotes are not stored and do not count. CollectQuoted fills a TextSink of its own, so this
  // path needs its own check of the limit.
  Check({"32768 bytes quoted", "\"" + longest + "x\"" + rest, Fails(kOutOfStringSpace, kItem1)});
  // Dropped bytes and the spaces before an item are not stored.
  Check({"32767 bytes and LFs", std::string(100, '\n') + longest + rest,
         Gives(longest, "9600", 10, 0, "Z3815A")});
  // A huge text item fails once the store is full, without reading the rest of the item.
  Check({"a megabyte of text", std::string(1 << 20, 'x') + rest, Fails(kOutOfStringSpace, kItem1)});
}

// Digits go one by one into NumberScanner instead of a TextSink, so the limit of 32767 bytes does
// not apply, and a million digits must still give a value or an overflow.
TEST(ReadSettingsTest, ReadsAMillionDigitNumber) {
  const std::string million(1'000'000, '0');
  Check({"four and a million zeros after the point", WithUpdate("4." + million),
         Gives("1", "9600", 4, 0, "HP58503A")});
  Check({"a million zeros before the 4", WithUpdate(million + "4"),
         Gives("1", "9600", 4, 0, "HP58503A")});
  Check({"a tiny number", WithUpdate("0." + million + "1"), Gives("1", "9600", 3, 0, "HP58503A")});
  Check({"a million-digit whole number", WithUpdate("1" + million), Fails(kOverflow, kItem3)});
  // An exponent that wrapped round in a fixed-size integer could look small and valid; an overflow
  // is expected instead.
  Check({"a million-digit exponent", WithUpdate("1E" + std::string(1'000'000, '9')),
         Fails(kOverflow, kItem3)});
}

TEST(ReadSettingsTest, TurnsEachOpenConditionIntoItsError) {
  const struct {
    FileCondition condition;
    std::string_view message;
  } rows[] = {
      {FileCondition::kNotFound, "File not found"},
      {FileCondition::kLocked, "Permission denied"},
      {FileCondition::kRefused, "Path/File access error"},
      {FileCondition::kNotReady, "Disk not ready"},
      {FileCondition::kUnknownMedium, "Disk-media error"},
      {FileCondition::kUnknownUnit, "Device unavailable"},
      {FileCondition::kFault, "Device I/O error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    SimFileSystem files;
    files.PutFile("VELK.SET", kSample);
    files.FailOpen("VELK.SET", row.condition);
    const Outcome outcome = Read(files);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(MessageFor(outcome.failure->number), row.message);
    EXPECT_EQ(outcome.failure->location, location::kOpenSettings);
  }

  SimFileSystem files;
  files.PutFile("velk.set", kSample);  // the name is exact
  const Outcome missing = Read(files);
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(int{missing.failure->number}, int{kFileNotFound});
  EXPECT_EQ(missing.failure->location, location::kOpenSettings);
}

// `after` counts the bytes that can be read before the failure. Item 3 starts at offset 9: after 9
// bytes BeginItem meets the failure, after 10 the digit `1` is already taken and Collect meets it,
// and both raise at item 3. After 23 bytes the CR has ended the model, but Collect looks for an LF
// behind it before it returns, so the failure still belongs to item 5.
TEST(ReadSettingsTest, FailsAReadAtTheItemBeingReadAndClosesTheFile) {
  const struct {
    std::size_t after;
    FileCondition condition;
    ErrorNumber error;
    FailureLocation where;
  } rows[] = {
      {0, FileCondition::kFault, kDeviceIoError, kItem1},
      {9, FileCondition::kLocked, kPermissionDenied, kItem3},  // before "10"
      {10, FileCondition::kNotReady, kDiskNotReady, kItem3},   // inside "10"
      {kSample.size() - 2, FileCondition::kUnknownMedium, kDiskMediaError, kItem5},
      {kSample.size() - 1, FileCondition::kRefused, kPathFileAccessError,
       kItem5},  // the LF after the CR
  };
  for (const auto& row : rows) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(row.after);
      SimFileSystem files;
      files.PutFile("VELK.SET", kSample);
      files.FailReadAfter("VELK.SET", row.after, row.condition);
      files.SetReadLimit(limit);
      const Outcome outcome = Read(files);
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(int{outcome.failure->number}, int{row.error});
      EXPECT_EQ(outcome.failure->location, row.where);
      EXPECT_EQ(files.OpenHandles(), 0);
    }
  }
  // After the fifth item's line end nothing more is read, so a failure there does no harm.
  SimFileSystem files;
  files.PutFile("VELK.SET", kSample + "SIXTH\r\n");
  files.FailReadAfter("VELK.SET", kSample.size(), FileCondition::kFault);
  // Single bytes are needed here, because a whole-chunk read would ask for bytes beyond the fifth
  // item at once. The last Peek fetches the LF at offset 23, and Advance takes it without reading
  // on.
  files.SetReadLimit(1);
  EXPECT_TRUE(Read(files).settings);
}

}  // namespace
}  // namespace velk
