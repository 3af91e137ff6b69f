#pragma once
// Context adders that name a failed file-system operation and its path in the outermost message
// of an error ("failed to write {path}"), the operating system's error staying as the cause.

#include <filesystem>
#include <string_view>
#include <utility>

#include "error/error.h"
#include "path_syntax/path_syntax.h"
#include "platform/platform.h"

namespace vesk {

namespace detail {
template <class T>
Result<T> add_shown_path_context(Result<T> outcome, std::string_view what, std::string_view shown) {
  if (!outcome) {
    std::string message(what);
    message += shown;
    outcome.error().context(std::move(message));
  }
  return outcome;
}
template <class T>
Result<T> add_path_context(Result<T> outcome, std::string_view what,
                           const std::filesystem::path& path) {
  if (outcome) return outcome;
  return add_shown_path_context(std::move(outcome), what, platform::path_to_utf8(path));
}
}  // namespace detail

/// A failure becomes "failed to write {path}" over its cause; success passes through.
template <class T>
Result<T> add_write_context(Result<T> outcome, const std::filesystem::path& path) {
  return detail::add_path_context(std::move(outcome), "failed to write ", path);
}

/// A failure becomes "failed to read {path}" over its cause (opening a directory listing).
template <class T>
Result<T> add_read_dir_context(Result<T> outcome, const std::filesystem::path& path) {
  return detail::add_path_context(std::move(outcome), "failed to read ", path);
}

/// A failure becomes "failed to create {path}" over its cause, the folder named with its
/// separators as they stand, as the user typed it ("a/b" stays "a/b" on Windows).
template <class T>
Result<T> add_create_context(Result<T> outcome, const std::filesystem::path& path) {
  if (outcome) return outcome;
  return detail::add_shown_path_context(std::move(outcome), "failed to create ",
                                       path_text_as_is(path));
}

/// A failure becomes "failed to publish {path}" over its cause (renaming a temporary file over
/// its final name; `path` is the final name).
template <class T>
Result<T> publish_error_context(Result<T> outcome, const std::filesystem::path& path) {
  return detail::add_path_context(std::move(outcome), "failed to publish ", path);
}

}  // namespace vesk
