/*
 * Drives both transfer steps against a real table and a temporary folder. Transfers are sent as
 * two Base64 pieces; then responses built from their metadata run through the steps, and the
 * resulting JSON, files and table are checked.
 */
#include "transfer/transfer_steps.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Builds the object form of the metadata, with the true length and digest of the bytes.
nlohmann::json meta_json(const std::string& id, const std::string& bytes) {
  return {{"transferId", id},
          {"mimeType", "application/octet-stream"},
          {"byteLength", bytes.size()},
          {"sha256", platform::sha256_hex(bytes)}};
}

class TransferStepsTest : public testing::TempFolder {
 protected:

  // Sends the bytes as two pieces under `id`.
  void send(const std::string& id, const std::string& bytes) {
    // The halves may cut a four-character quantum, which is fine because take_transfer joins the
    // pieces before decoding.
    const std::string text = base64_encode(bytes);
    const size_t half = text.size() / 2;
    ASSERT_TRUE(accept_chunk(transfers.table, id, 0, 2, text.substr(0, half)));
    ASSERT_TRUE(accept_chunk(transfers.table, id, 1, 2, text.substr(half)));
  }
  // An unreadable file reads as "<missing>", so the comparison fails with a clear value.
  std::string read(const fs::path& path) { return platform::read_file(path).value_or("<missing>"); }
  std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

  // replace_large_result takes the whole locked pair, while materialize_screenshots takes only its
  // table.
  LockedTransfers transfers;
};

TEST_F(TransferStepsTest, LargeResultReplacesTheWholeResultOnlyAtTheTop) {
  const std::string payload = R"({"rows":[1,2,3],"note":"big"})";
  send("L", payload);
  nlohmann::json result = {{"largeResult", meta_json("L", payload)}, {"other", 1}};
  ASSERT_TRUE(replace_large_result(result, transfers));
  // The sibling "other" is gone; the result is exactly the parsed payload.
  EXPECT_EQ(result, nlohmann::json::parse(payload));

  // This key is nested, so it is never read, and "anything" is not even valid metadata.
  nlohmann::json nested = {{"inner", {{"largeResult", "anything"}}}};
  const nlohmann::json before = nested;
  ASSERT_TRUE(replace_large_result(nested, transfers));
  EXPECT_EQ(nested, before);
}

TEST_F(TransferStepsTest, LargeResultFailures) {
  send("bad", "not json {");
  nlohmann::json not_json = {{"largeResult", meta_json("bad", "not json {")}};
  auto r = replace_large_result(not_json, transfers);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "large result was not valid JSON");

  // The missing required fields fail the metadata read before any take.
  nlohmann::json bad_meta = {{"largeResult", {{"transferId", "x"}, {"byteLength", -1}}}};
  r = replace_large_result(bad_meta, transfers);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "invalid large result transfer metadata from extension");

  nlohmann::json missing = {{"largeResult", meta_json("never", "x")}};
  r = replace_large_result(missing, transfers);
  ASSERT_FALSE(r);
  // The take's own error passes through with no added context.
  EXPECT_EQ(r.error().to_string(), "missing screenshot transfer never");
}

TEST_F(TransferStepsTest, WritesEveryScreenshotInWalkOrderAndSetsItsText) {
  const fs::path first = dir_ / "a.png";
  const fs::path second = dir_ / "deeper" / "still" / "b.png";
  send("s1", "first-bytes");
  // The length argument keeps the embedded NUL among the 12 bytes.
  send("s2", std::string("second\0bytes", 12));
  // The second object uses the four-element array form of the metadata, a path under folders not
  // yet made and an old "text" that must be overwritten.
  nlohmann::json result = nlohmann::json::array(
      {{{"screenshot", meta_json("s1", "first-bytes")}, {"screenshotPath", utf8(first)}},
       {{"screenshot", nlohmann::json::array({"s2", "image/png", 12,
                                              platform::sha256_hex(std::string("second\0bytes", 12))})},
        {"screenshotPath", utf8(second)},
        {"text", "old"}}});
  auto r = materialize_screenshots(result, transfers.table);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(read(first), "first-bytes");
  EXPECT_EQ(read(second), std::string("second\0bytes", 12));
  EXPECT_EQ(result[0]["text"], "Screenshot written to " + utf8(first));
  EXPECT_EQ(result[1]["text"], "Screenshot written to " + utf8(second));
  EXPECT_TRUE(result[1].contains("screenshot"));
  // Both takes consumed their transfers.
  EXPECT_TRUE(transfers.table.entries.empty());
}

TEST_F(TransferStepsTest, ScreenshotFailures) {
  send("s", "bytes");
  nlohmann::json no_path = {{"screenshot", meta_json("s", "bytes")}};
  auto r = materialize_screenshots(no_path, transfers.table);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "extension response omitted screenshotPath");
  EXPECT_TRUE(transfers.table.entries.empty());  // consumed before the path test

  // A null metadata value inside a nested object fails the read.
  nlohmann::json null_meta = {{"page", {{"screenshot", nullptr}}}};
  r = materialize_screenshots(null_meta, transfers.table);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "invalid screenshot transfer metadata from extension");

  // A file where a folder must go: the operating system's error, without context.
  platform::write_file(dir_ / "file", "x").value();
  send("t", "bytes");
  nlohmann::json blocked = {{"screenshot", meta_json("t", "bytes")},
                            {"screenshotPath", utf8(dir_ / "file" / "shot.png")}};
  r = materialize_screenshots(blocked, transfers.table);
  ASSERT_FALSE(r);
  // The chain's single link and the "(os error " marker show that the platform's error is returned
  // as is.
  EXPECT_EQ(r.error().chain().size(), 1u);
  EXPECT_NE(r.error().to_string().find("(os error "), std::string::npos) << r.error().to_string();
}

}  // namespace
}  // namespace vesk
