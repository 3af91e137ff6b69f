#include "platform/secret.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk::platform {
namespace {

// The POSIX stand-in keeps its key under HOME; a fresh HOME keeps the test away from the user's.
using SecretTest = testing::TempHome;

TEST_F(SecretTest, RoundTripHidesThePlainText) {
  const std::string cases[] = {"", "hunter2", std::string("\0bin\xff\x01ary", 9),
                               std::string(5000, 'p')};
  for (const std::string& plain : cases) {
    auto sealed = protect_secret(plain);
    ASSERT_TRUE(sealed) << sealed.error().to_string();
    if (plain.size() >= 4) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = unprotect_secret(*sealed);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(*opened, plain);
  }
  // The same secret never seals to the same bytes twice.
  EXPECT_NE(*protect_secret("same"), *protect_secret("same"));
}

TEST_F(SecretTest, ChangedDataNeverOpensToAnotherSecret) {
  const std::string plain = "correct horse battery staple";
  auto sealed = protect_secret(plain);
  ASSERT_TRUE(sealed);
  // DPAPI leaves a few header fields outside its check; a change there still opens to the same
  // secret. Anything else that changes is refused.
  for (size_t at = 0; at < sealed->size(); ++at) {
    std::string bad = *sealed;
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    auto opened = unprotect_secret(bad);
    if (opened) {
      EXPECT_EQ(*opened, plain) << "byte " << at;
    }
  }
  std::string last = *sealed;
  last.back() = static_cast<char>(last.back() ^ 0x40);
  EXPECT_FALSE(unprotect_secret(last));
  EXPECT_FALSE(unprotect_secret(sealed->substr(0, sealed->size() - 1)));
  EXPECT_FALSE(unprotect_secret(""));
}

}  // namespace
}  // namespace vesk::platform
