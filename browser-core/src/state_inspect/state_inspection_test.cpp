/*
 * Checks the inspection result against a fixture whose cookie and localStorage entries hold marker
 * strings in their names and values. The tests compare the exact text lines and the exact JSON
 * object, and check that no marker shows up in the output. A receipt is then added to both a
 * JSON-mode result and a text-mode result.
 */
#include "state_inspect/state_inspection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace vesk {
namespace {

using nlohmann::json;

// Gives one cookie and two localStorage keys, so the counts come out as 1, 2 and 0. with_session
// also sets profile and session, which adds the Profile: and Session: lines.
LoadedStateFile loaded_file(bool with_session) {
  LoadedStateFile loaded;
  loaded.file.createdAt = 1700000000123;
  loaded.file.source = {"https://a.example/p", "https://a.example", std::nullopt, std::nullopt};
  if (with_session) {
    loaded.file.source.sessionId = "s-1";
    loaded.file.source.profileName = "Work";
  }
  loaded.file.cookies = {json{{"name", "sid"}, {"value", "cookie-secret"}}};
  loaded.file.localStorage = {{"token-key", "storage-secret"}, {"b", "2"}};
  loaded.counts = state_file_counts(loaded.file);
  loaded.bytes = 321;
  return loaded;
}

TEST(StateInspection, TextShowsMetadataAndCountsOnly) {
  const json bare = state_inspection_result(loaded_file(false), "s.json", true);
  EXPECT_EQ(bare["text"],
            "State file: s.json\n"
            "Schema: 1 active-origin-state\n"
            "Created: 1700000000123\n"
            "Origin: https://a.example\n"
            "URL: https://a.example/p\n"
            "Size: 321 bytes\n"
            "Counts: 1 cookie(s), 2 localStorage key(s), 0 sessionStorage key(s)\n"
            "Values: not shown by metadata-only inspect");
  EXPECT_EQ(bare["source"], (json{{"displayUrl", "https://a.example/p"}, {"origin", "https://a.example"}}));

  const json full = state_inspection_result(loaded_file(true), ".vesk-state/s.json", true);
  const std::string text = full["text"];
  EXPECT_NE(text.find("\nURL: https://a.example/p\nProfile: Work\nSession: s-1\nSize: "),
            std::string::npos) << text;
  // Each marker comes only from a cookie name or value or a storage key or value. Finding none in
  // the whole dump shows that neither reaches the result.
  for (const char* secret : {"secret", "token-key", "sid"}) {
    EXPECT_EQ(full.dump().find(secret), std::string::npos) << secret;
  }
}

TEST(StateInspection, JsonResultHasNoTextAndTheReceiptWhenRecorded) {
  json result = state_inspection_result(loaded_file(true), "s.json", false);
  EXPECT_EQ(result, (json{{"path", "s.json"},
                          {"schemaVersion", 1},
                          {"kind", "active-origin-state"},
                          {"createdAt", 1700000000123},
                          {"source",
                           {{"origin", "https://a.example"},
                            {"displayUrl", "https://a.example/p"},
                            {"profileName", "Work"},
                            {"sessionId", "s-1"}}},
                          {"counts", {{"cookies", 1}, {"localStorageKeys", 2}, {"sessionStorageKeys", 0}}},
                          {"bytes", 321}}));

  RecordedReceipt recorded;
  recorded.receipt.expiresAt = 86400005;
  recorded.path = platform::path_from_utf8("r.json");
  add_inspection_receipt(result, recorded);
  EXPECT_EQ(result["receipt"], (json{{"expiresAt", 86400005}, {"path", "r.json"}, {"recorded", true}}));
  // A JSON-mode result has no text, and adding the receipt must not create one.
  EXPECT_FALSE(result.contains("text"));

  json text_mode = state_inspection_result(loaded_file(false), "s.json", true);
  add_inspection_receipt(text_mode, recorded);
  // The receipt line is appended after the Values line, with expiresAt printed as a plain integer.
  EXPECT_TRUE(text_mode["text"].get<std::string>().ends_with(
      "\nValues: not shown by metadata-only inspect\nReceipt: recorded at r.json until 86400005"));
}

}  // namespace
}  // namespace vesk
