#pragma once
// The temporary files that a write killed between its temporary file and the move over its
// target leaves beside the target (platform::scratch_sibling_path names them). They may hold a
// whole state file, cookies included, so the folders that get them are swept now and then.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// How long ago a temporary file must have been written last before it counts as left behind:
/// far longer than any write that is still going on takes.
inline constexpr uint64_t kStaleTemporaryAgeMs = 60'000;

/// Whether `name` is a name that platform::scratch_sibling_path gives: "." and 16 lower-case
/// hex digits and ".tmp".
bool is_scratch_temporary_name(std::string_view name);

/// Removes from `dir` (not below it) every regular file with such a name whose last write lies
/// more than kStaleTemporaryAgeMs before `now`. Files whose last write is not known (the system
/// gives one before 1970), links, folders and other names stay; a removal that fails is passed
/// over. Gives the number removed: none in a folder that does not exist; a folder that cannot be
/// listed is the listing's error.
Result<uint64_t> remove_stale_temporaries(const std::filesystem::path& dir, uint64_t now);

}  // namespace vesk
