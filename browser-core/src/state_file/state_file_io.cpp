/*
 * Loads state files from disk or from given bytes, and saves them. Loading bounds the size,
 * records a SHA-256, the canonical path and the size, and refuses text that is not UTF-8. It then
 * parses the text, reduces the source URL with display_url and validates the result. An optional
 * check sees the validated metadata and counts, with the raw bytes, before the full record is
 * parsed. Saving validates only the scalars and source, creates owner-only parent directories, and
 * replaces the file with the pretty form.
 */
#include "state_file/state_file_io.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "fileio/fs_context.h"
#include "fileio/user_file.h"
#include "platform/platform.h"
#include "state_file/display_url.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace vesk {
namespace {

// The limit in this message is written out by hand and must stay equal to MAX_STATE_FILE_BYTES.
std::string too_large(uint64_t n) {
  return "invalid_args: state file is too large (" + std::to_string(n) +
         " bytes); maximum supported size is 52428800 bytes";
}

}  // namespace

Result<std::string> canonical_path_text(const std::filesystem::path& path, std::string_view shown) {
  auto final = platform::final_path(path);
  if (!final) {
    return fail(std::move(final.error()).context("invalid_args: failed to canonicalize " + std::string(shown)));
  }
  std::string text = platform::path_to_utf8(*final);
  // Backslashes become slashes and ASCII letters are lowered, so comparisons of this text ignore
  // separator style and ASCII case.
  std::replace(text.begin(), text.end(), '\\', '/');
  return ascii_lower(text);
}

Result<LoadedStateFile> load_state_file_bytes(std::string_view bytes, std::string canonical_path,
                                              std::string_view shown, StateFileContents contents,
                                              const StateFileCheck& check) {
  // Bytes passed in directly have had no read limit applied, so the size is checked here as well.
  if (bytes.size() > MAX_STATE_FILE_BYTES) return fail(too_large(bytes.size()));
  LoadedStateFile loaded;
  // Hash, path and size describe the whole text as given and are set before any parse.
  loaded.sha256 = platform::sha256_hex(bytes);
  loaded.canonicalPath = std::move(canonical_path);
  loaded.bytes = bytes.size();
  // A byte-order mark is valid UTF-8 and is left for the JSON reader to refuse.
  if (auto fault = utf8_fault(bytes)) {
    return fail(Error(*fault).context("invalid_args: state file is not valid UTF-8: " + std::string(shown)));
  }
  const auto parse_failed = [](Error cause) {
    return fail(std::move(cause).context("invalid_args: failed to parse state file JSON"));
  };
  // Counted first whenever the whole record may never be wanted; both readings fail alike.
  if (contents == StateFileContents::kCountsOnly || check) {
    auto summary = parse_state_file_summary(bytes);
    if (!summary) return parse_failed(std::move(summary.error()));
    loaded.file = std::move(summary->file);
    loaded.counts = summary->counts;
  } else {
    auto file = parse_state_file(bytes);
    if (!file) return parse_failed(std::move(file.error()));
    loaded.file = std::move(*file);
    loaded.counts = state_file_counts(loaded.file);
  }
  // The URL is reduced before validation, so the origin is compared with the reduced URL.
  loaded.file.source.url = display_url(loaded.file.source.url);
  if (auto valid = validate_state_file(loaded.file); !valid) return std::unexpected(std::move(valid.error()));
  // Without a check, the parse above is the result. Under kCountsOnly, the file's collections are
  // empty.
  if (!check) return loaded;
  // The check's error is returned as it is, and the full parse is then skipped.
  if (auto passed = check(loaded, bytes); !passed) return std::unexpected(std::move(passed.error()));
  if (contents == StateFileContents::kCountsOnly) return loaded;
  // Only after the check has passed is the full record built. The counts stay the summary's.
  auto file = parse_state_file(bytes);
  if (!file) return parse_failed(std::move(file.error()));
  loaded.file = std::move(*file);
  loaded.file.source.url = display_url(loaded.file.source.url);
  return loaded;
}

Result<LoadedStateFile> open_state_file(const std::filesystem::path& path, std::string_view shown,
                                        StateFileContents contents, const StateFileCheck& check) {
  const std::string read_failed = "invalid_args: failed to read state file " + std::string(shown);
  Result<std::string> canonical;
  // A file that is already too large is never read into memory.
  auto bytes = read_user_file(
      path,
      {.max_bytes = MAX_STATE_FILE_BYTES,
       .look_failed = read_failed,
       .not_a_file = "invalid_args: state file path is not a file: " + std::string(shown),
       .too_large = too_large,
       .read_failed = read_failed},
      [&]() -> Result<void> {
        // The canonical path is resolved inside read_user_file's callback, and its error is handed
        // back to fail the read.
        canonical = canonical_path_text(path, shown);
        if (!canonical) return std::unexpected(canonical.error());
        return {};
      });
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return load_state_file_bytes(*bytes, std::move(*canonical), shown, contents, check);
}

Result<LoadedStateFile> open_state_file(std::string_view path, StateFileContents contents,
                                        const StateFileCheck& check) {
  // The UTF-8 text serves both as the path and as the name shown in errors.
  return open_state_file(platform::path_from_utf8(path), path, contents, check);
}

Result<uint64_t> write_state_file(std::string_view path, const ActiveOriginStateFile& file) {
  // The rules look at the fields before the storage: check those, not a copy of the whole state.
  ActiveOriginStateFile head;
  head.schemaVersion = file.schemaVersion;
  head.tool = file.tool;
  head.kind = file.kind;
  head.source = file.source;
  // The URL is reduced as it will be written, so validation sees the stored form.
  head.source.url = display_url(head.source.url);
  if (auto valid = validate_state_file(head); !valid) {
    return std::unexpected(std::move(valid.error()));
  }

  const std::filesystem::path target = platform::path_from_utf8(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    // Parent directories are created owner-only. An empty parent means the current directory, so
    // nothing is created.
    if (auto made = add_create_context(platform::create_owner_only_dirs(parent), parent); !made) {
      return std::unexpected(std::move(made.error()));
    }
  }
  const std::string bytes = json::sized_text(
      [&](json::TextSink& sink) { write_state_file_json(sink, file, head.source, true); });
  if (auto wrote = platform::replace_file(target, bytes); !wrote) {
    return fail(std::move(wrote.error()).context("failed to write " + std::string(path)));
  }
  // The result is the length of the pretty form that was written.
  return bytes.size();
}

}  // namespace vesk
