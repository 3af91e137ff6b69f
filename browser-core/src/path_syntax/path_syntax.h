#pragma once
// Path text taken apart by the rules of either platform, as plain functions of the text and the
// syntax, so the Windows rules can be tested on any machine. `native_path_syntax()` names the
// syntax of the running platform.
//
// Windows: "\" and "/" both separate (only "\" after a verbatim "\\?\" prefix). A path may begin
// with a prefix: a drive "C:", a share "\\server\share", a device "\\.\name", or a verbatim
// "\\?\name", "\\?\C:" or "\\?\UNC\server\share". A separator right after the prefix (or at the
// start) is the root. POSIX: "/" separates; a leading "/" is the root.
// Components: the prefix, the root, then the names between separators; repeated separators and
// trailing ones add nothing, and "." counts only as the very first name of a path that has no
// root (except in verbatim paths, where every "." counts).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_path_syntax.h"

namespace vesk {

using platform::native_path_syntax;
using platform::PathSyntax;

enum class PathComponentKind { kPrefix, kRoot, kCurrent, kParent, kNormal };

struct PathComponent {
  PathComponentKind kind;
  std::string_view text;  ///< the component as it stands in the path
  bool operator==(const PathComponent&) const = default;
};

enum class WindowsPrefixKind { kNone, kDisk, kUnc, kDevice, kVerbatim, kVerbatimDisk, kVerbatimUnc };

struct WindowsPrefix {
  WindowsPrefixKind kind = WindowsPrefixKind::kNone;
  size_t length = 0;  ///< bytes of the path that the prefix takes
};

/// The prefix a Windows path begins with.
WindowsPrefix windows_prefix(std::string_view path);

/// The components of `path`, in order. The views point into `path`.
std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax);

/// True when both texts name the same path component by component: the separator style, doubled
/// and trailing separators do not matter, nor the case of a drive letter; names compare exactly.
bool same_path(std::string_view a, std::string_view b, PathSyntax syntax);

/// The last component when it is a plain name (not a prefix, root, "." or ".."); nullopt
/// otherwise, as for "C:\", "a\.." or "".
std::optional<std::string_view> path_file_name(std::string_view path, PathSyntax syntax);

/// True when the path splits into exactly one component: "name", "name\", "." and ".." are bare,
/// while "a\b", "C:x", "\x" and "" are not (a drive prefix and a root count as components).
bool is_bare_name(std::string_view path, PathSyntax syntax);

/// True when the path does not depend on the working folder or the current drive. POSIX: a
/// leading "/". Windows: a drive followed by a root ("C:\"), or a share, device or verbatim
/// prefix; "C:x" and "\x" are relative.
bool is_absolute_path(std::string_view path, PathSyntax syntax);

/// The entries of a search-path list such as PATH. Windows: separated by ";" outside double
/// quotes, the quotes themselves removed; POSIX: separated by ":". Empty entries are kept (they
/// stand for the working directory); an empty list has no entries.
std::vector<std::string> split_path_list(std::string_view list, PathSyntax syntax);

/// The UTF-8 text of a path with its separators as they stand ("/" stays "/" on Windows too);
/// what is not valid Unicode shows as U+FFFD.
std::string path_text_as_is(const std::filesystem::path& path);

/// `path_text_as_is`, or nullopt when the path is not valid Unicode.
std::optional<std::string> path_text_strict(const std::filesystem::path& path);

/// The components of `path` taken from the directory `base`, lexically (nothing resolved, nothing
/// read from disk): `path` alone when it is absolute or has a prefix of its own, `base`'s prefix
/// followed by `path` when `path` has only a root, else `base` followed by `path`. The views
/// point into the two texts.
std::vector<PathComponent> joined_path_components(std::string_view base, std::string_view path,
                                                  PathSyntax syntax);

/// True when `path` begins with every component of `base`, whole components compared: "."
/// components do not count, a root matches a root, prefixes match by kind with "/" and "\"
/// alike and the drive letter in either case, and every other component compares exactly.
bool path_components_start_with(std::span<const PathComponent> path,
                                std::span<const PathComponent> base);

}  // namespace vesk
