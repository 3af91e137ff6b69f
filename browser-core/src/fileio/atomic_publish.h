#pragma once
// Publishing a file so that readers see either the old content or the whole new one.

#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// The temporary sibling a file is written to before it is published: the final path with
/// ".tmp" appended ("x.json" -> "x.json.tmp").
std::filesystem::path publication_temp_path(const std::filesystem::path& final_path);

/// Writes `bytes` to `publication_temp_path(final_path)` and renames it over `final_path`.
/// Errors: "failed to write {temp}" or "failed to publish {final}" over the system's error.
Result<void> publish_file_atomically(const std::filesystem::path& final_path,
                                     std::string_view bytes);

}  // namespace vesk
