/*
 * Table-driven tests that pair raw registry values with the text or number expected from them, or
 * with nullopt for a rejected type, length or encoding. Then the written forms are checked byte
 * for byte and read back through registry_text. The last test writes real values inside a registry
 * sandbox and reads them with read_registry_text.
 */
#include "registry/registry_value.h"

#include <gtest/gtest.h>

#include "support/registry_sandbox.h"

namespace vesk {
namespace {

using platform::RegistryValue;

// Takes byte values as unsigned numbers, so entries above 0x7F such as 0xE9 are easy to write as
// char bytes.
std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out += static_cast<char>(b);
  return out;
}

TEST(RegistryValue, TextOnlyFromStringTypes) {
  struct Case {
    RegistryValue value;
    std::optional<std::string> text;
  };
  // These cases cover: a value with no stored terminator, REG_MULTI_SZ keeping its interior NUL,
  // empty bytes, a surrogate pair becoming a four-byte UTF-8 sequence, a lone low surrogate
  // (0xDC00), and non-string types that hold text-like bytes.
  const Case cases[] = {
      {{platform::kRegSz, bytes({'C', 0, ':', 0, 0, 0})}, "C:"},
      {{platform::kRegSz, bytes({'a', 0})}, "a"},  // no terminating NUL stored
      {{platform::kRegExpandSz, bytes({'%', 0, 'X', 0, '%', 0, 0, 0, 0, 0})}, "%X%"},
      {{platform::kRegMultiSz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})}, std::string("a\0b", 3)},
      {{platform::kRegSz, bytes({0, 0})}, ""},
      {{platform::kRegSz, ""}, ""},
      {{platform::kRegSz, bytes({0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE})}, "\xC3\xA9\xF0\x9F\x98\x80"},
      {{platform::kRegSz, bytes({'a', 0, 'b'})}, std::nullopt},         // odd length
      {{platform::kRegSz, bytes({0x3D, 0xD8, 'a', 0})}, std::nullopt},  // unpaired surrogate
      {{platform::kRegSz, bytes({0x00, 0xDC})}, std::nullopt},
      {{platform::kRegBinary, bytes({'a', 0})}, std::nullopt},
      {{platform::kRegDword, bytes({'a', 0, 0, 0})}, std::nullopt},
      {{platform::kRegNone, ""}, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Streaming i into the assertion reports which case failed.
    EXPECT_EQ(registry_text(cases[i].value), cases[i].text) << i;
  }
}

TEST(RegistryValue, DwordOnlyFromFourBytes) {
  struct Case {
    RegistryValue value;
    std::optional<uint32_t> number;
  };
  // Big-endian reverses the byte order: 01 00 00 00 reads as 0x01000000. A DWORD of eight bytes
  // and a QWORD are both refused, whatever their content.
  const Case cases[] = {
      {{platform::kRegDword, bytes({1, 0, 0, 0})}, 1u},
      {{platform::kRegDword, bytes({0x78, 0x56, 0x34, 0x12})}, 0x12345678u},
      {{platform::kRegDwordBigEndian, bytes({0, 0, 0, 1})}, 1u},
      {{platform::kRegDwordBigEndian, bytes({1, 0, 0, 0})}, 0x01000000u},
      {{platform::kRegDword, bytes({1, 0, 0})}, std::nullopt},
      {{platform::kRegDword, bytes({1, 0, 0, 0, 0, 0, 0, 0})}, std::nullopt},
      {{platform::kRegQword, bytes({1, 0, 0, 0, 0, 0, 0, 0})}, std::nullopt},
      {{platform::kRegBinary, bytes({1, 0, 0, 0})}, std::nullopt},
      {{platform::kRegSz, bytes({'1', 0, 0, 0})}, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(registry_dword(cases[i].value), cases[i].number) << i;
  }
}

TEST(RegistryValue, WrittenForms) {
  // Even empty text gets its terminator, so the value is two zero bytes.
  EXPECT_EQ(reg_sz_value(""), (RegistryValue{platform::kRegSz, bytes({0, 0})}));
  // The bytes are: the ASCII characters as single units, é as E9 00, and the emoji as the pair 3D
  // D8 00 DE, then the terminator.
  EXPECT_EQ(reg_sz_value("C:\\\xC3\xA9\xF0\x9F\x98\x80"),
            (RegistryValue{platform::kRegSz,
                           bytes({'C', 0, ':', 0, '\\', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0})}));
  EXPECT_EQ(reg_dword_value(1), (RegistryValue{platform::kRegDword, bytes({1, 0, 0, 0})}));
  const std::string text = "C:\\Users\\x\\AppData\\Local\\vesk-browser\\manifest.json";
  EXPECT_EQ(registry_text(reg_sz_value(text)), text);
}

TEST(RegistryValue, ReadTextFromTheRegistry) {
  // value() throws if the sandbox cannot be created, which ends the test before it touches the
  // registry.
  const testing::RegistrySandbox sandbox = testing::RegistrySandbox::create().value();
  auto key = platform::create_registry_key(platform::RegistryRoot::kCurrentUser, R"(Software\T)");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_value("", reg_sz_value("default")));
  ASSERT_TRUE(key->set_value("n", reg_dword_value(7)));
  const auto root = platform::RegistryRoot::kCurrentUser;
  EXPECT_EQ(read_registry_text(root, R"(Software\T)", ""), "default");
  // The value exists but is a DWORD, which gives the same nullopt as a missing value or a missing
  // key.
  EXPECT_EQ(read_registry_text(root, R"(Software\T)", "n"), std::nullopt);
  EXPECT_EQ(read_registry_text(root, R"(Software\T)", "missing"), std::nullopt);
  EXPECT_EQ(read_registry_text(root, R"(Software\Missing)", ""), std::nullopt);
}

}  // namespace
}  // namespace vesk
