// The stand-in's store is a file format that tests and people seed by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/registry.h"
#include "support/registry_sandbox.h"

namespace vesk::platform {
namespace {

using testing::RegistrySandbox;

namespace fs = std::filesystem;

// The sandbox_ member is built before SetUp runs, and SetUp dereferences the variable's value, so
// VESK_BROWSER_REGISTRY_DIR must already be set; store_dir reads that variable first, so key_dir
// points where the code under test writes.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { store_ = get_env("VESK_BROWSER_REGISTRY_DIR")->raw; }

  // Joins slash-separated folder names straight onto the store, without going through walk, so
  // callers spell the root folder and the exact case found on disk.
  fs::path key_dir(const std::string& path) const { return store_ / path; }
  // Writes values.json by hand, as a person seeding the store would, so the reader meets text the
  // writer never produces; the damaged-file test calls this again on the same key each round.
  void seed(const std::string& key, const std::string& values) {
    ASSERT_TRUE(create_dirs(key_dir(key)));
    ASSERT_TRUE(write_file(key_dir(key) / "values.json", values));
  }

  RegistrySandbox sandbox_ = RegistrySandbox::create().value();
  fs::path store_;
};

TEST_F(RegistryStore, WritesOneFolderPerKeyAndHexValues) {
  auto key = create_registry_key(RegistryRoot::kCurrentUser, R"(Software\Policies\Mozilla\Firefox)");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_value("SkipTermsOfUse", {kRegDword, std::string("\x01\x00\x00\x00", 4)}));
  ASSERT_TRUE(key->set_value("", {kRegSz, std::string("\x00\x00", 2)}));
  // 4660 has no name in kTypeNames, so type_json writes it as a number; the byte 0xAB comes out as
  // lowercase "ab", and members keep the order they were set in.
  ASSERT_TRUE(key->set_value("Odd", {4660, "\xAB"}));
  EXPECT_EQ(read_file(key_dir("HKEY_CURRENT_USER/Software/Policies/Mozilla/Firefox/values.json"))
                .value(),
            "{\n"
            "  \"SkipTermsOfUse\": {\n    \"type\": \"REG_DWORD\",\n    \"hex\": \"01000000\"\n  },\n"
            "  \"\": {\n    \"type\": \"REG_SZ\",\n    \"hex\": \"0000\"\n  },\n"
            "  \"Odd\": {\n    \"type\": 4660,\n    \"hex\": \"ab\"\n  }\n"
            "}");
}

TEST_F(RegistryStore, KeyFoldersAreTheUsersAloneWhateverTheUmask) {
  // With umask 022, new folders would come out 0755; every folder that walk makes must still be
  // 0700.
  const mode_t old_mask = ::umask(022);
  auto key = create_registry_key(RegistryRoot::kCurrentUser, R"(Software\Vesk\Deep)");
  ::umask(old_mask);
  ASSERT_TRUE(key);
  for (const char* dir : {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER/Software",
                          "HKEY_CURRENT_USER/Software/Vesk",
                          "HKEY_CURRENT_USER/Software/Vesk/Deep"}) {
    struct stat st {};
    ASSERT_EQ(::stat(key_dir(dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }

  // A key folder that an earlier build left open to others is closed once the key is opened
  // to be written; the owner's bits stay as they were.
  for (const mode_t earlier : {0755u, 0557u}) {
    ASSERT_EQ(::chmod(key_dir("HKEY_CURRENT_USER/Software/Vesk").c_str(), earlier), 0);
    struct stat st {};
    ASSERT_TRUE(open_registry_key(RegistryRoot::kCurrentUser, R"(Software\Vesk)"));
    ASSERT_EQ(::stat(key_dir("HKEY_CURRENT_USER/Software/Vesk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, earlier) << "read only";
    // 0755 has the owner's write bit, so create succeeds and the mode becomes 0755 & 0700 = 0700.
    // 0557 lacks that bit, so create fails with access denied and 0557 stays. Opening only to read
    // never changes the mode.
    const bool writable = (earlier & 0200) != 0;
    EXPECT_EQ(bool(create_registry_key(RegistryRoot::kCurrentUser, R"(Software\Vesk)")), writable);
    ASSERT_EQ(::stat(key_dir("HKEY_CURRENT_USER/Software/Vesk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, writable ? earlier & 0700 : earlier) << std::oct << earlier;
  }
}

// On disk the folders are SOFTWARE/Seeded and the names A and b, while lookups use
// Software\seeded, a and B, because both match ignoring ASCII case; a two-byte REG_DWORD is read
// back exactly as stored.
TEST_F(RegistryStore, ReadsSeededValuesOfAnyTypeAndSize) {
  seed("HKEY_LOCAL_MACHINE/SOFTWARE/Seeded",
       R"({"A": {"type": 4, "hex": "0100"}, "b": {"type": "REG_EXPAND_SZ", "hex": "2500FF"}})");
  auto key = open_registry_key(RegistryRoot::kLocalMachine, R"(Software\seeded)");
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_EQ(key->get_value("a").value(), (RegistryValue{kRegDword, std::string("\x01\x00", 2)}));
  EXPECT_EQ(key->get_value("B").value(), (RegistryValue{kRegExpandSz, std::string("\x25\x00\xff", 3)}));
}

TEST_F(RegistryStore, DamagedValuesFilesAreErrorsThatNameThem) {
  const std::string bad_value =
      "value \"a\" needs \"type\" (a type name or number) and \"hex\" (pairs of hex digits)";
  const struct {
    const char* text;
    std::string why;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "not a JSON object"},
      {"{\"a\": 1}", bad_value},
      {R"({"a": {"type": "REG_SZ", "hex": "abc"}})", bad_value},
      {R"({"a": {"type": "REG_BOGUS", "hex": ""}})", bad_value},
      {R"({"a": {"type": 4294967296, "hex": ""}})", bad_value},
      {"\xff\xfe{", "expected value at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
  };
  const fs::path file = key_dir("HKEY_CURRENT_USER/Damaged") / "values.json";
  for (const auto& c : cases) {
    // create_registry_key still succeeds here because walk never reads values.json.
    seed("HKEY_CURRENT_USER/Damaged", c.text);
    auto key = create_registry_key(RegistryRoot::kCurrentUser, "Damaged");
    ASSERT_TRUE(key);
    auto read = key->get_value("a");
    ASSERT_FALSE(read) << c.text;
    // set_value loads the values before saving, so a damaged file blocks writes too and is never
    // overwritten; 13 is kInvalidData.
    for (const Error& error : {read.error(), key->set_value("b", {kRegDword, "1"}).error()}) {
      EXPECT_EQ(error.to_string(),
                "registry stand-in file " + file.string() + " is damaged: " + c.why)
          << c.text;
      EXPECT_EQ(error.os_code(), 13u);
    }
  }
}

TEST_F(RegistryStore, KeyNamesNeverLeaveTheStore) {
  // A registry text (such as Firefox's CurrentVersion) becomes part of a key path.
  for (const char* path : {R"(Software\..\..\x)", R"(Software\.)", "a/b", R"(a\\b)", "\\a"}) {
    // Every path fails key_names, whether through a ".." or "." name, a "/" inside a name, the
    // empty name between two backslashes, or the empty first name before a leading backslash.
    auto opened = open_registry_key(RegistryRoot::kCurrentUser, path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().os_code(), kFileNotFound) << path;
    EXPECT_FALSE(create_registry_key(RegistryRoot::kCurrentUser, path)) << path;
  }
  // A followed ".." would have made x beside the store.
  EXPECT_FALSE(fs::exists(store_.parent_path() / "x"));
}

}  // namespace
}  // namespace vesk::platform
