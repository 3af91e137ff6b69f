/*
 * Recognises the names platform::scratch_sibling_path gives and sweeps one folder of such files
 * once their last write is old enough, counting what it removed.
 */
#include "fileio/stale_temporaries.h"

#include <algorithm>

#include "platform/platform.h"

namespace vesk {

bool is_scratch_temporary_name(std::string_view name) {
  constexpr std::string_view kEnd = ".tmp";
  constexpr size_t kHexDigits = 16;
  // The size check pins the total length at 21, so only the 16 characters between the dot and
  // ".tmp" are left to test.
  if (name.size() != 1 + kHexDigits + kEnd.size() || name.front() != '.' || !name.ends_with(kEnd)) {
    return false;
  }
  return std::ranges::all_of(name.substr(1, kHexDigits), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

Result<uint64_t> remove_stale_temporaries(const std::filesystem::path& dir, uint64_t now) {
  auto listing = platform::list_dir(dir);
  if (!listing) {
    if (platform::is_not_found(listing.error())) return 0;
    return std::unexpected(std::move(listing.error()));
  }
  // Subtracting min(now, 60000) cannot wrap below zero: now = 30000 gives cutoff 0, which nothing
  // lies below, and now = 100000 gives 40000, removing a file written at 39999 but keeping one at
  // 40000.
  const uint64_t cutoff = now - std::min(now, kStaleTemporaryAgeMs);
  uint64_t removed = 0;
  for (const platform::DirEntry& entry : listing->entries) {
    // A link is skipped even when it points to a regular file, so the sweep only ever removes
    // files in this folder itself.
    if (entry.is_link || entry.kind != platform::FileKind::kFile) continue;
    if (!entry.name_utf8 || !is_scratch_temporary_name(*entry.name_utf8)) continue;
    // A file whose age is unknown may be a write still going on.
    if (!entry.modified_ms || *entry.modified_ms >= cutoff) continue;
    // A failed removal is neither counted nor reported; the loop goes on to the next entry.
    if (platform::remove_file(entry.path)) ++removed;
  }
  return removed;
}

}  // namespace vesk
