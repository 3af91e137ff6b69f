// Pruning of the downloads the browser staged for the download command.

#include <utility>

#include "fileio/fs_context.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "download_staging/prune_downloads.h"

namespace vesk {
namespace {

// A time before 1970 is never old.
bool older_than_limit(const platform::DirEntry& entry, uint64_t now_ms) {
  if (!entry.modified_ms) return false;
  const uint64_t age = now_ms > *entry.modified_ms ? now_ms - *entry.modified_ms : 0;
  return age > kStagedDownloadMaxAgeMs;
}

// Walks one folder depth first; `count` keeps what was deleted even when the walk fails later.
Result<void> prune_downloads_dir(const std::filesystem::path& dir, uint64_t now_ms,
                                 uint64_t& count) {
  auto listing = add_read_dir_context(platform::list_dir(dir), dir);
  if (!listing) return std::unexpected(std::move(listing.error()));
  for (const platform::DirEntry& entry : listing->entries) {
    // A link may point anywhere, outside the data folder too: never walked, never deleted.
    if (entry.is_link) continue;
    if (entry.kind == platform::FileKind::kDir) {
      if (auto walked = prune_downloads_dir(entry.path, now_ms, count); !walked) return walked;
      // A young folder may be one that a launch of another profile has just made for its
      // browser, so only old ones go (a folder's time as listed, before its files went).
      if (older_than_limit(entry, now_ms)) (void)platform::remove_empty_dir(entry.path);
      continue;
    }
    if (entry.kind != platform::FileKind::kFile) continue;
    if (older_than_limit(entry, now_ms) && platform::remove_file(entry.path)) ++count;
  }
  if (listing->entry_error) return std::unexpected(std::move(*listing->entry_error));
  return {};
}

}  // namespace

Result<uint64_t> prune_downloads(uint64_t now_ms) {
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  const std::filesystem::path root = *data / "downloads";
  if (!platform::file_info(root)) return 0;
  uint64_t count = 0;
  if (auto walked = prune_downloads_dir(root, now_ms, count); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return count;
}

}  // namespace vesk
