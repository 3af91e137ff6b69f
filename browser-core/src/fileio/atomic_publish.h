#pragma once
// Publishing a file so that readers see either the old content or the whole new one.

#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// Writes `bytes` to a new temporary file of this writer's own beside `final_path`
/// (platform::scratch_sibling_path, readable by its owner only) and renames it over
/// `final_path`, so that two writers of one file never share a temporary file. A failed rename
/// removes the temporary file again. Errors: "failed to write {temp}" or "failed to publish
/// {final}" over the system's error.
Result<void> publish_file_atomically(const std::filesystem::path& final_path,
                                     std::string_view bytes);

}  // namespace vesk
