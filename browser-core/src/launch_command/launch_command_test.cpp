/*
 * Table-driven tests of the launch command's helpers. They cover which opening command yields a
 * start URL for an automatic launch and the shape of the policy and confirmation lists. They also
 * cover reading a confirmed list back under restored policies, and when setup must run before a
 * launch.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain_policy/domain_policy.h"
#include "launch_command/auto_launch.h"
#include "launch_command/launch_args.h"
#include "launch_command/launch_profile.h"

namespace vesk {
namespace {

using Words = std::vector<std::string>;

// The URL is the first word after the command word that is neither an option nor an option's
// value, whether or not it looks like one ("x", "", "-"). An init script, "--new" or "--new-tab"
// rules the line out, and the command word is matched by case. A batch uses its first sub-command
// after "--bail", split with shell-style quotes, and gives none when a quote is left open.
TEST(AutoLaunchUrl, PicksTheStartUrlOfOpeningCommands) {
  const struct {
    Words args;
    std::optional<std::string> url;
  } cases[] = {
      {{}, std::nullopt},
      {{"open", "https://a.test/"}, "https://a.test/"},
      {{"open", "--label", "work", "https://a.test/"}, "https://a.test/"},
      // The headers are no page to open (and often hold a token).
      {{"open", "--headers", "{\"a\":1}", "https://a.test/"}, "https://a.test/"},
      {{"goto", "--headers", "{}", "--label", "x"}, std::nullopt},
      {{"batch", "navigate --headers '{\"Authorization\":\"Bearer t\"}' https://e.test/"}, "https://e.test/"},
      {{"goto", "x", "https://a.test/"}, "x"},
      {{"navigate", "", "https://a.test/"}, ""},
      {{"open", "-", "https://a.test/"}, "-"},
      {{"open", "--wait"}, std::nullopt},
      {{"open", "https://a.test/", "--init-script", "s.js"}, std::nullopt},
      {{"open", "--init-script=s.js", "https://a.test/"}, std::nullopt},
      {{"open", "--new", "https://a.test/"}, std::nullopt},
      {{"goto", "https://a.test/", "--new-tab"}, std::nullopt},
      {{"tab", "new", "https://a.test/"}, std::nullopt},
      {{"get", "title"}, std::nullopt},
      {{"Open", "https://a.test/"}, std::nullopt},
      {{"batch", "--bail", "open https://b.test/", "open https://c.test/"}, "https://b.test/"},
      {{"batch", "snapshot", "open https://b.test/"}, std::nullopt},
      {{"batch", "open 'https://b.test/", "open https://c.test/"}, std::nullopt},
      {{"batch", "goto --label 'my tab' \"https://d.test/?q=a b\""}, "https://d.test/?q=a b"},
      {{"batch", "--bail"}, std::nullopt},
  };
  // Printing the argument words names the failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(auto_launch_url(c.args), c.url) << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchArgs, PolicyAndConfirmationLists) {
  EXPECT_EQ(launch_policy_args(std::nullopt), Words{"launch"});
  EXPECT_EQ(launch_policy_args("https://a.test/"), (Words{"launch", "--url", "https://a.test/"}));
  EXPECT_EQ(launch_confirmation_args("Work", std::nullopt, std::nullopt),
            (Words{"launch", "--profile", "Work"}));
  // The pairs come in a fixed order (profile, URL, then Firefox path), whichever of them are
  // given.
  EXPECT_EQ(launch_confirmation_args("Work", "https://a.test/", "/usr/bin/firefox"),
            (Words{"launch", "--profile", "Work", "--url", "https://a.test/", "--firefox-path",
                   "/usr/bin/firefox"}));
  EXPECT_EQ(launch_confirmation_args("Default", std::nullopt, "ff"),
            (Words{"launch", "--profile", "Default", "--firefox-path", "ff"}));
}

TEST(LaunchArgs, ConfirmedRecordsReadBackAndAreJudgedAgain) {
  // The default-constructed policies are expected to accept every URL and list used here, while
  // the allowlist admits only a.test.
  const DomainPolicy open_web;
  const ActionPolicy anything;
  const DomainPolicy allowlist =
      build_domain_policy(std::nullopt, [] {
        PolicyFlags flags;
        flags.allowed_domains = "a.test";
        return flags;
      }()).value();
  // Only "navigate" is denied. The bare launch below passes under it, while a launch with a URL,
  // checked further down, is expected to be refused with an ActionPolicyError.
  ActionPolicy no_navigation;
  no_navigation.default_decision = ActionDefault::allow;
  no_navigation.deny = {"navigate"};

  // Each case gives either the request expected or the exact error text. The third case shows
  // options read in any order, with a later "--profile" winning. The later cases show the
  // missing-value and unsupported-option errors.
  const struct {
    Words args;
    const DomainPolicy& domains;
    const ActionPolicy& actions;
    std::optional<LaunchRequest> request;
    std::string error;
  } cases[] = {
      {{"launch", "--profile", "work", "--url", "https://a.test/"}, allowlist, anything,
       LaunchRequest{"work", "https://a.test/", std::nullopt}, ""},
      {{"launch"}, allowlist, no_navigation, LaunchRequest{"Default", std::nullopt, std::nullopt},
       ""},
      {{"launch", "--firefox-path", "/ff", "--profile", "a", "--profile", "b"}, open_web, anything,
       LaunchRequest{"b", std::nullopt, "/ff"}, ""},
      {{"launch", "--profile", "work", "--url"}, open_web, anything, std::nullopt,
       "invalid_args: --url requires a value"},
      {{"launch", "--profile"}, open_web, anything, std::nullopt,
       "invalid_args: --profile requires a value"},
      {{"launch", "--firefox-path"}, open_web, anything, std::nullopt,
       "invalid_args: --firefox-path requires a value"},
      {{"launch", "--foo", "x"}, open_web, anything, std::nullopt,
       "unsupported launch option in confirmation record: --foo"},
      {{"launch", "--profile", "a", "--foo"}, open_web, anything, std::nullopt,
       "unsupported launch option in confirmation record: --foo"},
  };
  for (const auto& c : cases) {
    auto request = confirmed_launch_request(c.args, c.domains, c.actions);
    if (c.request) {
      ASSERT_TRUE(request) << request.error().to_string();
      EXPECT_EQ(*request, *c.request);
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().to_string(), c.error);
    }
  }
  // The restored policies refuse what they refused when the launch was recorded.
  auto outside = confirmed_launch_request(Words{"launch", "--url", "https://b.test/"}, allowlist,
                                          anything);
  ASSERT_FALSE(outside);
  // Only the error's prefix is checked, so the policy's own wording after it is free to differ.
  EXPECT_TRUE(outside.error().to_string().starts_with("DomainPolicyError:"))
      << outside.error().to_string();
  auto denied = confirmed_launch_request(Words{"launch", "--url", "https://a.test/"}, open_web,
                                         no_navigation);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().to_string().starts_with("ActionPolicyError:"))
      << denied.error().to_string();
}

// Setup is expected only when the host is in place and the manifest or the registry entry is not.
// With no host it never runs, whatever the other two say.
TEST(LaunchProfile, SetupRunsFirstOnlyWhenTheHostIsThereButNotRegistered) {
  const struct {
    bool host, manifest, registry, setup;
  } cases[] = {
      {true, true, true, false},  {true, false, true, true},    {true, true, false, true},
      {true, false, false, true}, {false, false, false, false}, {false, true, true, false},
  };
  for (const auto& c : cases) {
    NativeRegistrationStatus registration;
    registration.host.ok = c.host;
    registration.manifest.ok = c.manifest;
    registration.registry.ok = c.registry;
    EXPECT_EQ(setup_needed_before_launch(registration), c.setup)
        << c.host << c.manifest << c.registry;
  }
}

}  // namespace
}  // namespace vesk
