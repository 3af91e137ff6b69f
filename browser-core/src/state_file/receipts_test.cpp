/*
 * Tests the receipt cycle against a small state file written into a temporary home. The cases
 * cover the exact file text, replacement and withdrawal, the TTL edge and sweeping, tampered or
 * malformed receipt files, and errors from the data directory and the receipts folder. The fixture
 * opens the state file once in SetUp. check() turns each outcome of check_inspection_receipt into
 * one string: "ok", plus any recorded tool version, or else the error's text. receipt_file()
 * derives where that state file's receipt must live.
 */
#include "state_file/receipts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A fixed inspection time in milliseconds; the tests add offsets to it instead of reading a clock.
constexpr uint64_t T = 1700000000000;

// The URL carries a query and a fragment so that the receipt's displayUrl shows them cut off; this
// text's length is what the receipt's bytes field must record.
const std::string kReceiptState =
    R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":7,)"
    R"("source":{"url":"https://a.example/p?q#f","origin":"https://a.example"}})";

class Receipts : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The file is written before it is opened, so loaded_ carries its canonical path, digest and
    // size.
    ASSERT_TRUE(platform::write_file(local_app_data() / "s.json", kReceiptState));
    loaded_ = open_state_file(local_app_data() / "s.json", "s.json").value();
  }
  std::string check(uint64_t now, std::string_view version = TOOL_VERSION) {
    auto r = check_inspection_receipt(loaded_, now, version);
    if (!r) return r.error().to_string();
    return r->recorded_tool_version ? "ok, recorded " + *r->recorded_tool_version : "ok";
  }
  fs::path receipt_file() { return receipt_path(loaded_.canonicalPath, loaded_.sha256).value(); }
  LoadedStateFile loaded_;
};

// These copies of the library's error texts are kept literal, so any change of wording makes these
// tests fail.
const std::string kNoFresh =
    "invalid_args: state file has no fresh inspection receipt; run `state inspect --record <path>` "
    "before `state load --require-inspected`";
const std::string kInvalid =
    "invalid_args: state inspection receipt is invalid; rerun `state inspect --record <path>`";
const std::string kStale =
    "invalid_args: state inspection receipt is stale; rerun `state inspect --record <path>`";
const std::string kChanged =
    "invalid_args: state file changed since inspection; rerun `state inspect --record <path>`";

// The first expectation pins the key derivation to a fixed digest of "a", a line feed and "b"; the
// second places the receipt in the data folder's state-receipts subfolder.
TEST_F(Receipts, KeyIsTheDigestOfPathLineFeedAndContentDigest) {
  EXPECT_EQ(receipt_key("a", "b"), "7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78");
  EXPECT_EQ(receipt_file(),
            data() / "state-receipts" / (receipt_key(loaded_.canonicalPath, loaded_.sha256) + ".json"));
}

TEST_F(Receipts, RecordWritesThePrettyReceiptAndTheCheckAcceptsIt) {
  // With no folder yet the read fails, and the error is kNoFresh followed by the system's reason,
  // so only its prefix is compared.
  EXPECT_EQ(check(T).substr(0, kNoFresh.size() + 2), kNoFresh + ": ");  // no folder yet
  auto recorded = record_inspection_receipt(loaded_, T, TOOL_VERSION);
  ASSERT_TRUE(recorded) << recorded.error().to_string();
  EXPECT_EQ(recorded->path, receipt_file());
  // The expected text shows the pretty format: two-space indent and one field per line in
  // kReceiptFields order, with expiresAt = T + 86400000 and displayUrl without query or fragment.
  EXPECT_EQ(platform::read_file(recorded->path).value(),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"tool\": \"vesk-browser\",\n"
            "  \"kind\": \"state-inspection-receipt\",\n"
            "  \"inspectedAt\": 1700000000000,\n"
            "  \"expiresAt\": 1700086400000,\n"
            "  \"canonicalPath\": \"" + loaded_.canonicalPath + "\",\n"
            "  \"stateFileSha256\": \"" + loaded_.sha256 + "\",\n"
            "  \"bytes\": " + std::to_string(kReceiptState.size()) + ",\n"
            "  \"stateSchemaVersion\": 1,\n"
            "  \"stateKind\": \"active-origin-state\",\n"
            "  \"origin\": \"https://a.example\",\n"
            "  \"displayUrl\": \"https://a.example/p\",\n"
            "  \"toolVersion\": \"0.2.0\"\n"
            "}");
  // Exactly one entry means the atomic publish left no temporary file behind.
  EXPECT_EQ(platform::list_dir(recorded->path.parent_path()).value().entries.size(), 1u);
  EXPECT_EQ(check(T + 5), "ok");
  // A different caller version still passes, and the version the receipt was recorded with is
  // reported.
  EXPECT_EQ(check(T + 5, "0.3.0"), "ok, recorded 0.2.0");

  // Recording again replaces the receipt.
  ASSERT_TRUE(record_inspection_receipt(loaded_, T + 1000, TOOL_VERSION));
  // The same path and digest give the same key, so the second recording overwrites the file in
  // place and the folder still holds one entry.
  EXPECT_EQ(parse_inspection_receipt(platform::read_file(receipt_file()).value())->inspectedAt, T + 1000);
  EXPECT_EQ(platform::list_dir(data() / "state-receipts")->entries.size(), 1u);
}

TEST_F(Receipts, AWithdrawnRecordingLeavesTheReceiptThatWasInForceBeforeIt) {
  // None before: the withdrawn receipt is gone.
  auto first = record_inspection_receipt(loaded_, T, TOOL_VERSION);
  ASSERT_TRUE(first) << first.error().to_string();
  // With no earlier receipt nothing is kept, so the withdrawal removes the file.
  EXPECT_EQ(first->replaced, std::nullopt);
  ASSERT_TRUE(withdraw_inspection_receipt(*first));
  EXPECT_FALSE(platform::file_info(receipt_file()));

  // One before: its bytes are back, and it still admits the file.
  ASSERT_TRUE(record_inspection_receipt(loaded_, T, TOOL_VERSION));
  const std::string before = platform::read_file(receipt_file()).value();
  auto again = record_inspection_receipt(loaded_, T + 1000, TOOL_VERSION);
  ASSERT_TRUE(again) << again.error().to_string();
  // The replaced bytes are exactly the first receipt's text, which the withdrawal then publishes
  // back.
  EXPECT_EQ(again->replaced, before);
  ASSERT_TRUE(withdraw_inspection_receipt(*again));
  EXPECT_EQ(platform::read_file(receipt_file()).value(), before);
  // The restored receipt from time T is still fresh at T + 2000, so it admits the file again.
  EXPECT_EQ(check(T + 2000), "ok");
  EXPECT_EQ(platform::list_dir(data() / "state-receipts")->entries.size(), 1u);  // no temporary
}

TEST_F(Receipts, FreshUntilTheTtlEdgeThenSweptAway) {
  ASSERT_TRUE(record_inspection_receipt(loaded_, T, TOOL_VERSION));
  // T + TTL - 1 is the last millisecond in force; at T + TTL, expiresAt equals now and the receipt
  // is stale.
  EXPECT_EQ(check(T + RECEIPT_TTL_MS - 1), "ok");
  EXPECT_EQ(check(T + RECEIPT_TTL_MS), kStale);
  // The sweep uses the same edge: one millisecond before expiry the file stays, and at expiry it
  // goes, after which the check finds no receipt at all.
  ASSERT_TRUE(sweep_expired_receipts(T + RECEIPT_TTL_MS - 1));
  EXPECT_TRUE(platform::file_info(receipt_file()));
  ASSERT_TRUE(sweep_expired_receipts(T + RECEIPT_TTL_MS));
  EXPECT_FALSE(platform::file_info(receipt_file()));
  EXPECT_EQ(check(T + RECEIPT_TTL_MS).substr(0, kNoFresh.size()), kNoFresh);

  // Near the top of the range the expiry saturates at UINT64_MAX instead of wrapping round to a
  // small number.
  const uint64_t late = UINT64_MAX - 10;
  EXPECT_EQ(new_inspection_receipt(loaded_, late, TOOL_VERSION).expiresAt, UINT64_MAX);
  EXPECT_EQ(new_inspection_receipt(loaded_, UINT64_MAX - RECEIPT_TTL_MS, TOOL_VERSION).expiresAt, UINT64_MAX);
}

TEST_F(Receipts, ChangedOrMovedFileHasNoReceipt) {
  ASSERT_TRUE(record_inspection_receipt(loaded_, T, TOOL_VERSION));
  // Replacing the closing brace with a space and a brace keeps the JSON valid but changes the
  // bytes, and so the digest.
  std::string changed = kReceiptState;
  changed.back() = ' ';
  changed += '}';
  ASSERT_TRUE(platform::write_file(local_app_data() / "s.json", changed));
  auto edited = open_state_file(local_app_data() / "s.json", "s.json").value();
  // A new digest gives a new key, so the check fails at the read and not at the comparison.
  EXPECT_EQ(check_inspection_receipt(edited, T, TOOL_VERSION).error().chain().front(), kNoFresh);

  // A moved file keeps its bytes, but its canonical path changes, and with it the key.
  ASSERT_TRUE(platform::rename_replace(local_app_data() / "s.json", local_app_data() / "moved.json"));
  auto moved = open_state_file(local_app_data() / "moved.json", "moved.json").value();
  EXPECT_EQ(check_inspection_receipt(moved, T, TOOL_VERSION).error().chain().front(), kNoFresh);
}

TEST_F(Receipts, TamperedReceiptsAreInvalidOrChanged) {
  auto good = new_inspection_receipt(loaded_, T, TOOL_VERSION);
  const std::string good_text = inspection_receipt_pretty_json(good);
  // Only the first occurrence is replaced, so each case edits one spot of the good text.
  auto replace = [&](std::string from, std::string to) {
    std::string text = good_text;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Erases from the comma before the key up to the end of the key's line, leaving valid JSON
  // without that field.
  auto without_line = [&](std::string key) {
    std::string text = good_text;
    const size_t at = text.find(",\n  \"" + key + "\"");
    return text.erase(at, text.find('\n', at + 2) - at);
  };
  struct Case {
    std::string what;
    std::string text;
    std::string expected;
  };
  // Each case is written over the receipt file and checked at T. An extra key is passed over,
  // while identity edits make the receipt invalid and edits to the file's description report a
  // changed file. Reader errors keep their line and column, and non-UTF-8 text falls under
  // kNoFresh because the read itself fails. The array form passes with inspectedAt 0 and the
  // largest expiry, since inspectedAt is never compared.
  const Case cases[] = {
      {"as recorded", good_text, "ok"},
      {"extra key", replace("\"tool\"", "\"note\": [1, {}],\n  \"tool\""), "ok"},
      {"kind edited", replace("state-inspection-receipt", "state-inspection"), kInvalid},
      {"tool edited", replace("\"vesk-browser\"", "\"other\""), kInvalid},
      {"schema 2", replace("\"schemaVersion\": 1", "\"schemaVersion\": 2"), kInvalid},
      {"origin edited", replace("https://a.example\"", "https://b.example\""), kChanged},
      {"bytes edited", replace("\"bytes\": ", "\"bytes\": 1"), kChanged},
      {"state schema edited", replace("\"stateSchemaVersion\": 1", "\"stateSchemaVersion\": 0"), kChanged},
      {"display url edited", replace("a.example/p\"", "a.example/p?q\""), kChanged},
      {"tool version missing", without_line("toolVersion"),
       kInvalid + ": missing field `toolVersion` at line 14 column 1"},
      {"float expiry", replace("1700086400000", "1700086400000.0"),
       kInvalid + ": invalid type: floating point `1700086400000.0`, expected u64 at line 6 column 30"},
      {"duplicate", replace("\"tool\"", "\"kind\": \"x\",\n  \"tool\""),
       kInvalid + ": duplicate field `kind` at line 5 column 8"},
      {"byte-order mark", "\xEF\xBB\xBF" + good_text, kInvalid + ": expected value at line 1 column 1"},
      {"truncated", good_text.substr(0, 100), kInvalid + ": EOF while parsing a string at line 5 column 12"},
      {"not UTF-8", "\xff" + good_text, kNoFresh + ": invalid utf-8 sequence of 1 bytes from index 0"},
      {"array form",
       "[1,\"vesk-browser\",\"state-inspection-receipt\",0,18446744073709551615,\"" + good.canonicalPath +
           "\",\"" + good.stateFileSha256 + "\"," + std::to_string(good.bytes) +
           ",1,\"active-origin-state\",\"https://a.example\",\"https://a.example/p\",\"x\"]",
       "ok, recorded x"},
      {"deep", std::string(500, '['), kInvalid + ": recursion limit exceeded at line 1 column 128"},
  };
  // The folder must exist before a receipt file can be written into it; nothing is recorded, so
  // each case's text alone decides the outcome.
  ASSERT_TRUE(platform::create_dirs(receipts_dir().value()));
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::write_file(receipt_file(), c.text));
    EXPECT_EQ(check(T), c.expected) << c.what;
  }
}

TEST_F(Receipts, SweepDeletesOnlyExpiredReadableJsonReceipts) {
  // A sweep succeeds when the folder does not exist.
  EXPECT_TRUE(sweep_expired_receipts(T));  // no folder yet
  const fs::path dir = receipts_dir().value();
  // A directory named like a receipt cannot be read as one, so it is left.
  ASSERT_TRUE(platform::create_dirs(dir / "sub.json"));
  // The first receipt expires exactly at T and the second one millisecond later, so only the first
  // is due at T.
  auto expired = inspection_receipt_pretty_json(new_inspection_receipt(loaded_, T - RECEIPT_TTL_MS, "v"));
  auto fresh = inspection_receipt_pretty_json(new_inspection_receipt(loaded_, T - RECEIPT_TTL_MS + 1, "v"));
  // Dropping the toolVersion line and closing the object gives valid JSON that lacks a required
  // field.
  std::string incomplete = expired;
  incomplete.erase(incomplete.find(",\n  \"toolVersion\""));
  incomplete += "\n}";
  // Only old.json is both a readable receipt named "*.json" and expired; the others differ in
  // extension, case, name, readability or completeness, so they all remain.
  const std::pair<std::string, std::string> files[] = {
      {"old.json", expired}, {"new.json", fresh}, {"old.json.tmp", expired},
      {".0123456789abcdef.tmp", expired},
      {"upper.JSON", expired}, {"old.txt", expired}, {".json", expired},
      {"incomplete.json", incomplete}, {"junk.json", std::string("\x00\xff", 2)},
  };
  for (const auto& [name, text] : files) ASSERT_TRUE(platform::write_file(dir / name, text));
  ASSERT_TRUE(sweep_expired_receipts(T));
  std::vector<std::string> left;
  const auto entries = platform::list_dir(dir).value().entries;
  for (const auto& e : entries) left.push_back(platform::path_to_utf8(e.path.filename()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".0123456789abcdef.tmp", ".json", "incomplete.json", "junk.json", "new.json",
                                            "old.json.tmp", "old.txt", "sub.json", "upper.JSON"}));
}

TEST_F(Receipts, DataDirectoryErrorsPassUnchanged) {
  // With LOCALAPPDATA unset, data_dir fails, and each operation must return that error untouched,
  // with no context of its own.
  platform::set_env("LOCALAPPDATA", std::nullopt);
  const std::string unset = "LOCALAPPDATA is not set; Windows local app data is required";
  EXPECT_EQ(sweep_expired_receipts(T).error().to_string(), unset);
  EXPECT_EQ(record_inspection_receipt(loaded_, T, TOOL_VERSION).error().to_string(), unset);
  EXPECT_EQ(check_inspection_receipt(loaded_, T, TOOL_VERSION).error().to_string(), unset);
}

TEST_F(Receipts, FailuresToCreateOrListTheFolderAreNamed) {
  ASSERT_TRUE(platform::create_dirs(data()));
  // A plain file where the folder belongs makes creating the folder fail when recording and
  // listing it fail when sweeping; each error names the folder.
  ASSERT_TRUE(platform::write_file(data() / "state-receipts", "a file in the way"));
  auto recorded = record_inspection_receipt(loaded_, T, TOOL_VERSION);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().chain().front(),
            "failed to create " + platform::path_to_utf8(data() / "state-receipts"));
  auto swept = sweep_expired_receipts(T);
  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().chain().front(), "failed to read " + platform::path_to_utf8(data() / "state-receipts"));
}

}  // namespace
}  // namespace vesk
