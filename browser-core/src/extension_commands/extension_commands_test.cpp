/*
 * Checks each request builder against its exact word list in one table of cases.
 */
#include "extension_commands/extension_commands.h"

#include <gtest/gtest.h>

namespace vesk::extension {
namespace {

using Words = std::vector<std::string>;

TEST(ExtensionCommands, RequestWords) {
  const Words files = {"a.txt", "dir/b.pdf"};
  // Each case pairs a builder's output with the expected words. The largest uint64_t timeout shows
  // that the full decimal value is written.
  const struct {
    Words got;
    Words want;
  } cases[] = {
      {state_export_args(), {"state", "export"}},
      {state_import_args("{\"a\":1}"), {"state", "import", "{\"a\":1}"}},
      {download_request_args("@e5", 60000), {"download", "@e5", "--timeout", "60000"}},
      {download_request_args("#save", 1), {"download", "#save", "--timeout", "1"}},
      {wait_download_request_args(18446744073709551615ull),
       {"wait", "--download", "--timeout", "18446744073709551615"}},
      {upload_request_args("#file", files), {"upload", "#file", "a.txt", "dir/b.pdf"}},
      {open_request_args("https://example.test/"), {"open", "https://example.test/"}},
  };
  // Vector equality checks the count and order of the words as well as each word.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vesk::extension
