/*
 * Tests command_request against real files in a temporary folder. Init scripts are read only for
 * page-load commands. A bad script fails the whole request, with an error matched either exactly
 * or by prefix. Policy contexts and the colour scheme appear in params only when they are
 * configured. InitScriptTest writes its fixtures through the platform layer, and plain_request
 * passes default policies and no prompt approval.
 */
#include "command_request/command_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

class InitScriptTest : public testing::TempFolder {
 protected:
  // Writes under the test's folder and returns the UTF-8 path, which is the form the command words
  // carry.
  std::string file(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(platform::write_file(path, content));
    return platform::path_to_utf8(path);
  }
  std::string dir() const { return platform::path_to_utf8(dir_); }
};

// The default-constructed policies add no context here, so only args and initScripts can appear.
Result<RpcRequest> plain_request(const Words& words) {
  return command_request(words, DomainPolicy{}, ActionPolicy{}, ConfirmationPolicy{}, false);
}

TEST_F(InitScriptTest, ReadsScriptsForPageLoadsOnly) {
  // A file of exactly kMaxInitScriptBytes is accepted, so the limit is inclusive.
  const std::string a = file("a.js", std::string(kMaxInitScriptBytes, 'a'));
  // Non-ASCII text that is valid UTF-8 is sent byte for byte.
  const std::string b = file("b.js", "console.log('\xC3\xA9');");
  // Covers both spellings, the path as the next word and the path after "=". The URL between them
  // is not read as a script.
  const Words words{"goto", "--init-script", a, "https://a.test/", "--init-script=" + b};
  auto request = plain_request(words);
  ASSERT_TRUE(request) << request.error().to_string();
  // args keeps every word, including the option words and the paths.
  EXPECT_EQ(request->params["args"], nlohmann::json(words));
  const auto& scripts = request->params["initScripts"];
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0]["path"], a);
  EXPECT_EQ(scripts[0]["code"].get<std::string>().size(), kMaxInitScriptBytes);
  EXPECT_EQ(scripts[1], nlohmann::json({{"code", "console.log('\xC3\xA9');"}, {"path", b}}));

  // Other commands send the words as they are and read nothing.
  auto click = plain_request(Words{"click", "--init-script", dir() + "/missing.js"});
  // click is not a page-load command, so the missing file is never opened and params holds only
  // args.
  ASSERT_TRUE(click);
  EXPECT_EQ(click->params,
            nlohmann::json({{"args", Words{"click", "--init-script", dir() + "/missing.js"}}}));
}

TEST_F(InitScriptTest, RefusesBadScriptsAndBuildsNoRequest) {
  // One byte over the limit.
  const std::string big = file("big.js", std::string(kMaxInitScriptBytes + 1, 'a'));
  // Content that fails the UTF-8 check, so it is reported as a read failure.
  const std::string binary = file("bin.js", "\xFF\xFE");
  const std::string missing = dir() + "/missing.js";
  struct Case {
    Words words;
    std::string error;  ///< exact, or a prefix when it ends with ": "
  };
  // The navigate case with an oversized script fails on the missing URL, which shows the line is
  // checked before any file is read.
  const Case cases[] = {
      {{"open", "https://a.test/", "--init-script"}, "invalid_args: --init-script requires <path>"},
      {{"navigate", "--init-script", big}, "invalid_args: open --init-script requires <url>"},
      {{"open", "https://a.test/", "--init-script", big},
       "invalid_args: init script is too large: " + big + " (max 262144 bytes)"},
      {{"open", "https://a.test/", "--init-script", dir()},
       "invalid_args: init script is not a file: " + dir()},
      {{"open", "https://a.test/", "--init-script", missing},
       "invalid_args: failed to read init script " + missing + ": "},
      {{"open", "https://a.test/", "--init-script", binary},
       "invalid_args: failed to read init script " + binary + ": "},
  };
  // Every case must fail. Errors with detail after the fixed text are matched by prefix plus at
  // least one more character.
  for (const auto& c : cases) {
    auto request = plain_request(c.words);
    ASSERT_FALSE(request) << c.error;
    const std::string text = request.error().to_string();
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.error) && text.size() > c.error.size()) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
  }
}

// Each context is added only when its policy is active, and base_command_request never adds a
// confirmation context.
TEST(CommandRequestTest, PolicyContextsAndColourScheme) {
  auto bare = plain_request(Words{"snapshot"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, "command");
  EXPECT_EQ(bare->params, nlohmann::json({{"args", {"snapshot"}}}));

  PolicyFlags flags;
  flags.allowed_domains = "example.com";
  flags.confirm_actions = "eval";
  // Flags alone, with no policy files, give an active allowlist and a confirmation list that names
  // eval.
  const DomainPolicy domains = build_domain_policy(std::nullopt, flags).value();
  const ConfirmationPolicy confirm =
      build_confirmation_policy(std::nullopt, std::nullopt, flags).value();

  auto base = base_command_request(Words{"snapshot"}, domains);
  ASSERT_TRUE(base);
  EXPECT_TRUE(base->params.contains("domainPolicy"));
  EXPECT_FALSE(base->params.contains("confirmationPolicy"));

  // ActionPolicy{} adds no actionPolicy key, and approved_at_prompt sets approvedConfirmationId to
  // "interactive".
  auto approved = command_request(Words{"eval", "1"}, domains, ActionPolicy{}, confirm, true);
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->params["domainPolicy"]["enabled"], true);
  EXPECT_FALSE(approved->params.contains("actionPolicy"));
  EXPECT_EQ(approved->params["confirmationPolicy"]["approvedConfirmationId"], "interactive");
  auto pending = command_request(Words{"eval", "1"}, domains, ActionPolicy{}, confirm, false);
  // Without approval the confirmation context is still sent, but it carries no approved id.
  EXPECT_FALSE(pending->params["confirmationPolicy"].contains("approvedConfirmationId"));

  // A missing scheme leaves params untouched; a given scheme is stored as a string.
  add_color_scheme(*pending, std::nullopt);
  EXPECT_FALSE(pending->params.contains("colorScheme"));
  add_color_scheme(*pending, "dark");
  EXPECT_EQ(pending->params["colorScheme"], "dark");
}

}  // namespace
}  // namespace vesk
