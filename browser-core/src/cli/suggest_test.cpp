/*
 * Checks the command-word suggestions and the two refusals built before a browser command runs.
 * Similar words are kept in vocabulary order and capped at three. The text and JSON
 * unsupported_command refusals are checked, redaction included, along with the NotAvailableError
 * reports of the twenty unavailable words. Expected texts are compared whole, so any change to a
 * refusal's wording or to the vocabulary's order shows up here.
 */
#include "cli/suggest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/unavailable.h"

namespace vesk::cli {
namespace {

using Words = std::vector<std::string>;

TEST(CommandSuggestions, FollowTheVocabularyOrder) {
  // The empty word gets the first three words of the vocabulary, since every word begins with it.
  // "OPEN" gets none, so case counts. "setup2" keeps "set" because it begins with it, although
  // their distance is 3.
  const std::vector<std::pair<std::string, Words>> cases = {
      {"opn", {"open"}},
      {"st", {"status", "set", "state"}},
      {"stat", {"status", "set", "state"}},  // tab is similar too, but only three are kept
      {"setup2", {"set", "setup"}},
      {"x", {}},
      {"OPEN", {}},
      {"", {"status", "install", "doctor"}},
      {"cl\xc3\xaf"
       "ck",
       {"click"}},  // distance counts characters, not bytes
  };
  for (const auto& [word, expected] : cases) {
    EXPECT_EQ(command_suggestions(word), expected) << word;
  }
  // "stat" reaches "tab" by deleting the s and changing the last t to b, a distance of exactly 2;
  // "abcdef" and "uvwxyz" differ in all six characters and share no prefix.
  EXPECT_TRUE(is_similar_command("stat", "tab"));
  EXPECT_FALSE(is_similar_command("abcdef", "uvwxyz"));
}

TEST(CheckKnownCommand, TextRefusals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"opn",
       "unsupported_command: Unsupported command: opn. Did you mean `open`? Try `vesk-browser "
       "help open`."},
      {"st",
       "unsupported_command: Unsupported command: st. Did you mean `status` or `set` or `state`? "
       "Try `vesk-browser help status`."},
      {"x",
       "unsupported_command: Unsupported command: x. Try `vesk-browser help` for supported "
       "commands."},
  };
  for (const auto& [word, expected] : cases) {
    // The extra word and the ignored --headed flag leave the text line unchanged; the help hint
    // names the first suggestion, or the general help when there is none.
    auto r = check_known_command(Words{word, "more"}, OutputMode{false, Words{"--headed"}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value_or("<none>"), expected);
  }
  // Recognised words, long or as short as "is", get no refusal.
  for (const char* word : {"scrollintoview", "removeinitscript", "dblclick", "is"}) {
    EXPECT_EQ(*check_known_command(Words{word}, OutputMode{false}), std::nullopt) << word;
  }
  EXPECT_EQ(*check_known_command(Words{}, OutputMode{true}), std::nullopt);
}

TEST(CheckKnownCommand, JsonEnvelopeListsIgnoredFlagsAndRedacts) {
  auto r = check_known_command(Words{"OPEN"}, OutputMode{true, Words{"--headed", "--headless"}});
  ASSERT_TRUE(r.has_value() && r->has_value());
  const auto envelope = nlohmann::json::parse(**r);
  EXPECT_EQ(envelope["success"], false);
  EXPECT_EQ(envelope["error"]["code"], "unsupported_command");
  EXPECT_EQ(envelope["error"]["data"]["command"], "OPEN");
  EXPECT_EQ(envelope["error"]["data"]["suggestions"], nlohmann::json::array());
  ASSERT_EQ(envelope["warnings"].size(), 2u);
  EXPECT_EQ(envelope["warnings"][1]["code"], "IGNORED_GLOBAL_FLAG");
  EXPECT_EQ(envelope["warnings"][1]["feature"], "--headless");
  EXPECT_EQ(**r, envelope.dump(2));  // two-space indent, keys ascending

  // A key=value token holding a secret is masked in the message, in data.command and in the text
  // line alike.
  const std::string token = "password=hunter2";
  auto secret = check_known_command(Words{token}, OutputMode{true});
  const auto masked = nlohmann::json::parse(**secret);
  EXPECT_EQ(masked["error"]["message"].get<std::string>().find("hunter2"), std::string::npos);
  EXPECT_EQ(masked["error"]["data"]["command"], "password=[REDACTED]");
  auto text = check_known_command(Words{token}, OutputMode{false});
  EXPECT_EQ((*text)->find("hunter2"), std::string::npos) << **text;
}

TEST(CheckUnsupportedRoot, RefusesTheTwentyUnavailableWords) {
  for (const char* word :
       {"connect", "console", "dashboard", "device",   "diff",      "errors", "highlight",
        "install", "network", "pdf",       "profiler", "pushstate", "react",  "record",
        "stream",  "swipe",   "tap",       "trace",    "upgrade",   "vitals"}) {
    auto r = check_unsupported_root(Words{word}, OutputMode{false});
    ASSERT_TRUE(r.has_value() && r->has_value()) << word;
    EXPECT_EQ(**r, std::string("NotAvailableError: This documented corvane command is parsed by "
                               "vesk-browser but is not implemented on the Firefox WebExtension "
                               "backend yet: ") +
                       word);
  }
  // Only the first word is looked at, and the lookup is case-sensitive.
  for (const Words& words : {Words{}, Words{"open", "pdf"}, Words{"PDF"}}) {
    EXPECT_EQ(*check_unsupported_root(words, OutputMode{false}), std::nullopt);
  }
  auto json = check_unsupported_root(Words{"pdf"}, OutputMode{true, Words{"--headed"}});
  const auto envelope = nlohmann::json::parse(**json);
  EXPECT_EQ(envelope["error"]["code"], "NotAvailableError");
  // The data holds exactly these two keys, and each ignored flag becomes a warning of its own.
  EXPECT_EQ(envelope["error"]["data"],
            (nlohmann::json{{"compatibility", "not_available"}, {"feature", "pdf"}}));
  EXPECT_EQ(envelope["success"], false);
  EXPECT_EQ(envelope["warnings"][0]["feature"], "--headed");
}

}  // namespace
}  // namespace vesk::cli
