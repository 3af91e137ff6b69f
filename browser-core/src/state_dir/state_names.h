#pragma once
// How a word of the command line names a file of the state directory: the bare-name rule, the
// names that are refused, and the paths that `state show` and `state rename` resolve.

#include <string>
#include <string_view>

#include "error/error.h"
#include "path_syntax/path_syntax.h"

namespace vesk {

/// The state directory, relative to the working folder, as outputs and messages name it.
inline constexpr std::string_view STATE_DIR = ".vesk-state";

/// Succeeds for a name usable as a file of the state directory (used untrimmed). Errors:
/// "invalid_args: invalid state name `{name}`" for a name that is blank, "." or "..";
/// "invalid_args: state name must not contain path separators or ':'".
Result<void> validate_state_name(std::string_view name);

/// True when the name holds a '.' anywhere after its first character (the extension may be
/// empty, as in "name.").
bool state_name_has_extension(std::string_view name);

/// `STATE_DIR` joined with `name` by the syntax's separator, as displayed text.
std::string state_dir_path(std::string_view name, PathSyntax syntax = native_path_syntax());

/// The path a `state show` or `state rename` argument names, as text: the argument itself when
/// something exists there (relative to the working folder, links followed), when it is absolute
/// or when it is not a bare name; else a validated name in the state directory: the file of that
/// name when it exists or the name has an extension, otherwise "{name}.json".
Result<std::string> resolve_state_path(std::string_view argument,
                                       PathSyntax syntax = native_path_syntax());

/// Where `state rename` moves a file: an absolute path or one that is not a bare name as it
/// stands; a bare name validated and placed in the state directory, ".json" added when it has no
/// extension. Nothing on disk is consulted.
Result<std::string> rename_destination_path(std::string_view argument,
                                            PathSyntax syntax = native_path_syntax());

}  // namespace vesk
