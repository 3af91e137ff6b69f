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

/// The two halves of publish_file_atomically, for a caller that must do something in between:
/// the write of the temporary file ("failed to write {temp}"), and its rename over `final_path`
/// ("failed to publish {final}").
Result<void> write_publication_temp(const std::filesystem::path& final_path,
                                    std::string_view bytes);
Result<void> publish_publication_temp(const std::filesystem::path& final_path);

}  // namespace vesk
