/*
 * Reads a policy file from disk and checks it in stages into a LoadedActionPolicy.
 * load_action_policy_file resolves the path against the current directory and reads it under a
 * size limit and a UTF-8 check. read_action_policy_text then parses the JSON, rejects unknown
 * keys, reads field types with duplicate keys collapsed to the last, and finally validates the
 * default word and category names. Each stage returns at its first failure, so the order of stages
 * decides which error a bad file reports.
 */
#include "action_policy/action_policy_file.h"

#include <set>

#include "domain_policy/policy_json.h"
#include "fileio/user_file.h"
#include "json/json_reader.h"
#include "platform/platform.h"
#include "redaction/redaction.h"
#include "text/white_space.h"

namespace vesk {

namespace {

Result<void> read_optional_list(const json::Node& node,
                                std::optional<std::vector<std::string>>& out) {
  // Read into a temporary so out is set only when the whole list reads successfully.
  std::vector<std::string> entries;
  if (auto ok = read_string_list(node, entries); !ok) return ok;
  out = std::move(entries);
  return {};
}

// The object with only the last member of each key, as a generic JSON value would hold it.
json::Node last_members(const json::Node& object) {
  json::Node out = object;
  out.members.clear();
  // A member is kept only when no later member has the same key, so {"default":5,"default":"deny"}
  // keeps only "deny" and the integer never reaches the type check. Kept members stay in file
  // order.
  for (size_t i = 0; i < object.members.size(); ++i) {
    bool repeated_later = false;
    for (size_t j = i + 1; j < object.members.size(); ++j) {
      if (object.members[j].key == object.members[i].key) repeated_later = true;
    }
    if (!repeated_later) out.members.push_back(object.members[i]);
  }
  return out;
}

Result<RawPolicy> read_raw_policy(const json::Node& object) {
  RawPolicy raw;
  json::RecordReader reader("struct RawPolicy");
  reader.optional("default", raw.default_decision)
      .optional("allow", [&](const json::Node& n) { return read_optional_list(n, raw.allow); })
      .optional("deny", [&](const json::Node& n) { return read_optional_list(n, raw.deny); });
  // Types are read on the deduplicated object, while the key check in read_action_policy_text sees
  // every member.
  if (auto ok = reader.read(last_members(object)); !ok) return fail(std::move(ok.error()));
  return raw;
}

}  // namespace

std::string redacted_path_display(const std::filesystem::path& path) {
  return redact_text(platform::path_to_utf8(path));
}

Result<LoadedActionPolicy> load_action_policy_file(std::string_view path_text) {
  // Only an all-blank path is refused; otherwise the text is used untrimmed, so " spaced.json "
  // names a file with blanks.
  if (trim_white_space(path_text).empty()) {
    return fail("invalid_args: action policy path cannot be empty");
  }
  std::filesystem::path path = platform::path_from_utf8(path_text);
  // Relative paths are joined to the current directory at load time, so the same text can name
  // another file after a directory change.
  if (!path.is_absolute()) {
    auto cwd = platform::current_dir();
    if (!cwd) return fail(std::move(cwd.error()));
    path = *cwd / path;
  }
  // Error messages show the absolute path after redaction.
  const std::string shown = redacted_path_display(path);
  // read_user_file reports each failure with the message given here; the limit is inclusive, since
  // the tests load 1048576 bytes and refuse 1048577.
  auto bytes = read_user_file(
      path, {.max_bytes = kMaxActionPolicyFileBytes,
             .look_failed = "invalid_args: action policy file not found: " + shown,
             .not_a_file = "invalid_args: action policy path is not a file: " + shown,
             .too_large =
                 [](uint64_t size) {
                   return "invalid_args: action policy file is too large (" +
                          std::to_string(size) + " bytes; max " +
                          std::to_string(kMaxActionPolicyFileBytes) + ")";
                 },
             .read_failed = "invalid_args: action policy file is not UTF-8: " + shown,
             .utf8 = true});
  if (!bytes) return fail(std::move(bytes.error()));
  return read_action_policy_text(*bytes);
}

Result<LoadedActionPolicy> read_action_policy_text(std::string_view text) {
  auto document = json::parse_document(text);
  if (!document) {
    return fail(
        std::move(document.error()).context("invalid_args: action policy file is not valid JSON"));
  }
  if (document->kind != json::Kind::kObject) {
    return fail("invalid_args: action policy file must be a JSON object");
  }
  // Keys go into a sorted set, so the first reported key is the smallest, not the first in the
  // file: with "confirm" and "allowx", allowx is reported because it sorts first, while confirm is
  // reported ahead of zzz.
  std::set<std::string> keys;
  for (const json::Member& member : document->members) keys.insert(member.key);
  for (const std::string& key : keys) {
    if (key == "default" || key == "allow" || key == "deny") continue;
    if (key == "confirm") {
      return fail(
          "invalid_args: policy-file `confirm` is not supported; confirmation will be implemented "
          "through `--confirm-actions`");
    }
    return fail("invalid_args: unsupported action policy key `" + key + "`");
  }

  auto raw = read_raw_policy(*document);
  if (!raw) {
    return fail(
        std::move(raw.error()).context("invalid_args: action policy file has invalid field types"));
  }

  LoadedActionPolicy loaded;
  // An absent default means allow; the tests show a null default gives allow too.
  loaded.default_decision = raw->default_decision.value_or("allow");
  if (loaded.default_decision != "allow" && loaded.default_decision != "deny") {
    return fail("invalid_args: action policy default must be `allow` or `deny`, got `" +
                loaded.default_decision + "`");
  }
  // Absent lists become empty sets; allow is checked before deny, so an error in allow is the one
  // reported.
  auto allow = action_category_set(raw->allow.value_or(std::vector<std::string>{}), "allow");
  if (!allow) return fail(std::move(allow.error()));
  auto deny = action_category_set(raw->deny.value_or(std::vector<std::string>{}), "deny");
  if (!deny) return fail(std::move(deny.error()));
  loaded.allow = std::move(*allow);
  loaded.deny = std::move(*deny);
  return loaded;
}

}  // namespace vesk
