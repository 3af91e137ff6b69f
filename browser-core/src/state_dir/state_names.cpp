#include "state_dir/state_names.h"

#include <optional>

#include "platform/platform.h"
#include "text/white_space.h"

namespace vesk {
namespace {

bool exists(std::string_view path) {
  return platform::file_info(platform::path_from_utf8(path)).has_value();
}

// The argument as a name in the state directory: nullopt when it is absolute or not a bare
// name; an error when it is a bare name that no state file may have.
Result<std::optional<std::string_view>> state_name_of(std::string_view argument,
                                                      PathSyntax syntax) {
  if (is_absolute_path(argument, syntax) || !is_bare_name(argument, syntax)) return std::nullopt;
  if (auto valid = validate_state_name(argument); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  return argument;
}

// The state file a name stands for: the name itself when it has an extension, else
// "{name}.json".
std::string state_file_for_name(std::string_view name, PathSyntax syntax) {
  if (state_name_has_extension(name)) return state_dir_path(name, syntax);
  return state_dir_path(std::string(name) + ".json", syntax);
}

}  // namespace

Result<void> validate_state_name(std::string_view name) {
  if (trim_white_space(name).empty() || name == "." || name == "..") {
    return fail("invalid_args: invalid state name `" + std::string(name) + "`");
  }
  if (name.find_first_of("/\\:") != std::string_view::npos) {
    return fail("invalid_args: state name must not contain path separators or ':'");
  }
  return {};
}

bool state_name_has_extension(std::string_view name) {
  return name.size() > 1 && name.find('.', 1) != std::string_view::npos;
}

std::string state_dir_path(std::string_view name, PathSyntax syntax) {
  std::string path(STATE_DIR);
  path += syntax == PathSyntax::kWindows ? '\\' : '/';
  path += name;
  return path;
}

Result<std::string> resolve_state_path(std::string_view argument, PathSyntax syntax) {
  // What exists under the argument's own name wins over a state name.
  if (exists(argument)) return std::string(argument);
  auto name = state_name_of(argument, syntax);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return std::string(argument);
  std::string candidate = state_dir_path(**name, syntax);
  if (exists(candidate)) return candidate;
  return state_file_for_name(**name, syntax);
}

Result<std::string> rename_destination_path(std::string_view argument, PathSyntax syntax) {
  auto name = state_name_of(argument, syntax);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return std::string(argument);
  return state_file_for_name(**name, syntax);
}

}  // namespace vesk
