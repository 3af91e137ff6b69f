/*
 * Checks that protect_secret_words turns exactly the expected word indexes into tokens and leaves
 * every other word equal, and that restore_secret_words then gives back the original words. Cases
 * cover separate and "="-joined passwords, empty passwords, options standing where a value would,
 * non-`auth save` lines and batch texts. A second test shows that a tampered token, a clear-text
 * password or an undecodable token all fail, carrying the same outermost restore message.
 */
#include "confirmations/secret_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using Words = std::vector<std::string>;

// The secret key of the POSIX stand-in lives under HOME.
class SecretWords : public testing::TempHome {};

// Accepts both forms protection produces: a whole word that is a token, and a "--password=" word
// whose value was sealed.
bool is_token(const std::string& word) {
  return word.starts_with(kProtectedWordPrefix) ||
         word.starts_with("--password=" + std::string(kProtectedWordPrefix));
}

TEST_F(SecretWords, OnlyPasswordPlacesAreSealedAndAllComeBack) {
  // A batch word that only looks like a token; the table expects it sealed and restored unchanged.
  const std::string fake_token = std::string(kProtectedWordPrefix) + "AAAA";
  // Each case lists the word indexes expected to hold tokens. For example,
  // {"auth","save","a","--password","--password=x"} expects only index 4, because the word after
  // the first "--password" begins with "--" and so gives it no value.
  const struct {
    Words words;
    std::vector<size_t> sealed;
  } cases[] = {
      {{"auth", "save", "a", "--username", "u", "--password", "p@ss word"}, {6}},
      {{"auth", "save", "a", "--password", ""}, {4}},
      // A word beginning with "--" after the option is the next option, not the password.
      {{"auth", "save", "a", "--password", "--password", "--password", "x"}, {6}},
      {{"auth", "save", "a", "--password", "--url=https://a.test/", "--username", "u"}, {}},
      {{"auth", "save", "a", "--password=p@ss word", "--username", "u"}, {3}},
      {{"auth", "save", "a", "--password=", "--password", "--password=x"}, {3, 5}},
      {{"auth", "save", "a", "--password", "--password=x"}, {4}},
      {{"batch", "auth save a --password=pw"}, {1}},
      {{"auth", "save", "a", "--password"}, {}},
      {{"auth", "login", "a", "--password", "p"}, {}},
      {{"fill", "#pw", "--password", "p"}, {}},
      {{"batch", "--bail", "get title", "auth save a --password 'p w'", fake_token}, {3, 4}},
      {{"batch", "auth save a --username u"}, {}},
      // Options before the "save" leave it an `auth save`.
      {{"auth", "--x", "save", "a", "--password", "p"}, {5}},
      {{"batch", "auth --x save a --password p"}, {1}},
  };
  for (const auto& c : cases) {
    auto sealed = protect_secret_words(c.words);
    // The last word is printed to tell failing cases apart.
    ASSERT_TRUE(sealed) << c.words.back() << ": " << sealed.error().to_string();
    ASSERT_EQ(sealed->size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) {
      const bool expected = std::find(c.sealed.begin(), c.sealed.end(), i) != c.sealed.end();
      EXPECT_EQ(is_token((*sealed)[i]), expected) << c.words.back() << " word " << i;
      // Words that are not password places must come back byte for byte.
      if (!expected) {
        EXPECT_EQ((*sealed)[i], c.words[i]);
      }
    }
    // The sealed words must restore to exactly the input, for every case.
    auto restored = restore_secret_words(*sealed);
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(*restored, c.words);
  }
}

TEST_F(SecretWords, UnrestorablePasswordsFailClearly) {
  auto sealed = protect_secret_words(Words{"auth", "save", "a", "--password", "hunter2"});
  ASSERT_TRUE(sealed);
  Words tampered = *sealed;
  // Flips the lowest bit of one character near the end of the token, so the stored token no longer
  // matches what was sealed.
  tampered[4][tampered[4].size() - 3] ^= 1;
  // Restore requires a token in every password place, so the two clear-text forms fail as well as
  // the damaged and non-base64 tokens.
  const Words cases[] = {
      tampered,
      {"auth", "save", "a", "--password", "hunter2"},  // written in the clear
      {"auth", "save", "a", "--password=hunter2"},
      {"auth", "save", "a", "--password", std::string(kProtectedWordPrefix) + "!!"},
  };
  for (const Words& words : cases) {
    auto restored = restore_secret_words(words);
    ASSERT_FALSE(restored) << words.back();
    // Only the outermost context is compared, so each case passes whichever restore step failed.
    EXPECT_EQ(restored.error().outermost(),
              "protected password in the pending confirmation record cannot be restored");
  }
}

}  // namespace
}  // namespace vesk
