/*
 * Checks the path syntax helpers and the Windows name rules against tables of text cases, running
 * both syntaxes on any machine since the helpers take the syntax as an argument. Component splits
 * are compared through a readable string form, and the join tests check containment by joining
 * both the path and the directory onto the same base. Only the strict-text case that needs raw
 * bytes in a native path depends on the running platform.
 */
#include "path_syntax/path_syntax.h"

#include <gtest/gtest.h>

#include "path_syntax/windows_names.h"
#include "platform/platform.h"

namespace vesk {
namespace {

using K = PathComponentKind;

// Components written as text: a prefix as "P:<text>", the root as "/", "." and ".." as they are.
std::vector<std::string> shown(std::string_view path, PathSyntax syntax) {
  // Tagging a prefix with "P:" keeps it apart from a name of the same text, and each root prints
  // as "/" whatever separator it held, so the tables show only what the splitting decided.
  std::vector<std::string> out;
  for (const PathComponent& c : path_components(path, syntax)) {
    switch (c.kind) {
      case K::kPrefix: out.push_back("P:" + std::string(c.text)); break;
      case K::kRoot: out.push_back("/"); break;
      default: out.emplace_back(c.text);
    }
  }
  return out;
}

TEST(PathSyntax, WindowsComponents) {
  struct Case {
    std::string_view path;
    std::vector<std::string> components;
  };
  // The cases cover each prefix kind: after "\\?\C:" only "\" separates, so "a/b" stays one name
  // and the trailing "." is kept, while outside verbatim paths only a leading "." survives, as in
  // ".\a\.\b\..", whose inner "." is dropped and whose ".." is kept unresolved.
  const Case cases[] = {
      {R"(C:\Program Files\Mozilla Firefox\firefox.exe)",
       {"P:C:", "/", "Program Files", "Mozilla Firefox", "firefox.exe"}},
      {"C:/a//b/", {"P:C:", "/", "a", "b"}},
      {"C:x", {"P:C:", "x"}},
      {"C:", {"P:C:"}},
      {R"(\x)", {"/", "x"}},
      {R"(.\a\.\b\..)", {".", "a", "b", ".."}},
      {R"(C:.\a)", {"P:C:", ".", "a"}},
      {R"(..\..)", {"..", ".."}},
      {R"(\\server\share\dir\f)", {R"(P:\\server\share)", "/", "dir", "f"}},
      {"//server/share", {"P://server/share"}},
      {R"(\\?\C:\a/b\.)", {R"(P:\\?\C:)", "/", "a/b", "."}},
      {R"(\\?\UNC\srv\sh\x)", {R"(P:\\?\UNC\srv\sh)", "/", "x"}},
      {R"(\\?\pictures\x)", {R"(P:\\?\pictures)", "/", "x"}},
      {R"(\\.\COM1)", {R"(P:\\.\COM1)"}},
      {"", {}},
      {"name\\", {"name"}},
      {"1:x", {"1:x"}},  // a drive is a letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.path, PathSyntax::kWindows), c.components) << c.path;
  }
}

TEST(PathSyntax, PosixComponents) {
  EXPECT_EQ(shown("/usr//bin/firefox/", PathSyntax::kPosix),
            (std::vector<std::string>{"/", "usr", "bin", "firefox"}));
  // The same rule holds on POSIX: the leading "." stays, the one between names is dropped.
  EXPECT_EQ(shown("./a/./b/..", PathSyntax::kPosix),
            (std::vector<std::string>{".", "a", "b", ".."}));
  // Backslashes and drive letters are ordinary characters there.
  EXPECT_EQ(shown(R"(C:\a\b)", PathSyntax::kPosix), (std::vector<std::string>{R"(C:\a\b)"}));
}

TEST(PathSyntax, FileNameAndBareName) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> file_name;
    bool bare;
  };
  // A lone prefix is one component, so "C:" is bare, while "C:x" is prefix plus name; the last
  // case shows quotes are not stripped, leaving the closing quote in the file name.
  const Case cases[] = {
      {R"(C:\Program Files\Mozilla Firefox\firefox.exe)", "firefox.exe", false},
      {"firefox.exe", "firefox.exe", true},
      {R"(state\)", "state", true},
      {"a/b", "b", false},
      {R"(dir\.)", "dir", true},
      {".", std::nullopt, true},
      {"..", std::nullopt, true},
      {R"(a\..)", std::nullopt, false},
      {"C:", std::nullopt, true},
      {"C:x", "x", false},
      {R"(\x)", "x", false},
      {R"(C:\)", std::nullopt, false},
      {"", std::nullopt, false},
      {R"("C:\Mozilla Firefox\firefox.exe")", R"(firefox.exe")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path, PathSyntax::kWindows), c.file_name) << c.path;
    EXPECT_EQ(is_bare_name(c.path, PathSyntax::kWindows), c.bare) << c.path;
  }
  EXPECT_EQ(path_file_name("/usr/bin/firefox-esr", PathSyntax::kPosix), "firefox-esr");
  EXPECT_FALSE(is_bare_name("/x", PathSyntax::kPosix));
}

TEST(PathSyntax, SamePath) {
  struct Case {
    std::string_view a, b;
    PathSyntax syntax;
    bool same;
  };
  // The verbatim and plain drive paths differ because the prefix key starts with the kind, and
  // names compare exactly, so "b.json" and "B.json" differ even though the drive letter case does
  // not matter.
  const Case cases[] = {
      {R"(C:\a\b.json)", "C:/a//b.json/", PathSyntax::kWindows, true},
      {R"(C:\a\b.json)", R"(c:\a\b.json)", PathSyntax::kWindows, true},
      {R"(\\srv\share\x)", "//srv/share/x", PathSyntax::kWindows, true},
      {R"(C:\a\b.json)", R"(C:\a\B.json)", PathSyntax::kWindows, false},
      {R"(C:\a\b.json)", R"(C:a\b.json)", PathSyntax::kWindows, false},
      {R"(C:\a\b.json)", R"(D:\a\b.json)", PathSyntax::kWindows, false},
      {R"(\\?\C:\a)", R"(C:\a)", PathSyntax::kWindows, false},
      {"/a/b.json", "//a///b.json/", PathSyntax::kPosix, true},
      {"/a/b.json", "a/b.json", PathSyntax::kPosix, false},
      {R"(/a\b)", "/a/b", PathSyntax::kPosix, false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b, c.syntax), c.same) << c.a << " " << c.b;
}

TEST(PathSyntax, SearchPathLists) {
  using List = std::vector<std::string>;
  struct Case {
    std::string_view list;
    PathSyntax syntax;
    List entries;
  };
  // In the third case quotes open and close mid-entry, so the ";" inside the quoted part stays in
  // the entry and the quotes vanish; in ";"";x" the quoted empty text still leaves an empty entry.
  const Case cases[] = {
      {R"(C:\a;C:\b)", PathSyntax::kWindows, {R"(C:\a)", R"(C:\b)"}},
      {R"(C:\a;;C:\b;)", PathSyntax::kWindows, {R"(C:\a)", "", R"(C:\b)", ""}},
      {R"("C:\Program Files\x";C:\som"e;di"r)", PathSyntax::kWindows,
       {R"(C:\Program Files\x)", R"(C:\some;dir)"}},
      {R"(;"";x)", PathSyntax::kWindows, {"", "", "x"}},
      {"", PathSyntax::kWindows, {}},
      {"/usr/bin::/bin", PathSyntax::kPosix, {"/usr/bin", "", "/bin"}},
      {R"("a;b")", PathSyntax::kPosix, {R"("a;b")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_path_list(c.list, c.syntax), c.entries) << c.list;
}

TEST(PathSyntax, JoinedPathsStartingWithABase) {
  // Whether base / `path`, taken from `from`, begins with `from` / `dir`.
  struct Case {
    std::string_view from;
    std::string_view path;
    std::string_view dir;
    PathSyntax syntax;
    bool inside;
  };
  constexpr auto W = PathSyntax::kWindows;
  constexpr auto P = PathSyntax::kPosix;
  // Example trace: base "C:\work" with "\work\d\x.json" has a root only, so the base keeps just
  // "C:" and the path becomes C:, root, work, d, x.json, which begins with C:, root, work, d.
  // "C:d\x.json" has its own prefix and no root, so it cannot match the rooted directory; "\\SRV"
  // differs from "\\srv" because only the drive letter is case-folded in a prefix key.
  const Case cases[] = {
      {R"(C:\work)", R"(d\x.json)", "d", W, true},
      {R"(C:\work)", "./d//a/b.json", "d", W, true},
      {R"(C:\work)", R"(d\..\x.json)", "d", W, true},  // nothing is resolved
      {R"(C:\work)", "d", "d", W, true},
      {R"(C:\work)", R"(d-old\x.json)", "d", W, false},
      {R"(C:\work)", R"(D\x.json)", "d", W, false},
      {R"(C:\work)", R"(c:\work\d\x.json)", "d", W, true},  // the drive letter in either case
      {R"(C:\work)", R"(C:\Work\d\x.json)", "d", W, false},
      {R"(C:\work)", "C:/work/./d/x.json", "d", W, true},
      {R"(C:\work)", R"(\work\d\x.json)", "d", W, true},  // a root keeps the base's drive
      {R"(C:\work)", R"(C:d\x.json)", "d", W, false},       // a drive of its own
      {R"(C:\work)", R"(E:\work\d\x.json)", "d", W, false},
      {R"(C:\work)", R"(C:\other\d\x.json)", "d", W, false},
      {R"(\\srv\sh\w)", "//srv/sh/w/d/x", "d", W, true},
      {R"(\\srv\sh\w)", R"(\\SRV\sh\w\d\x)", "d", W, false},
      {R"(\\?\C:\w)", R"(\\?\c:\w\d\x)", "d", W, true},
      {R"(\\?\C:\w)", R"(C:\w\d\x)", "d", W, false},
      {"/home/me/work", "d/x.json", "d", P, true},
      {"/home/me/work", "/home/me/work/d/x.json", "d", P, true},
      {"/home/me/work", "/home/me/./work//d/x.json", "d", P, true},
      {"/home/me/work", R"(d\x.json)", "d", P, false},
      {"/home/me/work", "/tmp/work/d/x.json", "d", P, false},
  };
  for (const Case& c : cases) {
    const auto path = joined_path_components(c.from, c.path, c.syntax);
    const auto dir = joined_path_components(c.from, c.dir, c.syntax);
    EXPECT_EQ(path_components_start_with(path, dir), c.inside) << c.from << " | " << c.path;
  }
}

TEST(PathSyntax, WindowsAliasedNames) {
  // Names with a trailing "." or " ", and device names in any case, with an extension or with
  // blanks before the dot, all count as aliased.
  for (std::string_view name : {"Default.", "...", "a ", "CON", "con", "Nul.txt", "aux.tar.gz",
                                "COM1", "lpt9", "PRN .x", "nul "}) {
    EXPECT_TRUE(windows_aliases_file_name(name)) << name;
  }
  // The near misses: device names followed by more letters, COM0 and COM10 outside the single
  // digits 1 to 9, a leading dot whose base is empty, and "x.CON" whose base before the first dot
  // is "x".
  for (std::string_view name : {"Default", ".hidden", "a..b", "CONSOLE", "COM0", "COM10", "LPT",
                                "my profile", "x.CON"}) {
    EXPECT_FALSE(windows_aliases_file_name(name)) << name;
  }
}

TEST(PathSyntax, StrictPathText) {
  // A backslash survives strict conversion unchanged and the text round-trips, so a value comes
  // back.
  EXPECT_EQ(path_text_strict(platform::path_from_utf8("a/caf\xC3\xA9\\b")), "a/caf\xC3\xA9\\b");
  EXPECT_EQ(path_text_as_is(platform::path_from_utf8("/snap/bin/firefox")), "/snap/bin/firefox");
  // Only POSIX builds a native path from a std::string byte for byte, so these bytes reach
  // path_text_strict without conversion and must fail its round trip.
  if (native_path_syntax() == PathSyntax::kPosix) {
    EXPECT_EQ(path_text_strict(std::filesystem::path(std::string("bad\xFF"))), std::nullopt);
  }
}

TEST(PathSyntax, AbsolutePaths) {
  for (std::string_view path : {R"(C:\x)", "c:/", R"(\\server\share)", R"(\\?\C:)",
                                R"(\\?\UNC\s\h\x)", R"(\\.\COM1)"}) {
    EXPECT_TRUE(is_absolute_path(path, PathSyntax::kWindows)) << path;
  }
  // Relative on Windows: "C:" and "C:x" lack a root after the drive, and "\x" and "/x" have a root
  // but no drive.
  for (std::string_view path : {"C:", "C:x", R"(\x)", "/x", "x", ""}) {
    EXPECT_FALSE(is_absolute_path(path, PathSyntax::kWindows)) << path;
  }
  EXPECT_TRUE(is_absolute_path("/x", PathSyntax::kPosix));
  EXPECT_FALSE(is_absolute_path(R"(C:\x)", PathSyntax::kPosix));
}

}  // namespace
}  // namespace vesk
