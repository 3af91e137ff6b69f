#pragma once

#include <string_view>

namespace vesk::skills {

/// Name and description of the built-in skill, as its own front matter declares them.
inline constexpr std::string_view kCoreSkillName = "core";
inline constexpr std::string_view kCoreSkillDescription =
    "Core vesk-browser workflow for safe Firefox automation.";

/// The built-in skill document as compiled in (front matter included).
extern const std::string_view kCoreSkillDocument;

}  // namespace vesk::skills
