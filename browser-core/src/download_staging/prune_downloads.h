#pragma once
// The downloads the browser stages under `<data directory>\downloads` for the download command:
// what is old enough to go, and the pruning itself.

#include <cstdint>

#include "error/error.h"

namespace vesk {

/// Staged downloads older than this (since their last write) are pruned.
inline constexpr uint64_t kStagedDownloadMaxAgeMs = 86'400'000;

/// Deletes the files under `<data directory>\downloads` whose last write lies more than
/// `kStagedDownloadMaxAgeMs` before `now_ms` (a time before 1970 keeps the file), depth first,
/// and then every folder below the root that is left empty and whose last write, as listed
/// before its walk, is that old too. Links and junctions are skipped,
/// never followed. Returns how many files it deleted; a missing root gives 0. Errors: the data
/// directory's, "failed to read {folder}" when a listing cannot be opened, the system's error
/// when an entry cannot be read; what was removed before stays removed.
Result<uint64_t> prune_downloads(uint64_t now_ms);

}  // namespace vesk
