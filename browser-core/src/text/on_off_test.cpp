/*
 * Checks read_on_off over a table of cases in both blank modes, so a word with blanks around it
 * must read on or off when trimmed and neither when kept.
 */
#include "text/on_off.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReadOnOff, WordsInAnyCaseAndBlanksOnlyWhereTrimmed) {
  struct Case {
    const char* text;
    OnOff trimmed;
    OnOff kept;
  };
  const Case cases[] = {
      {"1", OnOff::kOn, OnOff::kOn},
      {"TRUE", OnOff::kOn, OnOff::kOn},
      {"Yes", OnOff::kOn, OnOff::kOn},
      {"on", OnOff::kOn, OnOff::kOn},
      {"0", OnOff::kOff, OnOff::kOff},
      {"False", OnOff::kOff, OnOff::kOff},
      {"NO", OnOff::kOff, OnOff::kOff},
      {"off", OnOff::kOff, OnOff::kOff},
      {" 1", OnOff::kOn, OnOff::kNeither},
      {"\t yes\u00a0", OnOff::kOn, OnOff::kNeither},
      {" off\n", OnOff::kOff, OnOff::kNeither},
      {"", OnOff::kNeither, OnOff::kNeither},
      {"   ", OnOff::kNeither, OnOff::kNeither},
      {"2", OnOff::kNeither, OnOff::kNeither},
      {"enabled", OnOff::kNeither, OnOff::kNeither},
      {"y", OnOff::kNeither, OnOff::kNeither},
  };
  for (const Case& c : cases) {
    // The text is printed in quotes so that failures on blank-only text stay visible.
    EXPECT_EQ(read_on_off(c.text, Blanks::kTrimmed), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(read_on_off(c.text, Blanks::kKept), c.kept) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vesk
