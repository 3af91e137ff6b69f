#pragma once
// That a launch's browser has connected, kept where no prune of session files reaches: the
// first host that carries the launch id leaves a mark named by it, and only the launch that
// replaces the launcher record naming that id takes the mark away.

#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// `<data dir>\connected-launches\<launch id>`; an id that is not a UUID in
/// lower-case hyphenated form is refused.
Result<std::filesystem::path> connected_launch_path(std::string_view launch_id);

/// Leaves the mark of `launch_id`, making its folder when missing.
Result<void> mark_launch_connected(std::string_view launch_id);

/// Whether a host of the launch has ever started (its mark is there).
bool launch_has_connected(std::string_view launch_id);

/// Takes the mark away; a mark that is not there, or cannot be removed, is left as it is.
void forget_connected_launch(std::string_view launch_id);

}  // namespace vesk
