// First launches that start at the same moment: of one name in two letter cases, and of several
// profiles, each of which prunes the staged downloads of all of them.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launch_fixture.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::LaunchE2e;
using testing::Outcome;
using Words = std::vector<std::string>;

std::string case_text(const std::string& name, const std::string& existing) {
  return "invalid_args: profile name `" + name +
         "` differs only in letter case from the existing profile `" + existing + "`\n";
}

// Where file names ignore case both names are one folder, so only one of the two may start a
// browser in it; the other is refused as a later launch would be. Elsewhere they are two profiles.
// The rounds come in parts, which CTest runs as entries of their own (CMakeLists.txt).
class FirstLaunchesOfOneNameInTwoCases : public LaunchE2e,
                                         public ::testing::WithParamInterface<int> {};
constexpr int kRoundParts = 6;

TEST_P(FirstLaunchesOfOneNameInTwoCases, StartOneBrowser) {
  const bool one_folder = platform::file_names_ignore_case();
  // Many profiles make the check of the name's case slow, as it lists their folders: with 3000
  // of them, two launches both passed it in 12 of 20 rounds under Wine.
  for (int i = 0; one_folder && i < 3000; ++i) {
    ASSERT_TRUE(platform::create_dirs(data() / "profiles" / ("Filler" + std::to_string(i))));
  }
  const int rounds = one_folder ? 12 : 2;
  for (int round = GetParam(); round < rounds; round += kRoundParts) {
    const std::string upper = "Work" + std::to_string(round);
    const std::string lower = "work" + std::to_string(round);
    const size_t started_before = starts().size();
    const std::vector<Outcome> launched =
        run_together({{"launch", "--profile", upper}, {"launch", "--profile", lower}});
    const size_t started = starts().size() - started_before;
    if (!one_folder) {
      for (const Outcome& o : launched) EXPECT_EQ(o.code, 0u) << o.out << o.err;
      EXPECT_EQ(started, 2u);
      continue;
    }
    // Wine folds the letter case of names itself, and two folders made at the same moment can
    // both come into being, one in each case; a file system that ignores case never makes both.
    // Then a launch that finds the other's folder is refused, and at most one browser starts.
    std::error_code ec;
    const bool both_made =
        !fs::equivalent(data() / "profiles" / upper, data() / "profiles" / lower, ec) && !ec;
    if (both_made) {
      EXPECT_LE(started, 1u) << "round " << round;
      EXPECT_FALSE(launched[0].code == 0 && launched[1].code == 0) << "round " << round;
      if (launched[0].code != 0) {
        EXPECT_EQ(launched[0].err, case_text(upper, lower));
      }
      if (launched[1].code != 0) {
        EXPECT_EQ(launched[1].err, case_text(lower, upper));
      }
      continue;
    }
    ASSERT_EQ(started, 1u) << "round " << round << ": " << launched[0].err << launched[1].err;
    const bool upper_won = launched[0].code == 0;
    const Outcome& won = launched[upper_won ? 0 : 1];
    const Outcome& lost = launched[upper_won ? 1 : 0];
    const std::string& winner = upper_won ? upper : lower;
    const std::string& loser = upper_won ? lower : upper;
    EXPECT_EQ(won.code, 0u) << "round " << round << ": " << won.err;
    launched_session(won, "launched", winner);
    EXPECT_EQ(lost.code, 1u) << "round " << round << ": " << lost.out;
    EXPECT_EQ(lost.err, case_text(loser, winner)) << "round " << round;
    // Both folders keep the case of the launch that went on.
    for (const char* folder : {"firefox-profiles", "profiles"}) {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(data() / folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && std::tolower(static_cast<unsigned char>(name[0])) == 'w' &&
            name.substr(4) == std::to_string(round)) {
          names.push_back(name);
        }
      }
      EXPECT_EQ(names, Words{winner}) << folder << ", round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, FirstLaunchesOfOneNameInTwoCases, ::testing::Range(0, kRoundParts));

// Each launch makes its profile's downloads folder and prunes the staged downloads of every
// profile: a folder that another launch has just made is never pruned under it.
TEST_F(LaunchE2e, LaunchesOfSeveralProfilesTogetherEachKeepTheirDownloadsFolder) {
  constexpr int kRounds = 3;
  const Words names = {"Alpha", "Beta", "Gamma", "wORK"};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Words> runs;
    for (const std::string& name : names) {
      runs.push_back({"launch", "--profile", name + std::to_string(round)});
    }
    const std::vector<Outcome> launched = run_together(runs);
    for (size_t i = 0; i < launched.size(); ++i) {
      const std::string profile = names[i] + std::to_string(round);
      EXPECT_EQ(launched[i].code, 0u) << profile << ": " << launched[i].err;
      EXPECT_TRUE(fs::is_directory(data() / "downloads" / profile)) << profile;
    }
  }
}

}  // namespace
}  // namespace vesk
