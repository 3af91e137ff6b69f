#pragma once
// State files on disk: opening one (checked, digested and parsed), writing one, and the
// canonical path text that inspection receipts are keyed on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "state_file/state_file.h"

namespace vesk {

/// An opened state file.
struct LoadedStateFile {
  ActiveOriginStateFile file;  ///< parsed, source.url already reduced by display_url
  std::string sha256;          ///< 64 lowercase hex digits of the bytes as stored
  std::string canonicalPath;   ///< canonical_path_text of the path
  uint64_t bytes = 0;          ///< the number of bytes read
  StateFileCounts counts;      ///< its cookies and storage keys, whether kept or not
};

/// How much of a state file is kept when it is opened.
enum class StateFileContents : uint8_t {
  kAll,         ///< the whole record
  kCountsOnly,  ///< the record without cookies and storage, which are only counted
};

/// What a caller checks of an opened state file before its whole record is built: the file as
/// StateFileContents::kCountsOnly gives it, and its bytes. An error refuses the file.
using StateFileCheck =
    std::function<Result<void>(const LoadedStateFile& counted, std::string_view bytes)>;

/// Opens the state file at `path` (relative to the working directory); `shown` is how messages
/// name it, the path as the caller gave it. In order: its metadata ("invalid_args: failed to
/// read state file {shown}" over the system's error), a regular file ("invalid_args: state file
/// path is not a file: {shown}"), canonical_path_text, the size ("invalid_args: state file is
/// too large ({n} bytes); maximum supported size is 52428800 bytes", refused before reading when
/// the reported size already exceeds it), the read, then load_state_file_bytes. Changes nothing
/// on disk.
Result<LoadedStateFile> open_state_file(const std::filesystem::path& path, std::string_view shown,
                                        StateFileContents contents = StateFileContents::kAll,
                                        const StateFileCheck& check = {});
/// open_state_file of a path given as UTF-8 text.
Result<LoadedStateFile> open_state_file(std::string_view path,
                                        StateFileContents contents = StateFileContents::kAll,
                                        const StateFileCheck& check = {});

/// The steps after the read, on bytes already read: the size limit, the digest, UTF-8
/// ("invalid_args: state file is not valid UTF-8: {shown}" over the decoder's error), the record
/// ("invalid_args: failed to parse state file JSON" over the reader's error), the URL's display
/// form, then validate_state_file (its error unchanged). The errors do not depend on `contents`.
/// With a `check`, the record is first read for its counts only and checked, and built whole
/// (with kAll) only when the check passed, so a refused file costs little more than its bytes;
/// the check's error comes after every other.
Result<LoadedStateFile> load_state_file_bytes(std::string_view bytes, std::string canonical_path,
                                              std::string_view shown,
                                              StateFileContents contents = StateFileContents::kAll,
                                              const StateFileCheck& check = {});

/// Validates a copy whose source.url is reduced by display_url, creates the missing parent
/// folders ("failed to create {parent}"), then writes the pretty form to a temporary file beside
/// the path and moves it over an existing file ("failed to write {path}"), so that a failed or
/// killed save leaves the old file whole. The file, and a folder it creates, are readable by
/// their owner only; a link at the path is replaced, never followed. Returns the number of bytes
/// written; on a validation error nothing is created.
Result<uint64_t> write_state_file(std::string_view path, const ActiveOriginStateFile& file);

/// The file's final absolute path (Windows: the "\\?\" form), a character that cannot be shown
/// as U+FFFD, every "\" made "/", ASCII letters lowered: "//?/c:/work/state.json".
/// Error: "invalid_args: failed to canonicalize {shown}" over the system's error.
Result<std::string> canonical_path_text(const std::filesystem::path& path, std::string_view shown);

}  // namespace vesk
