// Tests of the file time stamps: the UTC text form and its calendar, the
// selectors over a real file whose times the test sets, birth times only where
// the file system keeps them, paths far beyond 127 characters, and the one
// statx of a file node.
#include "util/file_times.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oxitems/error.hpp"

namespace oxitems {
namespace {

namespace fs = std::filesystem;

FileTime ticks(uint64_t value) {
  return FileTime{static_cast<uint32_t>(value & 0xFFFFFFFFu), static_cast<uint32_t>(value >> 32)};
}

TEST(FileTimeText, CalendarFieldsAndPadding) {
  static const struct { uint64_t ticks; const char* text; } cases[] = {
      {0x01C39232433A4C20ULL, "2003-10-14  09:05:07.042"},
      {0x01C3FF2023BC1170ULL, "2004-03-01  00:00:00.007"},
      {0x01BF8311163618F0ULL, "2000-02-29  23:59:59.999"},
      {0x019DB1DED53E8000ULL, "1970-01-01  00:00:00.000"},
      {0x24C85A5ED1C018F0ULL, "9999-12-31  23:59:59.999"},
      {0x7FFFFFFFFFFFFFFFULL, "30828-09-14  02:48:05.477"},
      {10000, "1601-01-01  00:00:00.001"},
      {1, "1601-01-01  00:00:00.000"},
      {0, ""},
      {0x8000000000000000ULL, ""}};
  for (const auto& c : cases) EXPECT_EQ(c.text, file_time_text(ticks(c.ticks))) << std::hex << c.ticks;
}

// The text equals the C library's UTC calendar of the same instant written
// with printf's padding, over the whole range of file times, whatever the
// time zone and the regional settings.
TEST(FileTimeText, EqualsTheCalendarOfTheCLibrary) {
  const std::string saved_locale = std::setlocale(LC_ALL, nullptr);
  const char* saved_tz = std::getenv("TZ");
  const std::string saved_tz_text = saved_tz ? saved_tz : "";
  ::setenv("TZ", "IST-5:30", 1);
  ::tzset();
  std::setlocale(LC_ALL, "C.UTF-8");

  auto reference = [](uint64_t value) {
    const int64_t ms = static_cast<int64_t>(value / 10000);
    const time_t seconds = static_cast<time_t>(ms / 1000 - 11644473600LL);
    tm fields{};
    EXPECT_NE(nullptr, ::gmtime_r(&seconds, &fields)) << value;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d  %02d:%02d:%02d.%03d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>(ms % 1000));
    return std::string(text);
  };
  std::vector<uint64_t> values = {1, 9999, 10000, 0x019DB1DED53E8000ULL, 0x24C85A5ED1C018F0ULL,
                                  0x24C85A5ED1C018F0ULL + 10000, 0x7FFFFFFFFFFFFFFFULL};
  uint64_t state = 20240601;  // a fixed seed: the same instants on every run
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    values.push_back((state >> 1) % 0x7FFFFFFFFFFFFFFFULL + 1);  // 1601 to 30828
    values.push_back(0x01C0000000000000ULL + (state >> 8) % 0x0100000000000000ULL);  // 1986 to 2043
  }
  int failures = 0;
  for (uint64_t value : values) {
    const std::string expected = reference(value);
    const std::string got = file_time_text(ticks(value));
    if (got == expected) continue;
    ADD_FAILURE() << std::hex << value << ": " << got << " instead of " << expected;
    if (++failures == 5) break;
  }

  std::setlocale(LC_ALL, saved_locale.c_str());
  if (saved_tz) ::setenv("TZ", saved_tz_text.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(FileTimeText, ValidityAndConversionFromUnixTime) {
  static const struct { uint32_t low, high; bool valid; } validity[] = {
      {0, 0, false}, {0, 1, true}, {1, 0, true}, {0xFFFFFFFFu, 0xFFFFFFFFu, true}};
  for (const auto& c : validity)
    EXPECT_EQ(c.valid, IsValidTime(FileTime{c.low, c.high})) << c.low << "/" << c.high;

  static const struct { int64_t seconds; uint32_t nanoseconds; const char* text; } cases[] = {
      {1066122307, 42999999, "2003-10-14  09:05:07.042"},  // nanoseconds truncated, never rounded
      {0, 0, "1970-01-01  00:00:00.000"},
      {-11644473600LL, 100, "1601-01-01  00:00:00.000"},
      {-11644473600LL, 0, ""},                              // 1601 itself is the zero time
      {-11644473601LL, 0, ""},                              // before 1601
      {INT64_MAX, 0, ""},
      {0, 1000000000u, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(c.text, file_time_text(file_time_from_unix(c.seconds, c.nanoseconds))) << c.seconds;
}

// A temporary folder with a file whose access and modification times are set.
class FileTimesTest : public ::testing::Test {
 protected:
  static constexpr timespec kModified{1066122307, 42999999};  // 2003-10-14 09:05:07.042999999 UTC
  static constexpr timespec kAccessed{981173106, 7000000};    // 2001-02-03 04:05:06.007 UTC
  static constexpr const char* kModifiedText = "2003-10-14  09:05:07.042";
  static constexpr const char* kAccessedText = "2001-02-03  04:05:06.007";

  void SetUp() override {
    had_tz_ = std::getenv("TZ") != nullptr;
    if (had_tz_) saved_tz_ = std::getenv("TZ");
    ::setenv("TZ", "EST5EDT", 1);  // the texts are UTC whatever the zone
    ::tzset();
    std::string pattern = (fs::temp_directory_path() / "oxitems-times-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override {
    if (had_tz_) ::setenv("TZ", saved_tz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // make_file writes `bytes` at `path` and sets its times; returns whether the
  // file system reports a birth time for it.
  static bool make_file(const std::string& path, const std::string& bytes, timespec modified = kModified) {
    std::ofstream(path, std::ios::binary) << bytes;
    const timespec times[2] = {kAccessed, modified};
    EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
    struct statx st;
    EXPECT_EQ(0, ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st));
    return (st.stx_mask & STATX_BTIME) != 0;
  }

  // now_text is the text of the current time moved by `offset` seconds, with
  // the test's own formatting.
  static std::string now_text(int offset) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec + offset;
    tm fields{};
    ::gmtime_r(&seconds, &fields);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d  %H:%M:%S.000", &fields);
    return text;
  }

  std::string root_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

TEST_F(FileTimesTest, SelectorsOfOneFile) {
  const std::string before = now_text(-2);
  const std::string file = root_ + "/a.tif";
  const bool has_birth = make_file(file, "12345");
  const std::string after = now_text(2);

  EXPECT_EQ(kModifiedText, GetFileDateString(file, kLastWriteTime));
  EXPECT_EQ(kAccessedText, GetFileDateString(file, kLastAccessTime));
  // The birth time is now, later than the modification time set in 2003.
  EXPECT_EQ(kModifiedText, GetFileDateString(file, kCreationUnlessLater));
  const std::string created = GetFileDateString(file, kCreationTime);
  if (has_birth) {
    EXPECT_LE(before, created);
    EXPECT_GE(after, created);
  } else {
    EXPECT_EQ("", created);
  }
  for (int32_t selector : {0, 5, -1, 1000})
    EXPECT_EQ("", GetFileDateString(file, selector)) << selector;

  // A modification time later than the birth time: selector 4 gives the birth time.
  const timespec future[2] = {kAccessed, {4102444800, 0}};  // 2100-01-01
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), future, 0));
  EXPECT_EQ(has_birth ? created : "2100-01-01  00:00:00.000", GetFileDateString(file, kCreationUnlessLater));
}

TEST_F(FileTimesTest, WhatHasNoTimes) {
  make_file(root_ + "/plain", "x");
  fs::create_directory(root_ + "/dir");
  fs::create_symlink(root_ + "/missing", root_ + "/dangling");
  ASSERT_EQ(0, ::mkfifo((root_ + "/pipe").c_str(), 0600));
  for (const char* name : {"missing", "dir", "plain/x", "dangling", "pipe", ""}) {
    const std::string path = *name ? root_ + "/" + name : std::string();
    for (int32_t selector = 1; selector <= 4; ++selector)
      EXPECT_EQ("", GetFileDateString(path, selector)) << name << " " << selector;
    EXPECT_FALSE(read_file_node_stamps(path).found()) << name;
  }
  const std::string with_nul = root_ + "/plain" + std::string(1, '\0') + "x";  // no truncation at NUL
  EXPECT_EQ("", GetFileDateString(with_nul, kLastWriteTime));
}

TEST_F(FileTimesTest, LinksGiveTheirTargetsTimes) {
  make_file(root_ + "/a.tif", "x");
  fs::create_symlink(root_ + "/a.tif", root_ + "/link.tif");
  EXPECT_EQ(kModifiedText, GetFileDateString(root_ + "/link.tif", kLastWriteTime));
  EXPECT_EQ(1, read_file_node_stamps(root_ + "/link.tif").size());
}

TEST_F(FileTimesTest, LongPathsKeepTheirTimes) {
  std::string folder = root_;
  for (int level = 0; level < 12; ++level) {
    folder += "/" + std::string(200, static_cast<char>('a' + level));
    ASSERT_TRUE(fs::create_directory(folder));
  }
  const std::string file = folder + "/" + std::string(200, 'z') + ".tif";
  ASSERT_GT(file.size(), 2400u);
  const bool has_birth = make_file(file, "1234567");
  EXPECT_EQ(kModifiedText, GetFileDateString(file, kLastWriteTime));
  const FileNodeStamps stamps = read_file_node_stamps(file);
  EXPECT_TRUE(stamps.found());
  EXPECT_EQ(kModifiedText, stamps.modified());
  EXPECT_EQ(has_birth, !stamps.created().empty());
  EXPECT_EQ(7, stamps.size());
}

TEST_F(FileTimesTest, OneStatOfAFileNode) {
  const std::string file = root_ + "/a.tif";
  const bool has_birth = make_file(file, std::string(4097, 'x'));
  const FileNodeStamps stamps = read_file_node_stamps(file);
  EXPECT_EQ(GetFileDateString(file, kCreationTime), stamps.created());
  EXPECT_EQ(has_birth, !stamps.created().empty());
  EXPECT_EQ(kModifiedText, stamps.modified());
  EXPECT_EQ(4097, stamps.size());

  const FileNodeStamps gone = read_file_node_stamps(root_ + "/gone.tif");
  EXPECT_EQ("", gone.created());
  EXPECT_EQ("", gone.modified());
  try {
    (void)gone.size();
    ADD_FAILURE() << "size of a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(err::kFileNotFound, e.number());
    EXPECT_EQ(kDefaultSource, e.source());
  }
}

}  // namespace
}  // namespace oxitems
