/*
 * Finds the available agent skills and prints them for the `skills list` and `skills cat`
 * commands. `skills_dir` picks the mode. With neither variable set, only the compiled-in core
 * document exists. With one set, the built-in is hidden and each entry's SKILL.md inside that
 * folder is read through `parse_skill_file`. `list_skills` and `find_skill` both rely on that
 * parser, and the `run_` functions turn their results into text, a JSON envelope or an error
 * report. Each call reads the environment and the disk again; nothing is cached.
 */
#include "skills/skills.h"

#include <algorithm>
#include <string>

#include "output/errors.h"
#include "output/print.h"
#include "output/result.h"
#include "platform/platform.h"
#include "redaction/redaction.h"
#include "skills/core_skill.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk::skills {
namespace {

constexpr std::string_view kUnsupportedCommand = "unsupported_command";

// Removes every leading and trailing double quote, not a matched pair, and does not trim again
// afterwards. So `""my-skill"` gives `my-skill`, and `" spaced "` keeps its inner spaces.
std::string_view strip_double_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// Lines split at line feeds; a final line feed does not start another line.
std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    // A line feed right after another one yields an empty view, so "a\n\nb" gives three lines. The
    // views point into `content`, which must outlive them.
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Names are joined to the skills directory, so only plain file-name characters pass, and the
// two names that would climb out of it are refused.
bool is_allowed_skill_name(std::string_view name) {
  // "." and ".." consist only of allowed characters, so they are refused here by name; separators
  // such as "/" or "\" and spaces fail the character test below.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
  });
}

Skill builtin_skill() {
  // The header constants supply the name and description, so the document is not parsed for them.
  return Skill{std::string(kCoreSkillName), std::string(kCoreSkillDescription),
               normalize_newlines(kCoreSkillDocument)};
}

std::filesystem::path skill_file(const std::filesystem::path& skill_folder) {
  return skill_folder / "SKILL.md";
}

// Prints `text` on standard output; the command then ends with 0.
Result<int> print_all(std::string_view text) {
  // A failed write becomes the command's error instead of an exit code.
  if (auto ok = print_stdout(text); !ok) return std::unexpected(std::move(ok.error()));
  return 0;
}

}  // namespace

std::optional<std::filesystem::path> skills_dir() {
  // The first variable with a non-empty value wins. An empty CORVANE_SKILLS_DIR therefore falls
  // through to the second variable. The value is used untrimmed.
  for (std::string_view name : {"CORVANE_SKILLS_DIR", "VESK_BROWSER_SKILLS_DIR"}) {
    std::optional<platform::EnvValue> value = platform::get_env(name);
    if (value && !value->raw.empty()) return value->raw;
  }
  return std::nullopt;
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Example: for "\r\r\n\n", the first CR becomes LF, the CR of the CRLF pair becomes LF and
    // skips its LF, and the final LF is kept, giving "\n\n\n".
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<Skill> parse_skill_file(const std::filesystem::path& path) {
  Result<std::string> bytes = platform::read_file(path);
  // Any invalid UTF-8 anywhere in the file rejects it, body included. A leading byte-order mark is
  // not stripped, so it also fails the first-line check below.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  Skill skill;
  skill.content = normalize_newlines(*bytes);
  const std::vector<std::string_view> lines = split_lines(skill.content);
  // The opening line must be exactly "---"; "--- " with a trailing space fails.
  if (lines.empty() || lines.front() != "---") return std::nullopt;
  std::optional<std::string> name;
  // The scan ends at the closing "---" or at the end of the file, so a file with no closing line
  // is still accepted. Inside the front matter, a line without a colon, including a blank line,
  // rejects the whole file.
  for (size_t i = 1; i < lines.size() && lines[i] != "---"; ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The first colon splits the line, so "name: a:b" gives "a:b". Keys are case-sensitive,
    // unknown keys are ignored, and a repeated key keeps its last value.
    const std::string_view key = trim_white_space(lines[i].substr(0, colon));
    const std::string_view value =
        strip_double_quotes(trim_white_space(lines[i].substr(colon + 1)));
    if (key == "name") {
      name = std::string(value);
    } else if (key == "description") {
      skill.description = std::string(value);
    }
  }
  // The name is required but may be empty. The description stays empty when it is not given.
  if (!name) return std::nullopt;
  skill.name = std::move(*name);
  return skill;
}

void sort_skills_by_name(std::vector<SkillSummary>& skills) {
  // The comparison works on bytes, so "B" sorts before "a", and names with non-ASCII bytes sort
  // after all ASCII ones. Equal names keep the order they arrived in.
  std::stable_sort(skills.begin(), skills.end(),
                   [](const SkillSummary& a, const SkillSummary& b) { return a.name < b.name; });
}

std::vector<SkillSummary> list_skills() {
  const std::optional<std::filesystem::path> dir = skills_dir();
  // Without a directory, the built-in is returned without touching the disk.
  if (!dir) return {SkillSummary{std::string(kCoreSkillName), std::string(kCoreSkillDescription)}};
  Result<platform::DirListing> listing = platform::list_dir(*dir);
  // A failed listing or an entry error gives an empty list, never a partial one. Plain files and
  // folders without a valid SKILL.md fail to parse and are skipped. Duplicate declared names are
  // all kept.
  if (!listing || listing->entry_error) return {};
  std::vector<SkillSummary> skills;
  for (const platform::DirEntry& entry : listing->entries) {
    std::optional<Skill> skill = parse_skill_file(skill_file(entry.path));
    if (skill) skills.push_back(SkillSummary{std::move(skill->name), std::move(skill->description)});
  }
  sort_skills_by_name(skills);
  return skills;
}

std::optional<Skill> find_skill(std::string_view name) {
  const std::optional<std::filesystem::path> dir = skills_dir();
  if (!dir) {
    if (name == kCoreSkillName) return builtin_skill();
    return std::nullopt;
  }
  // The name is checked before it is joined to the directory path, so a refused name never reaches
  // the disk.
  if (!is_allowed_skill_name(name)) return std::nullopt;
  std::optional<Skill> skill = parse_skill_file(skill_file(*dir / platform::path_from_utf8(name)));
  // The folder name and the declared name must agree. A folder "alpha" that declares "beta" cannot
  // be found under either name.
  if (!skill || skill->name != name) return std::nullopt;
  return skill;
}

nlohmann::json skill_to_value(const Skill& skill) {
  return nlohmann::json{
      {"content", skill.content}, {"description", skill.description}, {"name", skill.name}};
}

nlohmann::json skill_summary_to_value(const SkillSummary& summary) {
  return nlohmann::json{{"description", summary.description}, {"name", summary.name}};
}

Result<int> run_skills_list(bool json) {
  const std::vector<SkillSummary> skills = list_skills();
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const SkillSummary& s : skills) list.push_back(skill_summary_to_value(s));
    return print_result(nlohmann::json{{"skills", std::move(list)}}, true);
  }
  std::string text;
  for (const SkillSummary& s : skills) text += s.name + '\t' + s.description + '\n';
  // An empty list prints nothing and still ends with 0.
  if (text.empty()) return 0;
  return print_all(text);
}

Result<int> run_skills_cat(std::string_view name, bool json) {
  if (std::optional<Skill> skill = find_skill(name)) {
    if (!json) return print_all(skill->content);
    return print_result(nlohmann::json{{"skill", skill_to_value(*skill)}}, true);
  }

  // The names come from `list_skills`, so they are sorted. With no skills at all, the message ends
  // in "Available skills: ."
  std::string available;
  for (const SkillSummary& s : list_skills()) {
    if (!available.empty()) available += ", ";
    available += s.name;
  }
  const auto message = [&](std::string_view shown_name) {
    return "unknown skill: No skill named `" + std::string(shown_name) +
           "`. Available skills: " + available + ".";
  };
  if (json) {
    // The envelope printer redacts the whole message, so the name goes in as typed.
    const ErrorRecord record{std::string(kUnsupportedCommand), message(name), std::nullopt};
    Result<void> printed = print_error_envelope(record, {}, {});
    if (!printed) return std::unexpected(std::move(printed.error()));
  } else {
    // This path bypasses the envelope printer, so only the typed name is redacted here. The write
    // result is discarded, so a failure to write to standard error does not change the exit code.
    const std::string line =
        std::string(kUnsupportedCommand) + ": " + message(redact_text(name)) + "\n";
    (void)platform::write_stderr(line);
  }
  return exit_code_for(kUnsupportedCommand);
}

}  // namespace vesk::skills
