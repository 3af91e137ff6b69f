#include "encoding/base64.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto back = base64_decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(*back, plain);
  }
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
  EXPECT_EQ(*base64_decode(base64_encode(bytes)), bytes);
}

TEST(Base64, StrictDecoderRejects) {
  const char* bad[] = {
      "Zg",        // length not a multiple of 4
      "Zg=",       // same
      "Zm9v\n",    // whitespace
      "Zm9-",      // URL-safe alphabet
      "Zg==Zg==",  // padding in the middle
      "Z===",      // three padding characters
      "=Zg=",      // padding first
      "Zh==",      // unused bits set
      "Zm9=",      // unused bits set
      "Zm=v",      // data after padding
      "Zm9v\xC3\xA9\xC3\xA9",
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text)) << text;
}

}  // namespace
}  // namespace vesk
