#pragma once
// The action policy file: a small JSON object {"default", "allow", "deny"}.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_category.h"
#include "error/error.h"

namespace vesk {

/// The largest policy file read, in bytes.
inline constexpr uint64_t kMaxActionPolicyFileBytes = 1048576;

/// The file's object as read.
struct RawPolicy {
  std::optional<std::string> default_decision;
  std::optional<std::vector<std::string>> allow;
  std::optional<std::vector<std::string>> deny;
};

/// The checked content of a policy file.
struct LoadedActionPolicy {
  std::string default_decision;  ///< "allow" or "deny"
  ActionCategorySet allow;
  ActionCategorySet deny;
};

/// A path's display text passed through the redactor.
std::string redacted_path_display(const std::filesystem::path& path);

/// Reads and checks the policy file at `path_text` (relative to the current directory unless
/// absolute). Every failure is an "invalid_args: ..." error, causes chained.
Result<LoadedActionPolicy> load_action_policy_file(std::string_view path_text);

/// `load_action_policy_file` from the point where the file was read as UTF-8 text: the JSON,
/// its keys, types, default and category lists.
Result<LoadedActionPolicy> read_action_policy_text(std::string_view text);

}  // namespace vesk
