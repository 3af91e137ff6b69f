// The page Firefox starts at, end to end: the real vesk-browser starts the fake Firefox (or npx),
// which notes its arguments and runs the real vesk-browser-host under the fake extension.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_e2e/launch_fixture.h"

namespace vesk {
namespace {

using testing::Env;
using testing::LaunchE2e;
using testing::Outcome;
using Words = std::vector<std::string>;

// The allowlist trims Unicode blanks that Firefox does not, which would read the rest as a file
// of its working folder: every path that launches hands Firefox the text that was judged, and a
// line whose other words name an outside page starts nothing. The paths come in parts, which CTest
// runs as entries of their own (CMakeLists.txt).
class StartUrls : public LaunchE2e, public ::testing::WithParamInterface<size_t> {};
constexpr size_t kPathParts = 2;

TEST_P(StartUrls, FirefoxStartsAtTheUrlThatWasJudged) {
  const Env allowlist = {{"CORVANE_ALLOWED_DOMAINS", "a.test"}};
  Env held = allowlist;
  held.push_back({"CORVANE_CONFIRM_ACTIONS", "navigate"});
  const std::string judged = "https://a.test/go.html";
  const std::string nbsp = "\u00a0", wide = "\u3000";

  // Each launch starts a profile of its own, so no launch waits for another browser to go; a
  // held one starts at its confirmation.
  const struct {
    Words args;
    const Env& env;
  } paths[] = {
      {{"open", nbsp + judged}, allowlist},
      {{"launch", "--profile", "One", "--url", wide + judged}, allowlist},
      {{"--session-name", "Two", "batch", "open '" + nbsp + judged + "'"}, allowlist},
      {{"launch", "--profile", "Three", "--url", nbsp + judged + wide}, held},
      {{"--session-name", "Four", "open", wide + judged}, held},
      {{"--session-name", "Five", "open", wide + "a.test/go.html"}, held},
  };
  size_t started = 0;
  for (size_t i = GetParam(); i < std::size(paths); i += kPathParts) {
    const std::string shown = ::testing::PrintToString(paths[i].args);
    Outcome got = run(paths[i].args, paths[i].env);
    if (got.code == 75) got = run({"confirm", testing::confirmation_id_in(got.out)});
    EXPECT_EQ(got.code, 0u) << shown << got.err;
    ASSERT_EQ(starts().size(), ++started) << shown;
    EXPECT_EQ(testing::fake_npx_args(starts().back()).back(), judged) << shown;
  }

  const std::string outside =
      "DomainPolicyError: host `evil.test` is outside the active domain allowlist (a.test)\n";
  for (const Words& args :
       {Words{"--session-name", "Six", "open", "--label", "https://evil.test/", judged},
        Words{"--session-name", "Six", "batch", "open --label=https://evil.test/ " + judged}}) {
    const Outcome refused = run(args, allowlist);
    EXPECT_EQ(refused.err, outside) << ::testing::PrintToString(args);
    EXPECT_EQ(refused.code, 1u);
  }
  EXPECT_EQ(starts().size(), started);
}

INSTANTIATE_TEST_SUITE_P(Parts, StartUrls, ::testing::Range<size_t>(0, kPathParts));

}  // namespace
}  // namespace vesk
