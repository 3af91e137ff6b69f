/*
 * Checks the secret key file that protect_secret and unprotect_secret keep under HOME. Each test
 * runs against a fresh HOME and inspects the key folder and key file directly. The tests cover the
 * permissions a new key gets, the refusal to use a key that others can read, the loss of access
 * once the key is replaced, data sealed with a known key, and the errors for an unusable or unset
 * HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/secret.h"
#include "support/temp_home.h"

namespace vesk::platform {
namespace {

// The key lives under HOME, which the fixture points at a fresh folder.
class SecretKeyFile : public testing::TempHome {
 protected:
  // The key folder is found through home(), so every test that changes HOME also moves where the
  // key is looked for.
  std::filesystem::path dir() const { return home() / ".vesk-browser-secret"; }
  std::filesystem::path key() const { return dir() / "key"; }
  // Keeps only the nine permission bits, so file-type bits do not spoil the comparison with 0700
  // or 0600.
  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
};

TEST_F(SecretKeyFile, FirstUseMakesAPrivateRandomKey) {
  ASSERT_TRUE(protect_secret("x"));
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(key()), 0600u);
  EXPECT_EQ(std::filesystem::file_size(key()), 32u);
  // Exactly one entry may remain, so a temporary file used while writing the key must not be left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);  // no leftovers
}

// A refusal must not damage the key: once the folder and key are back to 0700 and 0600, the
// earlier sealed data opens again.
TEST_F(SecretKeyFile, KeyOrFolderOpenToOthersIsRefused) {
  auto sealed = protect_secret("x");
  ASSERT_TRUE(sealed);
  ::chmod(key().c_str(), 0644);
  auto r = unprotect_secret(*sealed);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("accessible by other users"), std::string::npos);
  EXPECT_FALSE(protect_secret("y"));

  ::chmod(key().c_str(), 0600);
  ::chmod(dir().c_str(), 0755);
  EXPECT_FALSE(protect_secret("y"));
  ::chmod(dir().c_str(), 0700);
  EXPECT_TRUE(unprotect_secret(*sealed));
}

// Deleting the key makes the next protect_secret create a fresh random key, which cannot open what
// the old key sealed.
TEST_F(SecretKeyFile, AnotherKeyCannotOpenTheData) {
  auto sealed = protect_secret("x");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(key());
  ASSERT_TRUE(protect_secret("makes a new key"));
  EXPECT_FALSE(unprotect_secret(*sealed));
}

// Secrets sealed by earlier builds (pending confirmations) must keep opening: this one was sealed
// with the key below, as nonce, cipher text and tag under the format byte.
TEST_F(SecretKeyFile, OpensWhatEarlierBuildsSealed) {
  // Sealing once creates the key folder, so that write_file can then replace the key with a known
  // one.
  ASSERT_TRUE(protect_secret("makes the folder"));
  std::string key_bytes;
  // The 32 key bytes are the characters from 'A' upward.
  for (char c = 'A'; c < 'A' + 32; ++c) key_bytes += c;
  ASSERT_TRUE(write_file(key(), key_bytes));
  const std::string hex =
      "0174acbf32b304a860543abbf043c7b58e73b359acb5d63a1b5b225ddc9555965e6f1da2992ef78e1bfaf0582e"
      "5befb23148866cffbee502ea22cc0feae0f0dffa1a20037636a0e8baf45dd3";
  std::string sealed;
  // Each pair of hex digits becomes one byte: "01" gives the byte 1.
  for (size_t i = 0; i < hex.size(); i += 2) {
    sealed += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  auto opened = unprotect_secret(sealed);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(*opened, "pending: state auth save shop --password s3cret");
}

// HOME points at a folder that does not exist, so the key folder cannot be created, and the error
// must name its full path.
TEST_F(SecretKeyFile, AKeyFolderThatCannotBeMadeIsNamed) {
  const std::filesystem::path missing = home() / "gone";
  set_env("HOME", path_to_utf8(missing));
  auto r = protect_secret("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "failed to protect secret data: failed to create the secret key folder (" +
                path_to_utf8(missing / ".vesk-browser-secret") +
                "): The system cannot find the file specified. (os error 2)");
}

// With HOME unset there is nowhere to keep the key, so sealing fails before anything is written.
TEST_F(SecretKeyFile, NoHomeIsAnError) {
  set_env("HOME", std::nullopt);
  auto r = protect_secret("x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("HOME is not set"), std::string::npos);
}

}  // namespace
}  // namespace vesk::platform
