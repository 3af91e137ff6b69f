/*
 * Google Test checks for the skills module. They cover newline normalisation, byte-ordered stable
 * sorting, a table of front-matter inputs, and both lookup modes. The `SkillsTest` fixture writes
 * files under `root()` and controls the two directory variables through `set_dirs`. Tests for
 * directory mode first lay out folders under `root()/skills` with `add_skill` and then call
 * `use_skills_dir`. Expected values are built with the module's own `normalize_newlines`, and the
 * directory's listing order is read back where ties depend on it.
 */
#include "skills/skills.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "platform/platform.h"
#include "skills/core_skill.h"
#include "support/temp_home.h"

namespace vesk::skills {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns and invalid bytes exactly as given. The line-end and UTF-8
// cases depend on that.
void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh temporary folder and a clean skills environment (neither variable set) for each test.
class SkillsTest : public testing::TempHome {
 protected:
  // Both variables are written on every call, so each test states the whole lookup setup instead
  // of inheriting part of it.
  static void set_dirs(std::optional<std::string> corvane, std::optional<std::string> vesk) {
    platform::set_env("CORVANE_SKILLS_DIR", corvane);
    platform::set_env("VESK_BROWSER_SKILLS_DIR", vesk);
  }
  fs::path skills_dir_path() const { return root() / "skills"; }
  // Only the first variable is set, pointing at `root()/skills`.
  void use_skills_dir() { set_dirs(platform::path_to_utf8(skills_dir_path()), std::nullopt); }
  void add_skill(std::string_view folder, std::string_view content) {
    write_bytes(skills_dir_path() / folder / "SKILL.md", content);
  }
};

TEST(NormalizeNewlines, CrLfThenLoneCr) {
  // "\n\r\n" is an LF followed by a CRLF pair, so it becomes two LFs.
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
  EXPECT_EQ(normalize_newlines("\r\r\n\n"), "\n\n\n");
  EXPECT_EQ(normalize_newlines(""), "");
}

TEST(SortSkills, StableAndByteOrdered) {
  std::vector<SkillSummary> skills = {{"b", "0"}, {"a", "1"}, {"ab", "2"}, {"a", "3"},
                                      {"B", "4"}, {"\xC3\xA9", "5"}, {"z", "6"}};
  // Expected order: uppercase "B" comes first, the two "a" entries keep their input order 1 then
  // 3, "ab" follows its prefix "a", and the entry with the 0xC3 lead byte comes last.
  sort_skills_by_name(skills);
  std::vector<std::string> order;
  for (const SkillSummary& s : skills) order.push_back(s.name + "/" + s.description);
  EXPECT_EQ(order, (std::vector<std::string>{"B/4", "a/1", "a/3", "ab/2", "b/0", "z/6",
                                             "\xC3\xA9/5"}));
}

TEST_F(SkillsTest, ParsesFrontMatter) {
  struct Case {
    std::string_view label;
    std::string_view content;
    std::optional<std::pair<std::string, std::string>> expected;  // name, description
  };
  using P = std::pair<std::string, std::string>;
  // A nullopt expectation means the parser must reject the content. For the accepted cases, the
  // stored content must equal the whole normalised file.
  const Case cases[] = {
      {"plain", "---\nname: my-skill\ndescription: Does things\n---\n# Body: no\n\nx\n",
       P{"my-skill", "Does things"}},
      {"windows line ends", "---\r\nname: win\r\ndescription: d\r\n---\r\nbody\r\n", P{"win", "d"}},
      {"old mac line ends", "---\rname: mac\r---\r", P{"mac", ""}},
      {"double quotes removed, not re-trimmed",
       "---\nname: \"\"my-skill\"\ndescription: \" spaced \"\n---\n", P{"my-skill", " spaced "}},
      {"single quotes kept", "---\nname: 'my-skill'\n---\n", P{"'my-skill'", ""}},
      {"key and value trimmed, first colon splits", "---\n  name\t: a:b  \n---\n", P{"a:b", ""}},
      {"unicode white space trimmed", "---\nname:\xC2\xA0x\xE3\x80\x80\n---\n", P{"x", ""}},
      {"last repeat wins, other case ignored", "---\nname: a\nName: c\nname: b\nfoo: z\n---\n",
       P{"b", ""}},
      {"empty name accepted", "---\nname:\n---\n", P{"", ""}},
      {"no closing line", "---\nname: open", P{"open", ""}},
      {"blank line in front matter", "---\nname: x\n\ndescription: y\n---\n", std::nullopt},
      {"space after opening hyphens", "--- \nname: x\n---\n", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF---\nname: x\n---\n", std::nullopt},
      {"no name", "---\ndescription: d\n---\n", std::nullopt},
      {"empty file", "", std::nullopt},
      {"line without colon", "---\nname: x\njunk\n---\n", std::nullopt},
      {"four-byte character", "---\nname: e\ndescription: \xF0\x9F\x98\x80\n---\n",
       P{"e", "\xF0\x9F\x98\x80"}},
      {"invalid UTF-8", "---\nname: \xFF\n---\n", std::nullopt},
      {"encoded surrogate", "---\nname: \xED\xA0\x80\n---\n", std::nullopt},
      {"truncated sequence", "---\nname: x\n---\n\xE2\x82", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, and opening it truncates, so no bytes carry over from
    // the previous case.
    const fs::path file = root() / "SKILL.md";
    write_bytes(file, c.content);
    const std::optional<Skill> skill = parse_skill_file(file);
    ASSERT_EQ(skill.has_value(), c.expected.has_value()) << c.label;
    if (!skill) continue;
    EXPECT_EQ(skill->name, c.expected->first) << c.label;
    EXPECT_EQ(skill->description, c.expected->second) << c.label;
    EXPECT_EQ(skill->content, normalize_newlines(c.content)) << c.label;
  }
  // A missing file is reported as nullopt, not as an error.
  EXPECT_FALSE(parse_skill_file(root() / "missing" / "SKILL.md"));
}

TEST_F(SkillsTest, WithoutDirectoryOnlyTheBuiltInCoreSkill) {
  const std::vector<SkillSummary> list = list_skills();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "core");
  EXPECT_EQ(list[0].description, "Core vesk-browser workflow for safe Firefox automation.");

  const std::optional<Skill> core = find_skill("core");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->content, normalize_newlines(kCoreSkillDocument));
  // Lookup is exact and case-sensitive.
  EXPECT_FALSE(find_skill("Core"));
  EXPECT_FALSE(find_skill("core2"));

  // The document's own front matter declares the same skill.
  write_bytes(root() / "SKILL.md", core->content);
  // Parsing the built-in text must yield the header constants, which keeps the listing and the
  // printed document in agreement.
  const std::optional<Skill> parsed = parse_skill_file(root() / "SKILL.md");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, core->name);
  EXPECT_EQ(parsed->description, core->description);
}

TEST_F(SkillsTest, DirectoryReplacesBuiltInAndListsValidSkillsByName) {
  add_skill("b-dir", "---\nname: b\ndescription: second\n---\n");
  add_skill("a-dir", "---\nname: a\ndescription: first\n---\n");
  add_skill("alpha", "---\nname: beta\n---\n");
  add_skill("crlf", "---\r\nname: win\r\ndescription: crlf file\r\n---\r\nbody\r\n");
  add_skill("dup1", "---\nname: same\ndescription: one\n---\n");
  add_skill("dup2", "---\nname: same\ndescription: two\n---\n");
  add_skill("broken", "---\nname: x\n\n---\n");
  fs::create_directories(skills_dir_path() / "empty");
  write_bytes(skills_dir_path() / "plain.txt", "---\nname: plain\n---\n");
  use_skills_dir();

  // Equal names keep the order of the directory listing.
  std::vector<std::string> dup_order;
  // Listing order is not fixed, so the test reads it to predict the order of the two equal "same"
  // names.
  const auto listing = platform::list_dir(skills_dir_path());
  ASSERT_TRUE(listing);
  for (const auto& e : listing->entries) {
    const std::string n = platform::path_to_utf8(e.path.filename());
    if (n == "dup1") dup_order.push_back("one");
    if (n == "dup2") dup_order.push_back("two");
  }
  std::vector<std::string> got;
  for (const SkillSummary& s : list_skills()) got.push_back(s.name + "/" + s.description);
  // This leaves out "broken" (a blank line in its front matter), "empty" (no SKILL.md),
  // "plain.txt" (a file, not a folder) and the built-in "core".
  EXPECT_EQ(got, (std::vector<std::string>{"a/first", "b/second", "beta/", "same/" + dup_order[0],
                                           "same/" + dup_order[1], "win/crlf file"}));
  EXPECT_FALSE(find_skill("core"));
}

TEST_F(SkillsTest, FindSkillNeedsFolderAndDeclaredNameToAgree) {
  add_skill("good", "---\r\nname: good\r\n---\r\nline\r\n");
  add_skill("alpha", "---\nname: beta\n---\n");
  use_skills_dir();

  const std::optional<Skill> good = find_skill("good");
  ASSERT_TRUE(good);
  // The stored content is the normalised file, front matter included.
  EXPECT_EQ(good->content, "---\nname: good\n---\nline\n");
  // Folder "alpha" declares "beta", so neither name matches.
  EXPECT_FALSE(find_skill("alpha"));
  EXPECT_FALSE(find_skill("beta"));
  EXPECT_FALSE(find_skill("missing"));
}

TEST_F(SkillsTest, FindSkillRefusesNamesThatLeaveTheDirectory) {
  // Files that a name escaping the skills directory would reach; each declares that very name.
  write_bytes(root() / "SKILL.md", "---\nname: ..\n---\n");
  write_bytes(skills_dir_path() / "SKILL.md", "---\nname: .\n---\n");
  write_bytes(root() / "other" / "SKILL.md", "---\nname: ../other\n---\n");
  add_skill("a b", "---\nname: a b\n---\n");
  use_skills_dir();

  // "..\\other" uses a backslash separator, and "" is the empty name; both fail the character
  // rule.
  for (std::string_view name : {"..", ".", "../other", "..\\other", "a b", "", "a/b"}) {
    EXPECT_FALSE(find_skill(name)) << '"' << name << '"';
  }
}

TEST_F(SkillsTest, DirectoryVariables) {
  add_skill("s", "---\nname: s\n---\n");
  // An empty first variable does not count.
  set_dirs("", platform::path_to_utf8(skills_dir_path()));
  // The empty first variable is skipped, so the second one supplies the directory.
  ASSERT_EQ(list_skills().size(), 1u);
  EXPECT_EQ(list_skills()[0].name, "s");
  EXPECT_EQ(skills_dir(), skills_dir_path());

  // The first variable wins when both are set; a missing directory lists nothing.
  set_dirs(platform::path_to_utf8(root() / "nowhere"), platform::path_to_utf8(skills_dir_path()));
  // The first variable wins even though its folder is missing. The failed listing gives an empty
  // list, and because a directory is configured, "core" is not offered either.
  EXPECT_TRUE(list_skills().empty());
  EXPECT_FALSE(find_skill("core"));
  EXPECT_FALSE(find_skill("s"));
}

TEST(SkillValues, KeysAndContent) {
  const Skill skill{"n", "d", "c"};
  // nlohmann's default object keeps keys sorted, so the dump lists them alphabetically.
  EXPECT_EQ(skill_to_value(skill).dump(), R"({"content":"c","description":"d","name":"n"})");
  EXPECT_EQ(skill_summary_to_value({"n", "d"}).dump(), R"({"description":"d","name":"n"})");
}

}  // namespace
}  // namespace vesk::skills
