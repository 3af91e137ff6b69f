/*
 * Records, checks, withdraws and sweeps inspection receipts, kept as pretty JSON files in the
 * receipts folder, one per canonical path and content digest. A single field list drives both the
 * strict reader and the writer, so the keys of a receipt file and their order come from one place.
 * Recording builds the receipt from a loaded state file, keeps the bytes of any older receipt,
 * then publishes atomically; withdrawing uses those kept bytes to restore it, or else removes the
 * file. Checking derives the same path from the loaded file and compares the fields that describe
 * it, while sweeping removes only readable receipts that have expired.
 */
#include "state_file/receipts.h"

#include <limits>
#include <utility>

#include "fileio/atomic_publish.h"
#include "json/json_reader.h"
#include "json/record_fields.h"
#include "fileio/fs_context.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "state_file/display_url.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// Used when the file does not read as a receipt or names another tool, kind or schema; it wraps
// the reader's error when there is one.
constexpr char kInvalidReceipt[] =
    "invalid_args: state inspection receipt is invalid; rerun `state inspect --record <path>`";
// Used when expiresAt is not later than the time given to the check.
constexpr char kStaleReceipt[] =
    "invalid_args: state inspection receipt is stale; rerun `state inspect --record <path>`";
// Used when a receipt is found for the path and digest but its recorded size, schema, kind, origin
// or display URL differ from the loaded file.
constexpr char kChangedFile[] =
    "invalid_args: state file changed since inspection; rerun `state inspect --record <path>`";

// The receipt file's text; a file that is not UTF-8 fails like one that cannot be read.
Result<std::string> read_receipt_text(const std::filesystem::path& path) {
  // Receipts live in our own folder, where a link is never ours.
  auto bytes = platform::read_file(path, {.follow_links = false});
  if (!bytes) return bytes;
  // A file that is not UTF-8 becomes a read failure, so the check reports it under the
  // no-fresh-receipt error and the sweep skips it.
  if (auto fault = utf8_fault(*bytes)) return fail(*fault);
  return bytes;
}

// The receipt's fields in file order; the reader and the writer both run from it.
constexpr auto kReceiptFields = [](auto& f, auto& r) {
  // Every field is required; the array form of a receipt takes them by position in this same
  // order.
  f.required("schemaVersion", r.schemaVersion);
  f.required("tool", r.tool);
  f.required("kind", r.kind);
  f.required("inspectedAt", r.inspectedAt);
  f.required("expiresAt", r.expiresAt);
  f.required("canonicalPath", r.canonicalPath);
  f.required("stateFileSha256", r.stateFileSha256);
  f.required("bytes", r.bytes);
  f.required("stateSchemaVersion", r.stateSchemaVersion);
  f.required("stateKind", r.stateKind);
  f.required("origin", r.origin);
  f.required("displayUrl", r.displayUrl);
  f.required("toolVersion", r.toolVersion);
};

}  // namespace

// A failure of data_dir passes through unchanged, with no context added.
Result<std::filesystem::path> receipts_dir() {
  auto dir = data_dir();
  if (!dir) return dir;
  return *dir / "state-receipts";
}

// A changed path or digest gives another key and so another file, so an edited or moved state file
// finds no receipt at all.
std::string receipt_key(std::string_view canonical_path, std::string_view sha256) {
  std::string text(canonical_path);
  text += '\n';
  text += sha256;
  return platform::sha256_hex(text);
}

Result<std::filesystem::path> receipt_path(std::string_view canonical_path, std::string_view sha256) {
  auto dir = receipts_dir();
  if (!dir) return dir;
  return *dir / (receipt_key(canonical_path, sha256) + ".json");
}

StateInspectionReceipt new_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                              std::string_view tool_version) {
  StateInspectionReceipt r;
  r.inspectedAt = now;
  // Saturates instead of wrapping: at now = UINT64_MAX - 10 the sum would overflow, so expiresAt
  // is UINT64_MAX; at now = UINT64_MAX - RECEIPT_TTL_MS the sum is exactly UINT64_MAX.
  r.expiresAt = now > std::numeric_limits<uint64_t>::max() - RECEIPT_TTL_MS
                    ? std::numeric_limits<uint64_t>::max()
                    : now + RECEIPT_TTL_MS;
  r.canonicalPath = loaded.canonicalPath;
  r.stateFileSha256 = loaded.sha256;
  r.bytes = loaded.bytes;
  r.stateSchemaVersion = loaded.file.schemaVersion;
  r.stateKind = loaded.file.kind;
  r.origin = loaded.file.source.origin;
  // Only the part before any query or fragment is stored, so the query's contents never reach the
  // receipt file.
  r.displayUrl = display_url(loaded.file.source.url);
  r.toolVersion = std::string(tool_version);
  return r;
}

// The document parser's errors pass through unchanged; the field reader then needs every listed
// field, refuses duplicates and wrong types, and passes over unknown keys.
Result<StateInspectionReceipt> parse_inspection_receipt(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return json::read_fields<StateInspectionReceipt>(*node, "struct StateInspectionReceipt",
                                                   kReceiptFields);
}

// Fields go through an order-keeping JSON object, so the written keys follow kReceiptFields
// exactly.
std::string inspection_receipt_pretty_json(const StateInspectionReceipt& r) {
  return json::dump_pretty(
      json::write_fields<nlohmann::ordered_json>(r, json::Absent::kLeftOut, kReceiptFields));
}

Result<RecordedReceipt> record_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                                  std::string_view tool_version) {
  RecordedReceipt out{new_inspection_receipt(loaded, now, tool_version), {}, std::nullopt};
  auto path = receipt_path(out.receipt.canonicalPath, out.receipt.stateFileSha256);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::filesystem::path dir = path->parent_path();
  // The folder is created first; a failure is wrapped as "failed to create {dir}".
  if (auto made = add_create_context(platform::create_dirs(dir), dir); !made) {
    return std::unexpected(std::move(made.error()));
  }
  // Kept so that a recording taken back leaves the receipt that was in force before it.
  if (auto older = platform::read_file(*path, {.follow_links = false})) {
    // When the older file cannot be read, replaced stays empty, and a withdrawal then removes the
    // new receipt instead of restoring one.
    out.replaced = std::move(*older);
  }
  // The older bytes must be read before this publish; in the other order they would be the new
  // receipt's own.
  if (auto published = publish_file_atomically(*path, inspection_receipt_pretty_json(out.receipt));
      !published) {
    return std::unexpected(std::move(published.error()));
  }
  // The path is set only after publishing succeeds; the returned record is all that
  // withdraw_inspection_receipt needs.
  out.path = std::move(*path);
  return out;
}

Result<void> withdraw_inspection_receipt(const RecordedReceipt& recorded) {
  // The restore uses the same atomic publish as recording, so the earlier bytes come back exactly.
  if (recorded.replaced) return publish_file_atomically(recorded.path, *recorded.replaced);
  return platform::remove_file(recorded.path);
}

Result<CheckedReceipt> check_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                                std::string_view tool_version) {
  // The path comes from the loaded file's own path and digest, so a changed file simply fails at
  // the read below.
  auto path = receipt_path(loaded.canonicalPath, loaded.sha256);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = read_receipt_text(*path);
  // Every read failure, a missing folder included, is reported under kNoFreshReceipt with the
  // system's reason kept after it.
  if (!text) return fail(std::move(text.error()).context(std::string(kNoFreshReceipt)));
  auto receipt = parse_inspection_receipt(*text);
  if (!receipt) return fail(std::move(receipt.error()).context(kInvalidReceipt));
  const StateInspectionReceipt& r = *receipt;
  // Identity is checked before expiry, so a receipt of another tool or schema is invalid even when
  // it is stale.
  if (r.schemaVersion != 1 || r.tool != "vesk-browser" || r.kind != "state-inspection-receipt") {
    return fail(kInvalidReceipt);
  }
  // Expiry is exclusive: when now equals expiresAt the receipt is already stale.
  if (r.expiresAt <= now) return fail(kStaleReceipt);
  const ActiveOriginStateFile& f = loaded.file;
  // inspectedAt and toolVersion are not compared; only the description of the state file has to
  // match.
  if (r.canonicalPath != loaded.canonicalPath || r.stateFileSha256 != loaded.sha256 ||
      r.bytes != loaded.bytes || r.stateSchemaVersion != f.schemaVersion || r.stateKind != f.kind ||
      r.origin != f.source.origin || r.displayUrl != display_url(f.source.url)) {
    return fail(kChangedFile);
  }
  CheckedReceipt out{std::move(*receipt), std::nullopt};
  // A different tool version does not fail the check; it is handed back to the caller.
  if (out.receipt.toolVersion != tool_version) out.recorded_tool_version = out.receipt.toolVersion;
  return out;
}

Result<void> sweep_expired_receipts(uint64_t now) {
  auto dir = receipts_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  // When no information can be had for the folder, as when it does not exist, the sweep succeeds
  // with nothing to do.
  if (!platform::file_info(*dir)) return {};
  auto listing = add_read_dir_context(platform::list_dir(*dir), *dir);
  if (!listing) return std::unexpected(std::move(listing.error()));
  for (const platform::DirEntry& entry : listing->entries) {
    // The match is exact and case-sensitive: "upper.JSON" and "old.json.tmp" are kept, and a file
    // named ".json" has an empty extension under std::filesystem.
    if (entry.path.extension() != ".json") continue;
    auto text = read_receipt_text(entry.path);
    // Unreadable entries, such as directories or files that are not UTF-8, are skipped instead of
    // failing the sweep.
    if (!text) continue;
    auto receipt = parse_inspection_receipt(*text);
    // Files that do not parse as receipts are kept whatever their age; an expiresAt equal to now
    // is removed, the same edge the check treats as stale.
    if (!receipt || receipt->expiresAt > now) continue;
    (void)platform::remove_file(entry.path);  // another sweep may have taken it first
  }
  // An entry that could not be read ends the sweep with the system's error alone.
  if (listing->entry_error) return std::unexpected(std::move(*listing->entry_error));
  return {};
}

}  // namespace vesk
