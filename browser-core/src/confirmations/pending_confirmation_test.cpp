/*
 * Tests for the record format and its file functions. `sample` builds a minimal valid record in
 * memory, and `record_text` builds the matching file text with one key swapped out or dropped. The
 * format tests check exact written text, round trips, the reader's accepted and refused inputs,
 * and the order of the validation checks. The `PendingFiles` fixture works in a temporary home and
 * covers saving, loading, expiry, one-time consumption and pruning on real files.
 */
#include "confirmations/pending_confirmation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The defaults give createdAt 1000 and expiresAt 61000. Those are the values `record_text` writes,
// so the two describe the same record.
PendingConfirmation sample(std::string id = "c_0a1b2c3d", uint64_t expires_at = 61000) {
  PendingConfirmation record;
  record.id = std::move(id);
  record.created_at = expires_at - 60000;
  record.expires_at = expires_at;
  record.category = "click";
  record.command_root = "click";
  record.args = {"click", "#go"};
  return record;
}

// A record text with one key's JSON replaced (or removed when `value` is empty).
std::string record_text(const std::string& key = "", const std::string& value = "") {
  // These are the nine required keys in file order. A replacement value may carry extra
  // `,"key":value` text, which several tests use to append or duplicate members.
  const std::pair<std::string, std::string> fields[] = {
      {"schemaVersion", "1"},          {"kind", "\"action-confirmation\""},
      {"id", "\"c_0a1b2c3d\""},        {"createdAt", "1000"},
      {"expiresAt", "61000"},          {"category", "\"click\""},
      {"commandRoot", "\"click\""},    {"target", "{\"kind\":\"default\"}"},
      {"args", "[\"click\",\"#go\"]"},
  };
  std::string out = "{";
  for (const auto& [k, v] : fields) {
    const std::string& text = k == key ? value : v;
    // An empty replacement drops the key entirely.
    if (text.empty()) continue;
    // A comma goes before every member except the first, while `out` is still just "{".
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + text;
  }
  return out + "}";
}

class PendingFiles : public testing::TempHome {
 protected:
  // This is the folder that `save_pending_confirmation` writes to under the fixture's data
  // directory.
  fs::path dir() const { return data() / "confirmations"; }
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(dir());
    // `put` writes raw text without the record writer, so malformed, invalid and oddly named files
    // can be planted.
    ASSERT_TRUE(platform::write_file(dir() / name, text));
  }
};

TEST(PendingConfirmationFormat, WrittenTextHasDeclaredOrderAndNoFinalNewline) {
  PendingConfirmation record = sample();
  // The domain and action policies stay absent and the approved id is left out, so those keys must
  // not appear in the output. The metadata keys are given out of order so that sorting is visible.
  record.target = PendingConfirmationTarget::session_name("work");
  record.confirmation_policy = ConfirmationPolicyRequestContext{true, {"click"}, std::nullopt};
  record.metadata = nlohmann::json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}};
  auto text = write_pending_confirmation(record);
  ASSERT_TRUE(text);
  // The expected text ends at "}", with no final newline.
  EXPECT_EQ(*text, R"({
  "schemaVersion": 1,
  "kind": "action-confirmation",
  "id": "c_0a1b2c3d",
  "createdAt": 1000,
  "expiresAt": 61000,
  "category": "click",
  "commandRoot": "click",
  "target": {
    "kind": "sessionName",
    "value": "work"
  },
  "args": [
    "click",
    "#go"
  ],
  "confirmationPolicy": {
    "enabled": true,
    "categories": [
      "click"
    ]
  },
  "metadata": {
    "alpha": {
      "a": 1,
      "b": 2
    },
    "zeta": 1
  }
})");
  // The written text must read back to an equal record.
  auto back = read_pending_confirmation(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, record);
}

TEST(PendingConfirmationFormat, EveryPolicyContextIsWrittenInItsPlace) {
  PendingConfirmation record = sample();
  record.target = PendingConfirmationTarget::session_id("0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f");
  record.domain_policy = DomainPolicyRequestContext{true, {"example.com", "*.example.org"}};
  record.action_policy = ActionPolicyRequestContext{true, "deny", {"click"}, {"eval"}};
  record.confirmation_policy = ConfirmationPolicyRequestContext{true, {"click"}, "c_0a1b2c3d"};
  auto text = write_pending_confirmation(record);
  ASSERT_TRUE(text);
  // Reparsing and dumping compactly compares key order without depending on the indentation.
  const nlohmann::ordered_json written = nlohmann::ordered_json::parse(*text);
  EXPECT_EQ(written.dump(),
            R"({"schemaVersion":1,"kind":"action-confirmation","id":"c_0a1b2c3d","createdAt":1000,)"
            R"("expiresAt":61000,"category":"click","commandRoot":"click",)"
            R"("target":{"kind":"sessionId","value":"0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f"},)"
            R"("args":["click","#go"],)"
            R"("domainPolicy":{"enabled":true,"patterns":["example.com","*.example.org"]},)"
            R"("actionPolicy":{"enabled":true,"default":"deny","allow":["click"],"deny":["eval"]},)"
            R"("confirmationPolicy":{"enabled":true,"categories":["click"],)"
            R"("approvedConfirmationId":"c_0a1b2c3d"}})");
  auto back = read_pending_confirmation(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, record);
}

// The init scripts of a held page load come last, so records without them read as before.
TEST(PendingConfirmationFormat, HeldInitScriptsComeLast) {
  PendingConfirmation record = sample();
  record.metadata = nlohmann::json{{"a", 1}};
  record.init_scripts = std::vector<HeldInitScript>{{"/w/y.js", "ab12"}};
  auto text = write_pending_confirmation(record);
  ASSERT_TRUE(text);
  const std::string written = nlohmann::ordered_json::parse(*text).dump();
  EXPECT_TRUE(written.ends_with(
      R"("metadata":{"a":1},"initScripts":[{"path":"/w/y.js","sha256":"ab12"}]})"))
      << written;
  auto back = read_pending_confirmation(*text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, record);

  // A record without initScripts reads with none at all, rather than an empty list.
  EXPECT_FALSE(read_pending_confirmation(record_text())->init_scripts);
  // The args replacement also appends an initScripts entry that has no digest.
  auto bad = read_pending_confirmation(
      record_text("args", R"(["click"],"initScripts":[{"path":"/w/y.js"}])"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().to_string().find("missing field `sha256`"), std::string::npos)
      << bad.error().to_string();
}

TEST(PendingConfirmationFormat, ReaderAcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // The nine required values, followed by null for each of the three policy contexts; metadata and
  // initScripts are left off.
  const std::string array12 =
      R"([1,"action-confirmation","c_0a1b2c3d",1,2,"click","click",{"kind":"default"},["click"],null,null,null])";
  const Case cases[] = {
      {record_text(), ""},
      {array12, ""},
      {array12.substr(0, array12.size() - 6) + "]",
       "invalid length 11, expected struct PendingConfirmation with 14 elements"},
      {"\"x\"", "expected struct PendingConfirmation"},
      {record_text("kind", ""), "missing field `kind`"},
      {record_text("args", "[\"click\"],\"args\":[\"x\"]"), "duplicate field `args`"},
      {record_text("args", "[\"click\"],\"extra\":1,\"extra\":2"), ""},
      {record_text("schemaVersion", "256"), "u8"},
      {record_text("createdAt", "-1"), "u64"},
      {record_text("createdAt", "1.5"), "u64"},
      {record_text("args", "[\"click\"],\"metadata\":null,\"domainPolicy\":null"), ""},
      {record_text("target", R"({"extra":1,"kind":"default","value":3})"), ""},
      {record_text("target", R"({"kind":"sessionName"})"), "missing field `value`"},
      {record_text("target", R"({"kind":"sessionId","kind":"sessionId","value":"a"})"),
       "duplicate field `kind`"},
      {record_text("target", R"({"value":"a"})"), "missing field `kind`"},
      {record_text("target", R"({"kind":"other"})"),
       "unknown variant `other`, expected one of `default`, `sessionId`, `sessionName`"},
      {record_text("target", R"({"kind":7})"), "expected variant identifier"},
      {record_text("target", R"(["sessionId"])"),
       "invalid length 0, expected struct variant PendingConfirmationTarget::SessionId with 1 "
       "element"},
      {record_text("target", R"(["sessionName","work"])"), ""},
      {record_text("target", "\"default\""),
       "expected internally tagged enum PendingConfirmationTarget"},
  };
  for (const Case& c : cases) {
    auto record = read_pending_confirmation(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(record) << c.text << ": " << record.error().to_string();
    } else {
      ASSERT_FALSE(record) << c.text;
      EXPECT_NE(record.error().to_string().find(c.error), std::string::npos)
          << c.text << ": " << record.error().to_string();
    }
  }
  auto named = read_pending_confirmation(record_text("target", R"(["sessionName","work"])"));
  // The array form gives the same target as the object form.
  EXPECT_EQ(named->target, PendingConfirmationTarget::session_name("work"));
  // A null metadata position reads as no metadata.
  EXPECT_FALSE(read_pending_confirmation(array12)->metadata);
}

TEST(PendingConfirmationFormat, ValidationChecksInOrder) {
  struct Case {
    void (*change)(PendingConfirmation&);
    const char* error;
  };
  const Case cases[] = {
      {[](PendingConfirmation& r) {
         // Two fields are broken here, but only the first check's message is expected.
         r.schema_version = 2;
         r.kind.clear();
       },
       "invalid_args: unsupported confirmation record schema"},
      {[](PendingConfirmation& r) { r.kind = "Action-confirmation"; },
       "invalid_args: unsupported confirmation record kind"},
      {[](PendingConfirmation& r) { r.id = "c_0a1b2c3"; },
       "invalid_args: invalid confirmation id in record"},
      {[](PendingConfirmation& r) { r.category[0] = 'C'; },  // "Click"
       "invalid_args: invalid confirmation category in record"},
      {[](PendingConfirmation& r) { r.args.clear(); },
       "invalid_args: confirmation record is missing command metadata"},
      {[](PendingConfirmation& r) { r.command_root.clear(); },
       "invalid_args: confirmation record is missing command metadata"},
  };
  EXPECT_TRUE(validate_pending_confirmation(sample()));
  for (const Case& c : cases) {
    PendingConfirmation record = sample();
    c.change(record);
    auto valid = validate_pending_confirmation(record);
    ASSERT_FALSE(valid) << c.error;
    EXPECT_EQ(valid.error().to_string(), c.error);
  }
}

TEST_F(PendingFiles, SaveCreatesTheFolderAndPublishesUnderTheLowerCaseId) {
  // An upper-case id is saved under its lower-case name. The count of 1 shows that no temporary
  // file was left behind.
  ASSERT_TRUE(save_pending_confirmation(sample("c_0A1B2C3D")));
  EXPECT_TRUE(fs::exists(dir() / "c_0a1b2c3d.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
  // Either case of the id finds it.
  EXPECT_TRUE(load_pending_confirmation(dir(), "c_0a1b2c3d", 0));
  EXPECT_TRUE(load_pending_confirmation(dir(), "c_0A1B2C3D", 0));

  // Without the folder, an invalid id still recreates it but writes nothing into it.
  fs::remove_all(dir());
  auto bad = save_pending_confirmation(sample("c_zzzzzzzz"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid_args: invalid confirmation id `c_zzzzzzzz`");
  EXPECT_TRUE(fs::is_directory(dir()));
  EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(PendingFiles, LoadErrorsAndExpiry) {
  // An id shaped like a path is refused as an id, before any file is touched.
  auto invalid = load_pending_confirmation(dir(), "c_../x.js", 0);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().to_string(), "invalid_args: invalid confirmation id `c_../x.js`");

  auto missing = load_pending_confirmation(dir(), "c_00000000", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain().front(),
            "confirmation_not_found: no pending confirmation `c_00000000`");
  // The not-found message sits over the system's own reason.
  EXPECT_EQ(missing.error().chain().size(), 2u);  // the system's reason below

  put("c_11111111.json", "{");
  auto malformed = load_pending_confirmation(dir(), "c_11111111", 0);
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().outermost(),
            "invalid_args: pending confirmation record is malformed");
  // A malformed record is refused but left in place.
  EXPECT_TRUE(fs::exists(dir() / "c_11111111.json"));

  put("c_22222222.json", record_text("args", "[]"));
  auto invalid_record = load_pending_confirmation(dir(), "c_22222222", 0);
  ASSERT_FALSE(invalid_record);
  EXPECT_EQ(invalid_record.error().to_string(),
            "invalid_args: confirmation record is missing command metadata");
  EXPECT_TRUE(fs::exists(dir() / "c_22222222.json"));

  // Usable while now < expiresAt; the record's own id need not match the file name.
  put("c_33333333.json", record_text());
  // The load succeeds while now is one below expiresAt. The load at exactly expiresAt fails and
  // deletes the file.
  auto live = load_pending_confirmation(dir(), "c_33333333", 60999);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->id, "c_0a1b2c3d");
  auto expired = load_pending_confirmation(dir(), "c_33333333", 61000);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().to_string(),
            "ConfirmationExpired: pending confirmation `c_33333333` expired before approval");
  EXPECT_FALSE(fs::exists(dir() / "c_33333333.json"));
}

TEST_F(PendingFiles, ConsumeHandsTheRecordOutOnce) {
  ASSERT_TRUE(save_pending_confirmation(sample()));
  // Consuming at 1000 returns the saved record unchanged. The second consume finds no file.
  auto first = consume_pending_confirmation("c_0a1b2c3d", 1000);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, sample());
  EXPECT_FALSE(fs::exists(dir() / "c_0a1b2c3d.json"));
  auto second = consume_pending_confirmation("c_0a1b2c3d", 1000);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().outermost(),
            "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");

  // Prune and consume at one clock reading turn expiry into "not found".
  ASSERT_TRUE(save_pending_confirmation(sample()));
  // Pruning at 61000 deletes the record, since it expires at 61000, so the consume that follows
  // reports "not found" instead of an expiry.
  ASSERT_TRUE(prune_pending_confirmations(61000));
  auto gone = consume_pending_confirmation("c_0a1b2c3d", 61000);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().outermost(),
            "confirmation_not_found: no pending confirmation `c_0a1b2c3d`");
}

TEST_F(PendingFiles, PruneRemovesOnlyExpiredOrUnreadableRecords) {
  // With nothing saved yet, there is nothing to prune.
  auto none = prune_pending_confirmations(0);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);

  ASSERT_TRUE(save_pending_confirmation(sample("c_00000001", 5000)));  // expired
  ASSERT_TRUE(save_pending_confirmation(sample("c_00000002", 5001)));  // live
  put("c_00000003.json", "not json");                                  // unreadable
  put("c_00000004.json", record_text("schemaVersion", "2"));           // invalid, not expired
  put("c_00000005.json", record_text("schemaVersion", "256"));         // malformed
  put("c_00000006.JSON", "not json");                                  // other extension
  put("c_00000007.json.tmp", "not json");                              // leftover temporaries
  put(".0123456789abcdef.tmp", "not json");
  // A folder named like a record fails to read, so its removal is attempted; that removal fails,
  // so it is not counted.
  fs::create_directories(dir() / "c_00000008.json");                   // cannot be read or removed

  // At 5000, the removed files are 00000001 (expired exactly at 5000), 00000003 (unparsable) and
  // 00000005 (out of range). 00000002 expires at 5001 and 00000004 parses with expiry 61000, so
  // both stay.
  auto removed = prune_pending_confirmations(5000);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 3u);
  for (const char* name : {"c_00000002.json", "c_00000004.json", "c_00000006.JSON",
                           "c_00000007.json.tmp", ".0123456789abcdef.tmp", "c_00000008.json"}) {
    EXPECT_TRUE(fs::exists(dir() / name)) << name;
  }
  for (const char* name : {"c_00000001.json", "c_00000003.json", "c_00000005.json"}) {
    EXPECT_FALSE(fs::exists(dir() / name)) << name;
  }
  // The invalid record stays until it expires.
  EXPECT_EQ(*prune_pending_confirmations(61000), 2u);
  EXPECT_FALSE(fs::exists(dir() / "c_00000004.json"));
}

}  // namespace
}  // namespace vesk
