#pragma once
// Pending confirmations: a command stopped for approval, kept as one JSON file in the data
// directory's "confirmations" folder until `confirm` or `deny` consumes it or it expires.
// Files are published by rename, so a reader sees no file or a whole one; no lock is taken.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "json/json_reader.h"
#include "session_target/session_target.h"

namespace vesk {

inline constexpr std::string_view kPendingConfirmationKind = "action-confirmation";

/// An init script of the held line as it was when the line was held: its absolute path (the
/// word the recorded line carries) and the SHA-256 of its text.
struct HeldInitScript {
  std::string path;
  std::string sha256;
  bool operator==(const HeldInitScript&) const = default;
};

/// One pending confirmation, fields in their file order.
struct PendingConfirmation {
  uint8_t schema_version = 1;
  std::string kind{kPendingConfirmationKind};
  std::string id;
  uint64_t created_at = 0;
  uint64_t expires_at = 0;
  std::string category;
  std::string command_root;
  PendingConfirmationTarget target;
  std::vector<std::string> args;
  std::optional<DomainPolicyRequestContext> domain_policy;
  std::optional<ActionPolicyRequestContext> action_policy;
  std::optional<ConfirmationPolicyRequestContext> confirmation_policy;
  std::optional<nlohmann::json> metadata;
  /// The init scripts of a held page load, in line order; records written before it have none.
  std::optional<std::vector<HeldInitScript>> init_scripts;

  bool operator==(const PendingConfirmation&) const = default;
};

/// `<data dir>\confirmations`; creates nothing.
Result<std::filesystem::path> confirmations_dir();

/// The record file of an id in the folder: the id in lower case, then ".json".
std::filesystem::path pending_confirmation_path(const std::filesystem::path& dir,
                                                std::string_view id);

/// Reads a target (object with its "kind" anywhere, or the array [kind, value]).
Result<PendingConfirmationTarget> read_pending_confirmation_target(const json::Node& node);
/// Reads a record from its file text (object form, or an array of 12 to 14 values).
Result<PendingConfirmation> read_pending_confirmation(std::string_view text);
/// The file text: two-space pretty JSON in declared key order, absent optional keys left out,
/// no newline at the end. Fails only on text that is not valid UTF-8.
Result<std::string> write_pending_confirmation(const PendingConfirmation& record);

/// The five format checks, in order; the first failure is a single "invalid_args: ..." message.
Result<void> validate_pending_confirmation(const PendingConfirmation& record);

/// Writes the record under its id in `dir` (created with its parents) through a temporary file
/// of its own renamed over the final name.
Result<void> write_pending_confirmation_file(const std::filesystem::path& dir,
                                             const PendingConfirmation& record);
/// `write_pending_confirmation_file` in the data directory's confirmations folder.
Result<void> save_pending_confirmation(const PendingConfirmation& record);

/// Reads, parses and validates the record of `id`; an expired one (expiresAt <= now) is removed
/// and refused with "ConfirmationExpired: ...". Nothing else on disk changes.
Result<PendingConfirmation> load_pending_confirmation(const std::filesystem::path& dir,
                                                      std::string_view id, uint64_t now);
/// Loads the record and removes its file; only the caller whose removal succeeded gets it.
Result<PendingConfirmation> consume_confirmation_file(const std::filesystem::path& dir,
                                                      std::string_view id, uint64_t now);
/// `consume_confirmation_file` in the data directory's confirmations folder.
Result<PendingConfirmation> consume_pending_confirmation(std::string_view id, uint64_t now);

/// Removes every "*.json" record in `dir` that is expired or cannot be read; returns how many
/// removals succeeded. A missing folder gives 0; a listing failure is returned.
Result<uint64_t> prune_confirmation_dir(const std::filesystem::path& dir, uint64_t now);
/// `prune_confirmation_dir` in the data directory's confirmations folder.
Result<uint64_t> prune_pending_confirmations(uint64_t now);

/// A failed removal becomes "failed to consume {path}" over its cause.
Error consume_failed_context(Error cause, const std::filesystem::path& path);
/// A failed read becomes "confirmation_not_found: no pending confirmation `{id}`" over its cause.
Error confirmation_not_found_error(Error cause, std::string_view id);

}  // namespace vesk
