/*
 * Tests the upload file helpers and their request forms. Pure functions (MIME lookup, running
 * total, identity comparison, metadata and record parsing) are driven by case tables. File reading
 * runs in the `TempHome` fixture on files written under `work()`. The request tests decode the
 * built line back into RPC params or compare its text from the method onward. Each table loop
 * streams its input, so a failing case names itself.
 */
#include "upload/upload_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ipc/rpc.h"
#include "platform/platform.h"
#include "support/request_line.h"
#include "support/temp_home.h"
#include "upload/upload_command.h"
#include "upload/upload_request.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::line_of;
using Words = std::vector<std::string>;

constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// `to_string` gives the whole chain of context and cause, while `outermost` gives only the top
// context. Tests compare full text with this helper.
std::string text_of(const Error& e) { return e.to_string(); }


// The table covers each listed extension in mixed case, a hidden file with an extension, a double
// extension, a trailing dot, a leading-dot-only name, no dot, and an extension that is not UTF-8.
TEST(UploadMimeType, ByLowerCasedExtension) {
  const struct {
    std::string_view name;
    std::string_view mime;
  } cases[] = {
      {"page.html", "text/html"},        {"PAGE.HTM", "text/html"},
      {"data.json", "application/json"}, {"photo.JPEG", "image/jpeg"},
      {"photo.jpg", "image/jpeg"},       {"notes.txt", "text/plain"},
      {"run.Log", "text/plain"},         {"table.csv", "text/csv"},
      {"icon.png", "image/png"},         {"anim.gif", "image/gif"},
      {"report.PDF", "application/pdf"}, {".hidden.txt", "text/plain"},
      {"archive.tar.gz", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {".profile", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"x.p\xff", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload_mime_type(c.name), c.mime) << c.name;
}

// The cases cover exactly the limit, zero sizes, one byte over, two sizes that pass only on their
// own, and overflow with the large value on either side.
TEST(UploadLimits, RunningTotal) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t total, size;
    std::string want;  ///< the new total, or the error
  } cases[] = {
      {0, 524288, "524288"},
      {524288, 0, "524288"},
      {0, 0, "0"},
      {0, 524289, "invalid_args: upload file payload is too large (524289 bytes; max 524288)"},
      {300000, 300000, "invalid_args: upload file payload is too large (600000 bytes; max 524288)"},
      {kMax, 1, "invalid_args: upload file sizes overflowed"},
      {1, kMax, "invalid_args: upload file sizes overflowed"},
  };
  for (const auto& c : cases) {
    auto sum = add_upload_size(c.total, c.size);
    EXPECT_EQ(sum ? std::to_string(*sum) : text_of(sum.error()), c.want) << c.total << "+" << c.size;
  }
}

// Files are written under the fixture's work folder; their UTF-8 path is returned so it can be
// used as a command word.
class UploadFiles : public testing::TempHome {
 protected:
  // A failed write is recorded with `EXPECT_TRUE` and the test still goes on with the path.
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path path = work() / name;
    EXPECT_TRUE(platform::write_file(path, bytes));
    return platform::path_to_utf8(path);
  }
};

// 524288 bytes is the largest accepted file. 524289 is refused from its reported size, with the
// message naming both numbers.
TEST_F(UploadFiles, ExactLimitIsReadAndOneByteMoreIsRefusedBeforeReading) {
  const std::string at_limit = file("at-limit.bin", std::string(524288, 'a'));
  auto read = read_upload_file(at_limit);
  ASSERT_TRUE(read) << text_of(read.error());
  const UploadFileIdentity& id = read->identity;
  EXPECT_EQ(id.path, at_limit);
  EXPECT_EQ(id.name, "at-limit.bin");
  EXPECT_EQ(id.size, 524288u);
  EXPECT_EQ(id.sha256, platform::sha256_hex(std::string(524288, 'a')));
  // The canonical path is checked against `final_path` on the same file, not a hand-built string,
  // so links in the temp folder do not matter.
  EXPECT_EQ(id.canonical_path, platform::path_to_utf8(platform::final_path(at_limit).value()));
  EXPECT_EQ(read->bytes.size(), 524288u);

  auto over = read_upload_file(file("over.bin", std::string(524289, 'a')));
  ASSERT_FALSE(over);
  EXPECT_EQ(text_of(over.error()), "invalid_args: upload file is too large (524289 bytes; max 524288)");
}

// A missing file keeps the platform's not-found OS code beneath the context. A folder is refused
// by its kind, and a zero-byte file is accepted with total 0.
TEST_F(UploadFiles, MissingFolderAndEmptyFiles) {
  const std::string missing = platform::path_to_utf8(work() / "missing.txt");
  auto gone = read_upload_file(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().outermost(), "invalid_args: upload file not found: " + missing);
  EXPECT_EQ(gone.error().os_code(), platform::kFileNotFound);

  const std::string folder = platform::path_to_utf8(work());
  EXPECT_EQ(text_of(read_upload_file(folder).error()),
            "invalid_args: upload path is not a file: " + folder);

  // The empty file goes through `upload_file_payloads`, so both the payload and the total are
  // checked.
  auto empty = upload_file_payloads(Words{file("empty.txt", "")});
  ASSERT_TRUE(empty) << text_of(empty.error());
  ASSERT_EQ(empty->payloads.size(), 1u);
  EXPECT_EQ(empty->payloads[0].size, 0u);
  EXPECT_EQ(empty->payloads[0].sha256, kEmptySha256);
  EXPECT_EQ(empty->payloads[0].bytes, "");
  EXPECT_EQ(empty->total, 0u);
}

TEST_F(UploadFiles, PayloadsInOrderUnderTheTotalLimit) {
  // "a.PDF" gives application/pdf despite its case. "b" has no extension and gets octet-stream.
  // The total is 5 + 3 = 8.
  const Words two = {file("a.PDF", "hello"), file("b", "xyz")};
  auto payloads = upload_file_payloads(two);
  ASSERT_TRUE(payloads) << text_of(payloads.error());
  ASSERT_EQ(payloads->payloads.size(), 2u);
  const UploadFilePayload& first = payloads->payloads[0];
  EXPECT_EQ(first.name, "a.PDF");
  EXPECT_EQ(first.mime_type, "application/pdf");
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(first.sha256, platform::sha256_hex("hello"));
  EXPECT_EQ(first.bytes, "hello");
  EXPECT_EQ(payloads->payloads[1].mime_type, "application/octet-stream");
  EXPECT_EQ(payloads->identities[1].path, two[1]);
  EXPECT_EQ(payloads->total, 8u);

  // Each file is under the per-file limit, yet their sum of 600000 fails. Identities alone hit the
  // same total limit.
  const Words big = {file("one.bin", std::string(300000, '1')), file("two.bin", std::string(300000, '2'))};
  EXPECT_EQ(text_of(upload_file_payloads(big).error()),
            "invalid_args: upload file payload is too large (600000 bytes; max 524288)");
  EXPECT_EQ(text_of(upload_file_identities(big).error()),
            "invalid_args: upload file payload is too large (600000 bytes; max 524288)");
  EXPECT_EQ(text_of(upload_file_payloads(Words{}).error()),
            "invalid_args: upload requires at least one file");
  // The first failure ends the call.
  EXPECT_TRUE(text_of(upload_file_identities(Words{two[0], "missing.txt", "also-missing"}).error())
                  .starts_with("invalid_args: upload file not found: missing.txt: "));
}

// A file whose reported size is smaller than its content hits the `max_bytes` cap during the read
// and counts as changed.
TEST_F(UploadFiles, FileLongerThanItsReportedSizeCountsAsChanged) {
  // A regular file that reports size 0 and still has content to read.
  const std::string status = "/proc/self/status";
  auto info = platform::file_info(platform::path_from_utf8(status));
  // Skipped unless that path exists as a regular file reporting size 0.
  if (!info || info->kind != platform::FileKind::kFile || info->size != 0) {
    GTEST_SKIP() << "no /proc on this system";
  }
  EXPECT_EQ(text_of(read_upload_file(status).error()),
            "invalid_args: upload file changed while reading: " + status);
}

// Two distinct identities test order, length and each field in turn.
TEST(UploadIdentities, VerifiedFieldByFieldInOrder) {
  const UploadFileIdentity a{"a.txt", "/w/a.txt", "a.txt", 3, "aaa"};
  const UploadFileIdentity b{"b.txt", "/w/b.txt", "b.txt", 4, "bbb"};
  const std::vector<UploadFileIdentity> recorded = {a, b};
  EXPECT_TRUE(verify_upload_identities(recorded, recorded));

  const std::string changed =
      "invalid_args: upload file changed since confirmation; rerun the upload command";
  auto differs = [&](std::vector<UploadFileIdentity> fresh) {
    auto verdict = verify_upload_identities(recorded, fresh);
    return !verdict && text_of(verdict.error()) == changed;
  };
  // A swapped order, a missing entry and an extra entry each count as a change.
  EXPECT_TRUE(differs({b, a}));
  EXPECT_TRUE(differs({a}));
  EXPECT_TRUE(differs({a, b, b}));
  // Each pass alters exactly one field of the second identity, so every field is shown to take
  // part in the comparison.
  for (int field = 0; field < 5; ++field) {
    UploadFileIdentity other = b;
    if (field == 0) other.path += "x";
    if (field == 1) other.canonical_path += "x";
    if (field == 2) other.name += "x";
    if (field == 3) other.size += 1;
    if (field == 4) other.sha256 += "x";
    EXPECT_TRUE(differs({a, other})) << field;
  }
}

// The dump shows the sorted key order. Reading it back gives equal identities.
TEST(UploadIdentities, MetadataRoundTripAndMalformedRecords) {
  const std::vector<UploadFileIdentity> ids = {{"a.txt", "/w/a.txt", "a.txt", 3, "aaa"}};
  const json metadata = upload_metadata(ids);
  EXPECT_EQ(metadata.dump(),
            R"({"uploadFiles":[{"canonicalPath":"/w/a.txt","name":"a.txt","path":"a.txt","sha256":"aaa","size":3}]})");
  EXPECT_EQ(upload_identities_from_metadata(metadata).value(), ids);
  // The array form, five values in the order path, canonicalPath, name, size, sha256.
  EXPECT_EQ(upload_identities_from_metadata(
                json::parse(R"({"uploadFiles":[["a.txt","/w/a.txt","a.txt",3,"aaa"]],"x":1})"))
                .value(),
            ids);

  const std::string malformed = "invalid_args: pending upload confirmation metadata is malformed: ";
  // The cases run from no metadata, through a wrong top-level type and a wrong `uploadFiles` type,
  // to bad entries (wrong type, missing field, short array, negative size).
  const struct {
    std::optional<json> metadata;
    std::string want;  ///< the error's start
  } cases[] = {
      {std::nullopt, "invalid_args: pending upload confirmation is missing file metadata"},
      {json("files"), "invalid_args: pending upload confirmation is missing uploadFiles metadata"},
      {json::object(), "invalid_args: pending upload confirmation is missing uploadFiles metadata"},
      {json::parse(R"({"uploadFiles":5})"),
       malformed + "invalid type: integer `5`, expected a sequence"},
      {json::parse(R"({"uploadFiles":null})"), malformed + "invalid type: null, expected a sequence"},
      {json::parse(R"({"uploadFiles":[3]})"),
       malformed + "invalid type: integer `3`, expected struct UploadFileIdentity"},
      {json::parse(R"({"uploadFiles":[{"path":"a","canonicalPath":"b","name":"c","size":1}]})"),
       malformed + "missing field `sha256`"},
      {json::parse(R"({"uploadFiles":[["a","b","c",1]]})"),
       malformed + "invalid length 4, expected struct UploadFileIdentity with 5 elements"},
      {json::parse(R"({"uploadFiles":[{"path":"a","canonicalPath":"b","name":"c","size":-1,"sha256":"d"}]})"),
       malformed + "invalid value: integer `-1`"},
  };
  // Only the start of each error is compared, leaving the reader's remaining text free.
  for (const auto& c : cases) {
    auto read = upload_identities_from_metadata(c.metadata);
    ASSERT_FALSE(read) << (c.metadata ? c.metadata->dump() : "none");
    EXPECT_TRUE(text_of(read.error()).starts_with(c.want)) << text_of(read.error());
  }
}

// The result is the target and paths joined with "|". "b c.txt" stays one path, and each malformed
// record gives its own message.
TEST(UploadRecord, TargetAndPaths) {
  const struct {
    Words args;
    std::string want;  ///< target and paths joined by "|", or the error
  } cases[] = {
      {{"upload", "#file", "a.txt"}, "#file|a.txt"},
      {{"upload", "#file", "a.txt", "b c.txt"}, "#file|a.txt|b c.txt"},
      {{}, "invalid_args: pending confirmation record is not an upload command"},
      {{"download", "#file", "a.txt"}, "invalid_args: pending confirmation record is not an upload command"},
      {{"upload"}, "invalid_args: pending upload is missing target"},
      {{"upload", "#file"}, "invalid_args: pending upload is missing file paths"},
  };
  for (const auto& c : cases) {
    auto args = upload_args_from_record(c.args);
    std::string got;
    if (args) {
      got = args->target;
      for (const std::string& f : args->files) got += "|" + f;
    } else {
      got = text_of(args.error());
    }
    EXPECT_EQ(got, c.want);
  }
}

// The replay request is given an absent action policy and a confirmation context that carries the
// record id. Only the given contexts appear, with `uploadFiles` after them and Base64 bytes.
TEST(UploadRequest, FilesAfterTheContexts) {
  const std::vector<UploadFilePayload> payloads = {{"a.txt", "text/plain", 2, "ab", "ab"}};
  const Words words = {"upload", "#f", "a.txt"};
  auto replay = upload_replay_request(words, DomainPolicyRequestContext{true, {"example.com"}},
                                      std::nullopt,
                                      ConfirmationPolicyRequestContext{true, {"upload"}, "c_0a1b2c3d"},
                                      payloads);
  ASSERT_TRUE(replay);
  EXPECT_EQ(deserialize_rpc_request(line_of(*replay)).value().params, json::parse(R"({
    "args": ["upload", "#f", "a.txt"],
    "domainPolicy": {"enabled": true, "patterns": ["example.com"]},
    "confirmationPolicy": {"enabled": true, "categories": ["upload"],
                           "approvedConfirmationId": "c_0a1b2c3d"},
    "uploadFiles": [{"bytesBase64": "YWI=", "mimeType": "text/plain", "name": "a.txt",
                     "sha256": "ab", "size": 2}]
  })"));

  // With default policies and no prompt approval, the params hold only `args` and `uploadFiles`,
  // which is why the size is 2.
  auto plain = upload_request(words, DomainPolicy{}, ActionPolicy{}, ConfirmationPolicy{}, false,
                              payloads);
  ASSERT_TRUE(plain);
  const json params = deserialize_rpc_request(line_of(*plain)).value().params;
  EXPECT_EQ(params["args"], json(words));
  EXPECT_EQ(params["uploadFiles"].size(), 1u);
  EXPECT_EQ(params.size(), 2u);
}

// An upload's line without its id, byte for byte: the files after the policy contexts, each
// file's bytes in Base64.
TEST(UploadRequest, LineByteForByte) {
  // The second file has a quoted name and no bytes, to cover JSON escaping and empty Base64 text.
  const std::vector<UploadFilePayload> payloads = {
      {"a.txt", "text/plain", 3, "d1", "abc"},
      {"say \"hi\".bin", "application/octet-stream", 0, std::string(kEmptySha256), ""}};
  PolicyFlags flags;
  flags.allowed_domains = "app.test";
  flags.confirm_actions = "upload";
  // `approved_at_prompt` is true, so the confirmation context's approved id is "interactive".
  auto request = upload_request(
      Words{"upload", "#f", "a.txt", "say \"hi\".bin"}, build_domain_policy(std::nullopt, flags).value(),
      ActionPolicy{}, build_confirmation_policy(std::nullopt, std::nullopt, flags).value(), true,
      payloads);
  ASSERT_TRUE(request);
  const std::string line = line_of(*request);
  // The line is compared from the method key onward, so the request id before it is left out. The
  // params keys appear in sorted order.
  EXPECT_EQ(line.substr(line.find(",\"method\"")),
            R"(,"method":"command","params":{"args":["upload","#f","a.txt","say \"hi\".bin"],)"
            R"("confirmationPolicy":{"approvedConfirmationId":"interactive","categories":["upload"],)"
            R"("enabled":true},"domainPolicy":{"enabled":true,"patterns":["app.test"]},)"
            R"("uploadFiles":[{"bytesBase64":"YWJj","mimeType":"text/plain","name":"a.txt",)"
            R"("sha256":"d1","size":3},{"bytesBase64":"","mimeType":"application/octet-stream",)"
            R"("name":"say \"hi\".bin","sha256":")" + std::string(kEmptySha256) + R"(","size":0}]}})");
}

}  // namespace
}  // namespace vesk
