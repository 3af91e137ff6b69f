#include "download/finalize_download.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "fileio/fs_context.h"
#include "platform/platform.h"
#include "redaction/redaction.h"
#include "session/data_dir.h"
#include "state_file/display_url.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// True when `file` (a final path) lies below the final path of `<data dir>\downloads`.
Result<bool> lies_in_downloads(const fs::path& file) {
  auto data = data_dir();
  if (!data) return fail(std::move(data.error()));
  auto root = platform::final_path(*data / "downloads");
  if (!root) return false;  // no downloads folder: nothing can be staged in it
  auto at = file.begin();
  for (const fs::path& part : *root) {
    if (at == file.end() || *at != part) return false;
    ++at;
  }
  return at != file.end();
}

Error not_ready(Error cause, const std::string& shown) {
  return std::move(cause).context("download source is not ready or does not exist yet: " + shown);
}

// The file a move takes away, once the staged path fits its origin: a managed profile's by its
// final path inside the downloads folder, the user's own Firefox's as it was named. `refused` is
// set when trying again cannot help.
Result<fs::path> movable_source(const fs::path& source, const std::string& shown,
                                StagingOrigin origin, bool& refused) {
  if (origin == StagingOrigin::kManagedProfile) {
    auto real = platform::final_path(source);
    if (!real) return fail(not_ready(std::move(real.error()), shown));
    auto inside = lies_in_downloads(*real);
    if (inside && *inside) return std::move(*real);
    refused = true;
    if (!inside) return fail(std::move(inside.error()));
    return fail("download staged path is outside the downloads directory: " + shown);
  }
  // The user's own downloads may lie anywhere, so only a file the user's browser can have
  // written is taken: one of the user's, not a link to something else.
  auto entry = platform::file_info(source, platform::Links::kNoFollow);
  if (!entry) return fail(not_ready(std::move(entry.error()), shown));
  if (entry->is_link) {
    refused = true;
    return fail("download staged path is a link: " + shown);
  }
  auto owned = platform::owned_by_current_user(source);
  if (!owned) return fail(not_ready(std::move(owned.error()), shown));
  if (!*owned) {
    refused = true;
    return fail("download staged path is not owned by the current user: " + shown);
  }
  return source;
}

// One try at finalising. `ours` tells that an earlier try of this command created the
// destination; `refused` is set when trying again cannot help.
Result<FinalizedDownload> attempt_finalize(std::string_view staged,
                                           const std::optional<std::string>& destination,
                                           StagingOrigin origin, bool& ours, bool& refused) {
  const std::string shown(staged);
  fs::path source = platform::path_from_utf8(staged);
  // Without a destination nothing moves, so where the file lies does not matter.
  if (destination) {
    auto movable = movable_source(source, shown, origin, refused);
    if (!movable) return fail(std::move(movable.error()));
    source = std::move(*movable);
  }
  auto info = platform::file_info(source);
  if (!info) return fail(not_ready(std::move(info.error()), shown));
  if (info->kind != platform::FileKind::kFile) {
    return fail("download source is not a file: " + shown);
  }
  if (auto ok = platform::check_readable(source); !ok) {
    return fail(std::move(ok.error()).context("download source is not readable yet: " + shown));
  }

  if (!destination) {
    auto again = platform::file_info(source);
    if (!again) return fail(std::move(again.error()));
    return FinalizedDownload{shown, again->size};
  }
  const fs::path target = platform::path_from_utf8(*destination);
  if (ours) (void)platform::remove_file(target);  // this command's own copy from a failed try
  auto renamed = platform::rename_no_replace(source, target);
  if (renamed) {
    auto moved = platform::file_info(target);
    if (!moved) return fail(std::move(moved.error()));
    return FinalizedDownload{*destination, moved->size};
  }
  auto copied = platform::copy_file_new(source, target);
  Result<void> removed;
  if (copied) {
    ours = true;
    removed = platform::remove_file(source);
  }
  if (!copied || !removed) {
    const Error& cause = copied ? removed.error() : copied.error();
    return fail("failed to finalize download from " + shown + " to " + *destination +
                ": rename failed: " + renamed.error().to_string() +
                "; copy fallback failed: " + cause.to_string());
  }
  return FinalizedDownload{*destination, *copied};
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<void> check_download_destination(const std::optional<std::string>& path) {
  if (!path) return {};
  const fs::path target = platform::path_from_utf8(*path);
  // Not followed: a link there, even a broken one, is something that exists.
  if (platform::file_info(target, platform::Links::kNoFollow)) {
    return fail("invalid_args: download destination already exists: " + *path);
  }
  const fs::path folder = target.parent_path();
  if (folder.empty()) return {};
  return add_create_context(platform::create_dirs(folder), folder);
}

Result<FinalizedDownload> finalize_download(std::string_view staged,
                                            const std::optional<std::string>& destination,
                                            StagingOrigin origin, FinalizeWaits waits) {
  if (auto ok = check_download_destination(destination); !ok) return fail(std::move(ok.error()));
  const uint64_t deadline = now_ms() + waits.deadline_ms;
  bool ours = false;
  for (;;) {
    bool refused = false;
    auto done = attempt_finalize(staged, destination, origin, ours, refused);
    if (done || refused || now_ms() >= deadline) return done;
    platform::sleep_ms(waits.poll_ms);
  }
}

Result<nlohmann::json> finalize_download_reply(const nlohmann::json& value,
                                               const std::optional<std::string>& destination,
                                               StagingOrigin origin, FinalizeWaits waits) {
  const std::optional<std::string> staged =
      value.is_object() ? string_member(value, "stagedPath") : std::nullopt;
  if (!staged) return fail("download extension response did not include stagedPath");
  const std::string state = string_member(value, "state").value_or("complete");
  const auto id = value.find("downloadId");
  const nlohmann::json download_id = id != value.end() ? *id : nlohmann::json(nullptr);
  std::optional<std::string> url = string_member(value, "url");
  if (!url) url = string_member(value, "displayUrl");

  auto done = finalize_download(*staged, destination, origin, waits);
  if (!done) return fail(std::move(done.error()));
  nlohmann::json result{
      {"text", "Downloaded to " + done->path + " (" + std::to_string(done->bytes) +
                   " byte(s); staged at " + *staged + ")"},
      {"path", done->path},
      {"stagedPath", *staged},
      {"bytes", done->bytes},
      {"state", state},
      {"downloadId", download_id},
  };
  if (url) {
    if (auto shown = download_display_url(*url)) result["displayUrl"] = std::move(*shown);
  }
  return result;
}

std::optional<std::string> download_display_url(std::string_view text) {
  std::string shown = display_url(redact_text(text));
  const size_t scheme = shown.find("://");
  if (scheme != std::string::npos) {
    const size_t path = shown.find('/', scheme + 3);
    if (path != std::string::npos) {
      shown = shown.substr(0, path) + redact_url_path_segments(std::string_view(shown).substr(path));
    }
  }
  if (shown.empty()) return std::nullopt;
  return shown;
}

}  // namespace vesk
