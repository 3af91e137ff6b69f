/*
 * Reads a user-named file in fixed steps: look at the path, check its kind, run the optional hook,
 * check the size, read under the same bound, and check UTF-8 if asked. Each failure is worded by
 * the caller's rules.
 */
#include "fileio/user_file.h"

#include <utility>

#include "platform/platform.h"
#include "text/utf8.h"

namespace vesk {

Result<std::string> read_user_file(const std::filesystem::path& path, const UserFileRules& rules,
                                   const std::function<Result<void>()>& once_a_file) {
  auto info = platform::file_info(path);
  if (!info) return fail(std::move(info.error()).context(rules.look_failed));
  if (info->kind != platform::FileKind::kFile) return fail(rules.not_a_file);
  if (once_a_file) {
    // The hook's error goes back without any context from the rules.
    if (auto ok = once_a_file(); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (info->size > rules.max_bytes) return fail(rules.too_large(info->size));
  // The read is capped at max_bytes again, since the size checked above may be stale by the time
  // the file is read.
  auto bytes = platform::read_file(path, {.max_bytes = rules.max_bytes});
  if (bytes && rules.utf8 && !is_valid_utf8(*bytes)) {
    // Turning bad UTF-8 into an error here lets it pick up the same read_failed context as a
    // system read error on the next line.
    bytes = fail("stream did not contain valid UTF-8");
  }
  if (!bytes) return fail(std::move(bytes.error()).context(rules.read_failed));
  return bytes;
}

}  // namespace vesk
