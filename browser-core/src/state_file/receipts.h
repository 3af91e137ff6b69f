#pragma once
// Inspection receipts: proof that the metadata of one exact state file (its canonical path and
// content digest) was shown, kept for a day in the data directory's `state-receipts` folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "state_file/state_file_io.h"

namespace vesk {

/// The program's version text, recorded in receipts.
inline constexpr std::string_view TOOL_VERSION = "0.2.0";
/// The lifetime of an inspection receipt in milliseconds.
inline constexpr uint64_t RECEIPT_TTL_MS = 86400000;
/// The refusal of a state file that has no receipt in force.
inline constexpr std::string_view kNoFreshReceipt =
    "invalid_args: state file has no fresh inspection receipt; run `state inspect --record <path>` "
    "before `state load --require-inspected`";

/// One receipt, fields in the key order of its file; every field is required when reading.
struct StateInspectionReceipt {
  uint8_t schemaVersion = 1;
  std::string tool = "vesk-browser";
  std::string kind = "state-inspection-receipt";
  uint64_t inspectedAt = 0;
  uint64_t expiresAt = 0;  ///< inspectedAt + RECEIPT_TTL_MS, saturating
  std::string canonicalPath;
  std::string stateFileSha256;
  uint64_t bytes = 0;
  uint8_t stateSchemaVersion = 0;
  std::string stateKind;
  std::string origin;
  std::string displayUrl;
  std::string toolVersion;

  bool operator==(const StateInspectionReceipt&) const = default;
};

/// `<data dir>\state-receipts`; creates nothing.
Result<std::filesystem::path> receipts_dir();
/// Lowercase hex SHA-256 of the canonical path text, a line feed and the content digest.
std::string receipt_key(std::string_view canonical_path, std::string_view sha256);
/// `<receipts dir>\<receipt_key>.json`.
Result<std::filesystem::path> receipt_path(std::string_view canonical_path, std::string_view sha256);

/// The receipt for `loaded`, inspected at `now`.
StateInspectionReceipt new_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                              std::string_view tool_version);
/// A receipt file's text (object or thirteen-element array form, strict reader rules).
Result<StateInspectionReceipt> parse_inspection_receipt(std::string_view text);
/// The receipt file's bytes, formatted like a state file.
std::string inspection_receipt_pretty_json(const StateInspectionReceipt& receipt);

struct RecordedReceipt {
  StateInspectionReceipt receipt;
  std::filesystem::path path;  ///< the receipt file
  /// The bytes of the older receipt file it replaced, when there was one to read.
  std::optional<std::string> replaced;
};
/// Writes the receipt to a temporary file of its own and moves it over `<key>.json` (an older
/// receipt for the same path and content is replaced): only then is it in force. Errors:
/// data_dir's, "failed to create {dir}", "failed to write {tmp}", "failed to publish {receipt}".
Result<RecordedReceipt> record_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                                  std::string_view tool_version);
/// Takes back what `record_inspection_receipt` did: the receipt it replaced is put back byte for
/// byte, and where it replaced none, the receipt file is removed. The error is the put-back's
/// ("failed to write {tmp}", "failed to publish {receipt}") or the removal's own.
Result<void> withdraw_inspection_receipt(const RecordedReceipt& recorded);

struct CheckedReceipt {
  StateInspectionReceipt receipt;
  /// The receipt's toolVersion when it differs from the version the caller gave.
  std::optional<std::string> recorded_tool_version;
};
/// Succeeds when a receipt for `loaded`'s canonical path and digest exists, reads, is a receipt
/// of this tool, has not expired at `now` (expiresAt > now) and agrees with the file. Errors, in
/// that order: "invalid_args: state file has no fresh inspection receipt; ..." (over the read
/// error), "invalid_args: state inspection receipt is invalid; ..." (over the reader's error, or
/// alone), "invalid_args: state inspection receipt is stale; ...", "invalid_args: state file
/// changed since inspection; ...". Never writes or deletes.
Result<CheckedReceipt> check_inspection_receipt(const LoadedStateFile& loaded, uint64_t now,
                                                std::string_view tool_version);

/// Deletes every "*.json" receipt in the receipts folder whose expiresAt <= now; files that do
/// not read as receipts, and failed deletions, are left. A missing folder is no error; one that
/// cannot be listed is "failed to read {dir}".
Result<void> sweep_expired_receipts(uint64_t now);

}  // namespace vesk
