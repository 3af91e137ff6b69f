/*
 * Checks that the registry layer, inside a RegistrySandbox, stores every value type with its exact
 * bytes, and finds key paths and value names whatever their case. It also checks that writing a
 * value again replaces it, that missing keys and values fail with kFileNotFound, and that a key
 * from open_registry_key refuses writes with kAccessDenied. The current-user and local-machine
 * roots are kept apart, and a new sandbox does not see keys that an earlier one made.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/registry_sandbox.h"

namespace vesk::platform {
namespace {

using testing::RegistrySandbox;

constexpr RegistryRoot kUser = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::kLocalMachine;

class Registry : public ::testing::Test {
 private:
  // Made when the fixture is built, before each test body, and gone after it, so each test starts
  // from an empty registry.
  RegistrySandbox sandbox_ = RegistrySandbox::create().value();
};

TEST_F(Registry, ValuesKeepTheirTypeAndBytes) {
  auto key = create_registry_key(kUser, R"(Software\Vesk Test\Sub)");
  ASSERT_TRUE(key) << key.error().to_string();
  // Covers each named type constant plus the unlisted type 1234, with embedded NULs, an empty
  // value and a one-byte value, so nothing may be trimmed or reinterpreted.
  const RegistryValue values[] = {
      {kRegSz, std::string("a\0b\0\0\0", 6)},
      {kRegDword, std::string("\x01\x00\x00\x00", 4)},
      {kRegDwordBigEndian, std::string("\x00\x00\x00\x01", 4)},
      {kRegBinary, std::string("\xff\x00\x7f", 3)},
      {kRegExpandSz, std::string("%\0\0\0", 4)},  // Wine adds a NUL to an unterminated string
      {kRegMultiSz, ""},
      {kRegQword, std::string(8, '\x02')},
      {kRegNone, "x"},
      {1234, std::string("\x00", 1)},
  };
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(key->set_value("v" + std::to_string(i), values[i]));
  }
  // The empty name is the key's default value and is stored apart from v0 to v8.
  ASSERT_TRUE(key->set_value("", {kRegSz, std::string("d\0\0\0", 4)}));

  // A different case from the creating path must reach the same key.
  auto reopened = open_registry_key(kUser, R"(software\VESK TEST\sub)");  // any case
  ASSERT_TRUE(reopened) << reopened.error().to_string();
  for (size_t i = 0; i < std::size(values); ++i) {
    // "V" against the "v" written above shows value names match whatever their case.
    auto read = reopened->get_value("V" + std::to_string(i));
    ASSERT_TRUE(read) << i << ": " << read.error().to_string();
    EXPECT_EQ(*read, values[i]) << i;
  }
  EXPECT_EQ(reopened->get_value("")->bytes, std::string("d\0\0\0", 4));
}

TEST_F(Registry, ReplacingAValueKeepsOneValue) {
  auto key = create_registry_key(kUser, R"(Software\Replace)");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_value("Name", {kRegDword, std::string(4, '\x02')}));
  // "NAME" is the same value as "Name", so its type and bytes replace the DWORD rather than adding
  // a second value.
  ASSERT_TRUE(key->set_value("NAME", {kRegSz, std::string(2, '\0')}));
  EXPECT_EQ(key->get_value("name").value(), (RegistryValue{kRegSz, std::string(2, '\0')}));
  // Creating an existing key opens it with its values.
  EXPECT_EQ(create_registry_key(kUser, R"(SOFTWARE\replace)")->get_value("Name")->type, kRegSz);
}

TEST_F(Registry, MissingKeysAndValuesAndReadOnlyKeys) {
  auto missing = open_registry_key(kUser, R"(Software\Nothing Here)");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), kFileNotFound);

  ASSERT_TRUE(create_registry_key(kUser, R"(Software\Empty)"));
  // A key from open_registry_key reads but does not write, unlike one from create_registry_key.
  auto key = open_registry_key(kUser, R"(Software\Empty)");
  ASSERT_TRUE(key);
  auto value = key->get_value("absent");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().os_code(), kFileNotFound);
  auto written = key->set_value("x", {kRegDword, std::string(4, '\0')});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_code(), kAccessDenied);
}

TEST_F(Registry, TheTwoRootsAreSeparate) {
  // The same path under both roots, each with its own default value, must read back its own bytes.
  ASSERT_TRUE(create_registry_key(kMachine, R"(Software\Both)")->set_value("", {kRegBinary, "m"}));
  ASSERT_TRUE(create_registry_key(kUser, R"(Software\Both)")->set_value("", {kRegBinary, "u"}));
  EXPECT_EQ(open_registry_key(kMachine, R"(Software\Both)")->get_value("")->bytes, "m");
  EXPECT_EQ(open_registry_key(kUser, R"(Software\Both)")->get_value("")->bytes, "u");
}

// A plain test, not the fixture, so it can make two sandboxes in turn; the inner scope ends the
// first before the second is made.
TEST(RegistrySandbox, EachSandboxStartsEmpty) {
  {
    auto first = RegistrySandbox::create();
    ASSERT_TRUE(first);
    ASSERT_TRUE(create_registry_key(RegistryRoot::kCurrentUser, R"(Software\Left Behind)"));
  }
  auto second = RegistrySandbox::create();
  ASSERT_TRUE(second);
  EXPECT_FALSE(open_registry_key(RegistryRoot::kCurrentUser, R"(Software\Left Behind)"));
}

}  // namespace
}  // namespace vesk::platform
