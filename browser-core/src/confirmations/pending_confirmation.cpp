/*
 * Keeps pending confirmations as JSON files and reads them back. One field table,
 * `kPendingFields`, drives both the reader and the writer, so key order in the file, the
 * positional array form and the set of optional keys cannot drift apart. The file functions build
 * on those two: saving creates the folder, checks the id and publishes the text by rename; loading
 * reads without following links, parses, validates and removes an expired record; consuming loads
 * and then removes, and only a successful removal hands out the record. Pruning walks the folder
 * and deletes records that are expired or cannot be read.
 */
#include "confirmations/pending_confirmation.h"

#include "action_policy/action_category.h"
#include "confirmation_policy/confirmation_id.h"
#include "domain_policy/policy_json.h"
#include "fileio/atomic_publish.h"
#include "json/record_fields.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "text/ascii.h"

namespace vesk {

namespace {

// Named in the error for a target that is neither an object nor an array, giving "expected
// internally tagged enum PendingConfirmationTarget".
constexpr std::string_view kTargetName = "internally tagged enum PendingConfirmationTarget";

std::string invalid_id_message(std::string_view id) {
  return "invalid_args: invalid confirmation id `" + std::string(id) + "`";
}

std::string not_found_message(std::string_view id) {
  return "confirmation_not_found: no pending confirmation `" + std::string(id) + "`";
}

// Generic values keep ascending keys inside the otherwise ordered record.
nlohmann::ordered_json to_ordered(const nlohmann::json& value) {
  // `nlohmann::json` keeps object keys sorted, so copying them one by one into an ordered object
  // writes them in ascending order at every depth. For example, metadata
  // {"zeta":1,"alpha":{"b":2,"a":1}} is written as alpha{a,b} and then zeta.
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value.items()) out[key] = to_ordered(item);
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(to_ordered(item));
    return out;
  }
  // Strings, numbers, booleans and null are copied as they are.
  return nlohmann::ordered_json(value);
}

nlohmann::ordered_json target_to_record(const PendingConfirmationTarget& target) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Only the session kinds carry a "value". The reader returns a default target before it looks at
  // any other member.
  switch (target.kind) {
    case PendingConfirmationTarget::Kind::Default:
      out["kind"] = "default";
      break;
    case PendingConfirmationTarget::Kind::SessionId:
      out["kind"] = "sessionId";
      out["value"] = target.value;
      break;
    case PendingConfirmationTarget::Kind::SessionName:
      out["kind"] = "sessionName";
      out["value"] = target.value;
      break;
  }
  return out;
}

Result<PendingConfirmationTarget::Kind> target_kind(const json::Node& node) {
  // Matching is exact and case-sensitive. A non-string kind and an unknown word give different
  // errors, and the unknown-word error lists the three accepted words.
  if (node.kind != json::Kind::kString) return fail(json::invalid_type(node, "variant identifier"));
  if (node.text == "default") return PendingConfirmationTarget::Kind::Default;
  if (node.text == "sessionId") return PendingConfirmationTarget::Kind::SessionId;
  if (node.text == "sessionName") return PendingConfirmationTarget::Kind::SessionName;
  return fail(json::unknown_variant(node.text, {"default", "sessionId", "sessionName"}, node.end));
}

// A record is only ever a regular file that we wrote; anything else in its place (a FIFO, a
// device link, a link elsewhere) is refused unread, like any unreadable record.
Result<std::string> read_record_file(const std::filesystem::path& path) {
  return platform::read_file(path, {.follow_links = false});
}

Result<std::vector<std::string>> read_args(const json::Node& node) {
  std::vector<std::string> args;
  if (auto ok = read_string_list(node, args); !ok) return fail(std::move(ok.error()));
  return args;
}

Result<nlohmann::json> read_any(const json::Node& node) { return json::to_value(node); }

Result<std::vector<HeldInitScript>> read_held_init_scripts(const json::Node& node) {
  // Each entry must hold both "path" and "sha256". An entry without a digest makes the whole
  // record unreadable.
  if (node.kind != json::Kind::kArray) return fail(json::invalid_type(node, "a sequence"));
  std::vector<HeldInitScript> scripts;
  for (const json::Node& item : node.items) {
    HeldInitScript script;
    json::RecordReader reader("struct HeldInitScript");
    reader.required("path", script.path).required("sha256", script.sha256);
    if (auto ok = reader.read(item); !ok) return fail(std::move(ok.error()));
    scripts.push_back(std::move(script));
  }
  return scripts;
}

nlohmann::ordered_json held_init_scripts_to_record(const std::vector<HeldInitScript>& scripts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const HeldInitScript& script : scripts) {
    out.push_back({{"path", script.path}, {"sha256", script.sha256}});
  }
  return out;
}

// The record's fields in file order; the reader and the writer both run from it. An absent
// optional is left out.
constexpr auto kPendingFields = [](auto& f, auto& r) {
  f.required("schemaVersion", r.schema_version);
  f.required("kind", r.kind);
  f.required("id", r.id);
  f.required("createdAt", r.created_at);
  f.required("expiresAt", r.expires_at);
  f.required("category", r.category);
  f.required("commandRoot", r.command_root);
  f.required("target", r.target,
             json::Codec{read_pending_confirmation_target, target_to_record});
  f.required("args", r.args,
             json::Codec{read_args, [](const auto& args) { return nlohmann::ordered_json(args); }});
  f.optional("domainPolicy", r.domain_policy,
             json::Codec{read_domain_policy_request_context,
                         domain_policy_request_context_to_record});
  f.optional("actionPolicy", r.action_policy,
             json::Codec{read_action_policy_request_context,
                         action_policy_request_context_to_record});
  f.optional("confirmationPolicy", r.confirmation_policy,
             json::Codec{read_confirmation_policy_request_context,
                         confirmation_policy_request_context_to_record});
  f.optional("metadata", r.metadata, json::Codec{read_any, to_ordered});
  // `initScripts` stays last so that records without it still read, whether they are objects or
  // arrays of 12 or 13 values.
  f.optional("initScripts", r.init_scripts,
             json::Codec{read_held_init_scripts, held_init_scripts_to_record});
};

}  // namespace

Result<std::filesystem::path> confirmations_dir() {
  auto dir = data_dir();
  if (!dir) return fail(std::move(dir.error()));
  return *dir / "confirmations";
}

std::filesystem::path pending_confirmation_path(const std::filesystem::path& dir,
                                                std::string_view id) {
  // Lower-casing the id maps every case of the same id to one file. `ascii_lower` changes ASCII
  // letters only.
  return dir / platform::path_from_utf8(ascii_lower(id) + ".json");
}

Result<PendingConfirmationTarget> read_pending_confirmation_target(const json::Node& node) {
  const json::Node* kind_node = nullptr;
  size_t offset = 0;
  // In the object form, every member is scanned so that a second "kind" is refused wherever it
  // appears. Other unknown members are not refused here.
  if (node.kind == json::Kind::kObject) {
    for (const json::Member& m : node.members) {
      if (m.key != "kind") continue;
      if (kind_node) return fail(json::duplicate_field("kind", m.key_end));
      kind_node = &m.value;
    }
    if (!kind_node) return fail(json::missing_field("kind", node.end));
  } else if (node.kind == json::Kind::kArray) {
    if (node.items.empty()) return fail(json::missing_field("kind", node.end));
    kind_node = &node.items.front();
    offset = 1;
  } else {
    return fail(json::invalid_type(node, kTargetName));
  }
  auto kind = target_kind(*kind_node);
  if (!kind) return fail(std::move(kind.error()));
  PendingConfirmationTarget target;
  target.kind = *kind;
  // A default target needs nothing more. Any "value" or extra member beside it is never read.
  if (*kind == PendingConfirmationTarget::Kind::Default) return target;
  const bool by_id = *kind == PendingConfirmationTarget::Kind::SessionId;
  json::RecordReader reader(by_id ? "struct variant PendingConfirmationTarget::SessionId"
                                  : "struct variant PendingConfirmationTarget::SessionName");
  reader.required("value", target.value);
  // For an object, the offset is 0 and "value" is looked up by key. For an array, the value must
  // follow the kind: ["sessionId"] fails with "invalid length 0".
  if (auto ok = reader.read(node, offset); !ok) return fail(std::move(ok.error()));
  return target;
}

Result<PendingConfirmation> read_pending_confirmation(std::string_view text) {
  auto node = json::parse_document(text);
  if (!node) return fail(std::move(node.error()));
  PendingConfirmation record;
  json::RecordReader reader("struct PendingConfirmation");
  json::FieldReader fields(reader);
  kPendingFields(fields, record);
  // An array record needs at least 12 of the 14 positions. Metadata and initScripts may be left
  // off, but the three policy contexts must be present, even if they are null. An array of 11 is
  // refused.
  reader.min_elements(12);
  if (auto ok = reader.read(*node); !ok) return fail(std::move(ok.error()));
  return record;
}

Result<std::string> write_pending_confirmation(const PendingConfirmation& record) {
  // The key order comes from `kPendingFields`, absent optionals are omitted, and the indent is two
  // spaces.
  return with_context(json::dump_strict(json::write_fields<nlohmann::ordered_json>(
                                            record, json::Absent::kLeftOut, kPendingFields),
                                        2),
                      "failed to encode JSON");
}

Result<void> validate_pending_confirmation(const PendingConfirmation& record) {
  // The checks run in a fixed order and stop at the first failure, so a record that is wrong in
  // several ways reports only the earliest check.
  if (record.schema_version != 1) {
    return fail("invalid_args: unsupported confirmation record schema");
  }
  if (record.kind != kPendingConfirmationKind) {
    return fail("invalid_args: unsupported confirmation record kind");
  }
  if (!is_valid_confirmation_id(record.id)) {
    return fail("invalid_args: invalid confirmation id in record");
  }
  if (!action_category_from_word(record.category)) {
    return fail("invalid_args: invalid confirmation category in record");
  }
  // Both the command root and the argument list must be non-empty.
  if (record.command_root.empty() || record.args.empty()) {
    return fail("invalid_args: confirmation record is missing command metadata");
  }
  return {};
}

Result<void> write_pending_confirmation_file(const std::filesystem::path& dir,
                                             const PendingConfirmation& record) {
  // The folder is created before the id is checked, so an invalid id can still leave an empty
  // confirmations folder behind.
  if (auto made = platform::create_dirs(dir); !made) return made;
  if (!is_valid_confirmation_id(record.id)) return fail(invalid_id_message(record.id));
  const std::filesystem::path final_path = pending_confirmation_path(dir, record.id);
  auto text = write_pending_confirmation(record);
  if (!text) return fail(std::move(text.error()));
  return publish_file_atomically(final_path, *text);
}

Result<void> save_pending_confirmation(const PendingConfirmation& record) {
  auto dir = confirmations_dir();
  if (!dir) return fail(std::move(dir.error()));
  return write_pending_confirmation_file(*dir, record);
}

Result<PendingConfirmation> load_pending_confirmation(const std::filesystem::path& dir,
                                                      std::string_view id, uint64_t now) {
  // The id is checked before it becomes part of a path, so a value like "c_../x.js" never reaches
  // the filesystem.
  if (!is_valid_confirmation_id(id)) return fail(invalid_id_message(id));
  const std::filesystem::path path = pending_confirmation_path(dir, id);
  auto text = read_record_file(path);
  // Any read failure, whether the file is missing, is a link or is not a regular file, is reported
  // as not found. The system's reason is kept beneath that message.
  if (!text) return fail(confirmation_not_found_error(std::move(text.error()), id));
  auto record = read_pending_confirmation(*text);
  if (!record) {
    return fail(std::move(record.error())
                    .context("invalid_args: pending confirmation record is malformed"));
  }
  // Malformed and invalid records are left on disk, because only expiry removes a file here. An
  // invalid record is refused before its expiry is looked at.
  if (auto valid = validate_pending_confirmation(*record); !valid) return fail(valid.error());
  // The record expires when the clock reaches expiresAt. With expiresAt 61000, a load at 60999
  // succeeds and a load at 61000 fails.
  if (record->expires_at <= now) {
    (void)platform::remove_file(path);
    return fail("ConfirmationExpired: pending confirmation `" + std::string(id) +
                "` expired before approval");
  }
  return record;
}

Result<PendingConfirmation> consume_confirmation_file(const std::filesystem::path& dir,
                                                      std::string_view id, uint64_t now) {
  auto record = load_pending_confirmation(dir, id, now);
  // Load failures, expiry included, pass through unchanged.
  if (!record) return record;
  const std::filesystem::path path = pending_confirmation_path(dir, id);
  // Two callers may both load the same record. Only the one whose removal succeeds gets it back;
  // the other finds the file already gone and is told "not found".
  if (auto removed = platform::remove_file(path); !removed) {
    if (platform::is_not_found(removed.error())) return fail(not_found_message(id));
    return fail(consume_failed_context(std::move(removed.error()), path));
  }
  return record;
}

Result<PendingConfirmation> consume_pending_confirmation(std::string_view id, uint64_t now) {
  auto dir = confirmations_dir();
  if (!dir) return fail(std::move(dir.error()));
  return consume_confirmation_file(*dir, id, now);
}

Result<uint64_t> prune_confirmation_dir(const std::filesystem::path& dir, uint64_t now) {
  // If the folder cannot be inspected, usually because it does not exist, the result is 0 and
  // nothing is listed.
  if (!platform::file_info(dir)) return uint64_t{0};
  auto listing = platform::list_dir(dir);
  if (!listing) return fail(std::move(listing.error()));
  // A failure on any entry fails the whole prune before anything is removed.
  if (listing->entry_error) return fail(std::move(*listing->entry_error));
  uint64_t removed = 0;
  for (const platform::DirEntry& entry : listing->entries) {
    const std::string name = platform::path_to_utf8(entry.path.filename());
    const size_t dot = name.rfind('.');
    // Only names whose last extension is exactly lower-case "json" are considered. "x.JSON" and
    // "x.json.tmp" are skipped.
    if (dot == std::string::npos || name.substr(dot + 1) != "json") continue;
    // A record that cannot be read or parsed is removed. A parsed record is removed only once it
    // has expired. Validation is not applied, so a well-formed but invalid record survives until
    // its expiry.
    bool remove = true;
    if (auto text = read_record_file(entry.path)) {
      if (auto record = read_pending_confirmation(*text)) remove = record->expires_at <= now;
    }
    // A failed removal is neither counted nor reported. One example is a folder with a ".json"
    // name.
    if (remove && platform::remove_file(entry.path)) ++removed;
  }
  return removed;
}

Result<uint64_t> prune_pending_confirmations(uint64_t now) {
  auto dir = confirmations_dir();
  if (!dir) return fail(std::move(dir.error()));
  return prune_confirmation_dir(*dir, now);
}

Error consume_failed_context(Error cause, const std::filesystem::path& path) {
  return std::move(cause).context("failed to consume " + platform::path_to_utf8(path));
}

Error confirmation_not_found_error(Error cause, std::string_view id) {
  return std::move(cause).context(not_found_message(id));
}

}  // namespace vesk
