/*
 * Exercises the platform layer's basic services against the real system: error texts and numbers,
 * environment variables, hashing, random bytes, clocks, the user's security identifier and path
 * conversion. Results depend on the running machine, the environment test changes the process
 * environment, and the clock test sleeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

TEST(OsError, WindowsTextsAndNumbers) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {2, "The system cannot find the file specified. (os error 2)"},
      {3, "The system cannot find the path specified. (os error 3)"},
      {5, "Access is denied. (os error 5)"},
      {32, "The process cannot access the file because it is being used by another process. (os error 32)"},
      {80, "The file exists. (os error 80)"},
      {109, "The pipe has been ended. (os error 109)"},
      {145, "The directory is not empty. (os error 145)"},
      {183, "Cannot create a file when that file already exists. (os error 183)"},
      {231, "All pipe instances are busy. (os error 231)"},
      {232, "The pipe is being closed. (os error 232)"},
  };
  for (const auto& c : cases) {
    // The text is the system message followed by " (os error N)", and the code reads back
    // unchanged.
    Error e = os_error(c.code);
    EXPECT_EQ(e.to_string(), c.text);
    EXPECT_EQ(e.os_code(), c.code);
  }
}

TEST(OsError, LastErrorOfAFailedCallCarriesItsNumber) {
  // A relative path inside a folder that does not exist, so the read must fail with a not-found
  // code.
  auto r = read_file(path_from_utf8("no-such-dir-vesk/no-such-file"));
  ASSERT_FALSE(r);
  // Windows reports a missing folder on the way as 3; POSIX cannot tell and says 2.
  EXPECT_TRUE(r.error().os_code() == kFileNotFound || r.error().os_code() == kPathNotFound);
  EXPECT_TRUE(r.error().to_string().ends_with("(os error " + std::to_string(r.error().os_code()) + ")"));
  // Nothing trails the number (no line break from the system's message).
  EXPECT_EQ(r.error().to_string().find('\n'), std::string::npos);
}

TEST(Env, UnsetAndEmptyAreDifferent) {
  const char* name = "VESK_PLATFORM_TEST_VAR";
  // Cleared first so the variable starts unset whatever ran before.
  set_env(name, std::nullopt);
  EXPECT_FALSE(get_env(name).has_value());

  set_env(name, "");
  auto empty = get_env(name);
  ASSERT_TRUE(empty.has_value());
  // Set but empty must still be present, with both the UTF-8 and raw forms empty.
  EXPECT_EQ(empty->utf8, std::optional<std::string>(""));
  EXPECT_TRUE(empty->raw.empty());

  set_env(name, "caf\xC3\xA9 \xE2\x82\xAC");
  auto v = get_env(name);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->utf8, std::optional<std::string>("caf\xC3\xA9 \xE2\x82\xAC"));
  // The raw form converts back to the same UTF-8 text.
  EXPECT_EQ(path_to_utf8(v->raw), "caf\xC3\xA9 \xE2\x82\xAC");

  // Cleared again so the variable does not outlive the test.
  set_env(name, std::nullopt);
  EXPECT_FALSE(get_env(name).has_value());
}

TEST(Sha256, KnownVectors) {
  // Known digests for an empty input, a short input and a long input.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Random, FillsAndDiffers) {
  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Two independent 32-byte draws are expected to differ, and an empty span must still succeed.
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](uint8_t x) { return x != 0; }));
  ASSERT_TRUE(random_bytes(std::span<uint8_t>()));
}

TEST(Clock, WallAndMonotonicAdvance) {
  uint64_t wall = wall_clock_ms();
  EXPECT_GT(wall, 1700000000000ULL);  // after November 2023
  uint64_t m0 = monotonic_ms();
  sleep_ms(30);
  uint64_t m1 = monotonic_ms();
  EXPECT_GE(m1 - m0, 25u);  // coarse timers may round the sleep a little
  EXPECT_GE(wall_clock_ms(), wall);
}

TEST(Security, CurrentUserSidIsAStringSid) {
  auto sid = current_user_sid();
  ASSERT_TRUE(sid) << sid.error().to_string();
  EXPECT_TRUE(std::regex_match(*sid, std::regex(R"(S-1-\d+(-\d+)+)"))) << *sid;
}

TEST(Paths, Utf8RoundTripAndExecutable) {
  std::string text = "dir/sub/\xC3\xA9t\xC3\xA9.json";
  std::filesystem::path p = path_from_utf8(text);
  std::string back = path_to_utf8(p);
  // On Windows path_to_utf8 shows "/" as "\", so backslashes are mapped back before comparing.
  std::replace(back.begin(), back.end(), '\\', '/');
  EXPECT_EQ(back, text);

  auto exe = current_exe_path();
  ASSERT_TRUE(exe) << exe.error().to_string();
  // The running test binary must be found by name and exist on disk.
  EXPECT_EQ(exe->stem(), "platform_test");
  EXPECT_TRUE(file_info(*exe).has_value());
}

}  // namespace
}  // namespace vesk::platform
