#pragma once
// Where a download ends: the destination checked before anything is sent, and the file that the
// browser staged moved there (or left where it is) once the extension names it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk {

/// How long finalising waits for the browser to finish and release the staged file.
struct FinalizeWaits {
  uint64_t deadline_ms = 3000;
  uint64_t poll_ms = 100;
};

/// Whose browser staged the file, which decides what a staged file that is moved may be.
enum class StagingOrigin {
  kManagedProfile,  ///< a managed profile's: only a file inside the data directory's "downloads"
  kUsersFirefox,    ///< the user's own Firefox: anywhere, but a regular file of the user's, no link
};

/// Where the file is now, and its size.
struct FinalizedDownload {
  std::string path;
  uint64_t bytes = 0;
};

/// Nothing without a path. Refuses a path where anything exists ("invalid_args: download
/// destination already exists: {path}"), then creates its parent folder ("failed to create
/// {folder}"); the folder stays even if the command stops later.
Result<void> check_download_destination(const std::optional<std::string>& path);

/// Moves the staged file to the destination (a rename, else a copy and the staged file's
/// removal), or without one reports it where it is. Before a move the staged file must fit
/// `origin`; otherwise nothing is touched ("download staged path is outside the downloads
/// directory: ", "... is a link: ", "... is not owned by the current user: " and the staged
/// path). Failed attempts are repeated until `waits.deadline_ms` has passed. Never replaces a
/// destination that it did not create, and never leaves a partial copy.
Result<FinalizedDownload> finalize_download(std::string_view staged,
                                            const std::optional<std::string>& destination,
                                            StagingOrigin origin, FinalizeWaits waits = {});

/// Reads the extension's download result ("stagedPath" required; "state", "downloadId", "url" or
/// "displayUrl"), finalises the staged file and returns the command's result object.
Result<nlohmann::json> finalize_download_reply(const nlohmann::json& value,
                                               const std::optional<std::string>& destination,
                                               StagingOrigin origin, FinalizeWaits waits = {});

/// The source URL as shown: redacted, without query and fragment, secret-looking path segments
/// masked; none when nothing is left.
std::optional<std::string> download_display_url(std::string_view text);

}  // namespace vesk
