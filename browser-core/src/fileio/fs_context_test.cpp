/*
 * Tests the context adders on a made-up failure and on a real failed write. The checks are that
 * the outermost message names the operation and path over the unchanged cause, that the OS code
 * survives, and that a success passes through untouched.
 */
#include "fileio/fs_context.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(FsContext, FailureGetsOutermostMessageOverTheCause) {
  using Adder = Result<int> (*)(Result<int>, const std::filesystem::path&);
  const std::filesystem::path path = platform::path_from_utf8("dir/c_0123abcd.json");
  // A folder to create is named as the user typed it; Windows shows the others its own way.
  const std::string shown = platform::path_to_utf8(path);
  // Each adder is paired with its expected outermost message; only the create message keeps the
  // path's "/" as written, while the others use path_to_utf8's native form.
  const std::pair<Adder, std::string> cases[] = {
      {add_write_context<int>, "failed to write " + shown},
      {add_read_dir_context<int>, "failed to read " + shown},
      {add_create_context<int>, "failed to create dir/c_0123abcd.json"},
      {publish_error_context<int>, "failed to publish " + shown},
  };
  for (const auto& [adder, text] : cases) {
    // The whole chain prints as "outer: cause", and the cause's OS code 5 is still reachable
    // through the wrapped error.
    auto failed = adder(fail(Error("Access is denied. (os error 5)", 5)), path);
    EXPECT_EQ(failed.error().to_string(), text + ": Access is denied. (os error 5)");
    EXPECT_EQ(failed.error().os_code(), 5u);
    // A success goes through each adder with its value unchanged.
    EXPECT_EQ(adder(7, path), 7);
  }
}

TEST(FsContext, RealWriteFailureNamesThePath) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "vesk-h3-missing-dir" / "c_0123abcd.json.tmp";
  // The folder does not exist, so the write fails with the system's own error, which must contain
  // "(os error ".
  auto raw = platform::write_file(path, "{}");
  ASSERT_FALSE(raw);
  const std::string cause = raw.error().to_string();
  auto wrapped = add_write_context(std::move(raw), path);
  EXPECT_EQ(wrapped.error().to_string(),
            "failed to write " + platform::path_to_utf8(path) + ": " + cause);
  EXPECT_NE(cause.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace vesk
