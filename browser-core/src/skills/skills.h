#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk::skills {

/// One agent skill: the name and description from its front matter and the whole document
/// (front matter included) with line ends normalised to line feeds.
struct Skill {
  std::string name;
  std::string description;
  std::string content;
};

/// A skill without its document, as `skills list` shows it.
struct SkillSummary {
  std::string name;
  std::string description;
};

/// The configured skills directory: CORVANE_SKILLS_DIR, else VESK_BROWSER_SKILLS_DIR (a variable
/// counts only when set and not empty; used untrimmed); nullopt when neither is.
std::optional<std::filesystem::path> skills_dir();

/// The available skills sorted by name: the built-in "core" alone without a skills directory,
/// otherwise every valid `<dir>/<entry>/SKILL.md`. Unreadable entries are left out; never fails.
std::vector<SkillSummary> list_skills();

/// The skill of exactly this name, or nullopt. With a skills directory, names holding anything but
/// ASCII letters, digits, "-", "." and "_" (and the names "." and "..") are refused unread.
std::optional<Skill> find_skill(std::string_view name);

/// The skill read from one SKILL.md; nullopt when the file is unreadable or its front matter is
/// invalid.
std::optional<Skill> parse_skill_file(const std::filesystem::path& path);

/// CRLF pairs become LF, then every remaining CR becomes LF.
std::string normalize_newlines(std::string_view text);

/// Stable sort by name, comparing bytes.
void sort_skills_by_name(std::vector<SkillSummary>& skills);

/// {"content", "description", "name"}.
nlohmann::json skill_to_value(const Skill& skill);
/// {"description", "name"}.
nlohmann::json skill_summary_to_value(const SkillSummary& summary);

/// `skills list`: prints the skills as "name<TAB>description" lines, or the JSON success
/// envelope, and gives the exit code 0. Fails only when printing fails.
Result<int> run_skills_list(bool json);

/// `skills cat <name>`: prints the skill's document (or its JSON envelope) and gives the exit code
/// 0. An unknown name is reported as "unsupported_command" (standard error, or the JSON error
/// envelope on standard output) with the exit code 1. Printing failures are returned.
Result<int> run_skills_cat(std::string_view name, bool json);

}  // namespace vesk::skills
