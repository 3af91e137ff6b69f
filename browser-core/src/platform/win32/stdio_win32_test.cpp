// The console writer's text: a character split across writes is held back per stream.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/stdio_util.h"

namespace vesk::platform::detail {
namespace {

TEST(ConsoleText, EachStreamHoldsBackItsOwnSplitCharacter) {
  // "é" is C3 A9, "€" E2 82 AC; each stream's character arrives in pieces, the two interleaved.
  const struct {
    DWORD stream;
    std::string bytes;
    std::string shown;
  } writes[] = {
      {STD_OUTPUT_HANDLE, "caf\xC3", "caf"},
      {STD_ERROR_HANDLE, "x", "x"},
      {STD_ERROR_HANDLE, "1\xE2\x82", "1"},
      {STD_OUTPUT_HANDLE, "\xA9!", "\xC3\xA9!"},
      {STD_ERROR_HANDLE, "\xAC\n", "\xE2\x82\xAC\n"},
      {STD_OUTPUT_HANDLE, "", ""},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(console_text(w.stream, w.bytes), w.shown)
        << (w.stream == STD_ERROR_HANDLE ? "stderr " : "stdout ") << w.bytes;
  }
}

}  // namespace
}  // namespace vesk::platform::detail
