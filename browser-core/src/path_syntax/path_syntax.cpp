/*
 * Splits path text into typed components by Windows or POSIX rules, working only on strings so
 * either syntax runs on any machine. windows_prefix finds the drive, share, device or verbatim
 * prefix, and path_components builds on it to emit prefix, root and names as views into the input.
 * The comparison, file-name, joining and prefix-matching helpers all work on those component
 * lists. Prefixes compare through a key of their kind plus normalized text, while names compare
 * byte for byte. The filesystem::path helpers go through the platform's UTF-8 conversion instead.
 */
#include "path_syntax/path_syntax.h"

#include <algorithm>

#include "platform/platform.h"

namespace vesk {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// Where the name that starts at `from` ends: at the next separator or the end.
size_t name_end(std::string_view path, size_t from, bool backslash_only) {
  for (size_t i = from; i < path.size(); ++i) {
    if (path[i] == '\\' || (!backslash_only && path[i] == '/')) return i;
  }
  return path.size();
}

// "server\share" starting at `from`: where the share name ends.
size_t server_share_end(std::string_view path, size_t from, bool backslash_only) {
  // Example: "\\srv\sh\x" from 2 gives a server end of 5 and a share end of 8, so the prefix is
  // "\\srv\sh"; with no separator after the server the prefix runs to the end of the path.
  const size_t server = name_end(path, from, backslash_only);
  if (server == path.size()) return server;
  return name_end(path, server + 1, backslash_only);
}

bool is_verbatim(WindowsPrefixKind kind) {
  return kind == WindowsPrefixKind::kVerbatim || kind == WindowsPrefixKind::kVerbatimDisk ||
         kind == WindowsPrefixKind::kVerbatimUnc;
}

// What makes two prefixes the same place: their kind, "/" and "\\" alike outside verbatim paths,
// and the drive letter in either case.
std::string prefix_key(std::string_view text) {
  const WindowsPrefixKind kind = windows_prefix(text).kind;
  std::string key(text);
  // Only non-verbatim prefixes fold "/" to "\", since in verbatim paths "/" is an ordinary
  // character.
  if (!is_verbatim(kind)) std::ranges::replace(key, '/', '\\');
  if (kind == WindowsPrefixKind::kDisk) key[0] = ascii_upper(key[0]);
  // Index 4 is the drive letter right after "\\?\".
  if (kind == WindowsPrefixKind::kVerbatimDisk) key[4] = ascii_upper(key[4]);
  // The kind's number leads the key, so prefixes of different kinds never match; "c:" becomes
  // "1C:" because kDisk is the second enumerator.
  key.insert(key.begin(), static_cast<char>('0' + static_cast<int>(kind)));
  return key;
}

bool same_component(const PathComponent& a, const PathComponent& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == PathComponentKind::kRoot) return true;
  if (a.kind == PathComponentKind::kPrefix) return prefix_key(a.text) == prefix_key(b.text);
  return a.text == b.text;
}

}  // namespace

WindowsPrefix windows_prefix(std::string_view path) {
  // The verbatim forms are tested first because they, like the device form, begin with two
  // backslashes and would otherwise be read as a share.
  if (path.starts_with("\\\\?\\")) {
    const std::string_view rest = path.substr(4);
    if (rest.starts_with("UNC\\")) {
      // Position 8 is just past "\\?\UNC\", where the server name starts; only "\" separates
      // server and share here.
      return {WindowsPrefixKind::kVerbatimUnc, server_share_end(path, 8, true)};
    }
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
        (rest.size() == 2 || rest[2] == '\\')) {
      // Six bytes cover "\\?\C:"; the letter must be followed by the end or "\", else the text
      // falls through to the plain verbatim form.
      return {WindowsPrefixKind::kVerbatimDisk, 6};
    }
    return {WindowsPrefixKind::kVerbatim, name_end(path, 4, true)};
  }
  if (path.starts_with("\\\\.\\")) return {WindowsPrefixKind::kDevice, name_end(path, 4, false)};
  // Any mix of two leading separators starts a share, so "//server/share" is one too.
  if (path.size() >= 2 && is_windows_separator(path[0]) && is_windows_separator(path[1])) {
    return {WindowsPrefixKind::kUnc, server_share_end(path, 2, false)};
  }
  // A drive needs an ASCII letter, so "1:x" has no prefix.
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    return {WindowsPrefixKind::kDisk, 2};
  }
  return {};
}

std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax) {
  std::vector<PathComponent> out;
  WindowsPrefix prefix;
  if (syntax == PathSyntax::kWindows) prefix = windows_prefix(path);
  const bool verbatim = is_verbatim(prefix.kind);
  // "/" separates on POSIX and in non-verbatim Windows paths; "\" separates only on Windows.
  auto separator = [&](char c) {
    return c == '/' ? syntax == PathSyntax::kPosix || !verbatim
                    : c == '\\' && syntax == PathSyntax::kWindows;
  };
  if (prefix.length > 0) out.push_back({PathComponentKind::kPrefix, path.substr(0, prefix.length)});
  std::string_view rest = path.substr(prefix.length);
  // A root is recognised only right after the prefix, or at the start when there is none.
  const bool rooted = !rest.empty() && separator(rest.front());
  if (rooted) {
    out.push_back({PathComponentKind::kRoot, rest.substr(0, 1)});
    rest.remove_prefix(1);
  }
  // A leading "." says "relative to here"; elsewhere it adds nothing.
  const bool leading_dot_counts =
      !rooted && (prefix.kind == WindowsPrefixKind::kNone || prefix.kind == WindowsPrefixKind::kDisk);
  bool first = true;
  // first forces one pass even on an empty rest and marks the only name where a "." may count
  // outside verbatim paths; empty names from doubled or trailing separators are skipped.
  while (!rest.empty() || first) {
    size_t end = 0;
    while (end < rest.size() && !separator(rest[end])) ++end;
    const std::string_view name = rest.substr(0, end);
    if (name == "..") {
      out.push_back({PathComponentKind::kParent, name});
    } else if (name == ".") {
      if (verbatim || (first && leading_dot_counts)) out.push_back({PathComponentKind::kCurrent, name});
    } else if (!name.empty()) {
      out.push_back({PathComponentKind::kNormal, name});
    }
    first = false;
    // min keeps the step in range when the last name has no separator after it.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b, PathSyntax syntax) {
  // A prefix counts by what it names: "\\server\share" is "//server/share", "c:" is "C:".
  return std::ranges::equal(path_components(a, syntax), path_components(b, syntax),
                            same_component);
}

std::optional<std::string_view> path_file_name(std::string_view path, PathSyntax syntax) {
  const auto components = path_components(path, syntax);
  // A trailing "." is never a component outside verbatim paths, so "dir\." yields "dir", while
  // "a\.." ends in a parent and gives nullopt.
  if (components.empty() || components.back().kind != PathComponentKind::kNormal) {
    return std::nullopt;
  }
  return components.back().text;
}

bool is_bare_name(std::string_view path, PathSyntax syntax) {
  // A lone prefix or root is one component too, so "C:" is bare but "C:x" is not.
  return path_components(path, syntax).size() == 1;
}

bool is_absolute_path(std::string_view path, PathSyntax syntax) {
  if (syntax == PathSyntax::kPosix) return path.starts_with('/');
  const WindowsPrefix prefix = windows_prefix(path);
  // Share, device and verbatim prefixes are absolute on their own; no prefix means relative, even
  // with a root.
  if (prefix.kind != WindowsPrefixKind::kDisk) return prefix.kind != WindowsPrefixKind::kNone;
  // A drive is absolute only when a separator follows it directly.
  return path.size() > prefix.length && is_windows_separator(path[prefix.length]);
}

std::vector<std::string> split_path_list(std::string_view list, PathSyntax syntax) {
  std::vector<std::string> entries;
  // Only a truly empty list has no entries; ";" gives two empty ones.
  if (list.empty()) return entries;
  std::string entry;
  bool quoted = false;
  for (char c : list) {
    // On Windows quotes toggle quoting and are dropped; POSIX keeps them as characters.
    if (syntax == PathSyntax::kWindows && c == '"') {
      quoted = !quoted;
    } else if (c == (syntax == PathSyntax::kWindows ? ';' : ':') && !quoted) {
      entries.push_back(std::move(entry));
      entry.clear();
    } else {
      entry += c;
    }
  }
  // The last entry is always pushed, so a trailing separator leaves a final empty entry.
  entries.push_back(std::move(entry));
  return entries;
}

std::string path_text_as_is(const std::filesystem::path& path) {
  // The platform's text conversion shows "/" as "\\" on Windows, so it gets one piece between
  // forward slashes at a time.
  const auto& native = path.native();
  using Char = std::filesystem::path::value_type;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = native.find(Char{'/'}, start);
    // When no slash is left, npos - start still exceeds what remains, and substr takes the rest.
    out += platform::path_to_utf8(std::filesystem::path(native.substr(start, slash - start)));
    if (slash == native.npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::optional<std::string> path_text_strict(const std::filesystem::path& path) {
  // The lossy conversion marks what does not decode, so a path that survives the round trip
  // unchanged was valid Unicode.
  std::string text = path_text_as_is(path);
  if (platform::path_from_utf8(text).native() != path.native()) return std::nullopt;
  return text;
}

std::vector<PathComponent> joined_path_components(std::string_view base, std::string_view path,
                                                  PathSyntax syntax) {
  std::vector<PathComponent> tail = path_components(path, syntax);
  // A path with its own prefix ignores the base entirely, even a drive-relative one such as "C:d".
  if (!tail.empty() && tail.front().kind == PathComponentKind::kPrefix) return tail;
  std::vector<PathComponent> out = path_components(base, syntax);
  if (!tail.empty() && tail.front().kind == PathComponentKind::kRoot) {
    // A root alone keeps only the drive or share of the base.
    const bool prefixed = !out.empty() && out.front().kind == PathComponentKind::kPrefix;
    // Example: base "C:\work" with "\x" keeps only "C:", then the root and "x" follow.
    out.resize(prefixed ? 1 : 0);
  }
  // Nothing is resolved: ".." and "." from either side stay in the list.
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

bool path_components_start_with(std::span<const PathComponent> path,
                                std::span<const PathComponent> base) {
  // "." components are skipped on both sides, so "C:/work/./d" begins with "C:\work\d".
  auto counted = [](const PathComponent& c) { return c.kind != PathComponentKind::kCurrent; };
  auto p = path.begin();
  for (const PathComponent& b : base) {
    if (!counted(b)) continue;
    while (p != path.end() && !counted(*p)) ++p;
    if (p == path.end() || !same_component(*p, b)) return false;
    ++p;
  }
  // A base with no counted components matches every path.
  return true;
}

}  // namespace vesk
