#include "confirmations/held_init_scripts.h"

#include "action_policy/action_category.h"
#include "platform/platform.h"

namespace vesk {
namespace {

// An init script bound to the file its path resolves to, with the text read there.
struct BoundInitScript {
  HeldInitScript held;
  InitScript script;
};

// The one reading of a script that holding and replaying both take: the text at the path, and
// the file the system resolves the path to. Only the text read is ever sent, so a file swapped
// between the two steps is refused by its digest.
Result<BoundInitScript> bind_init_script(std::string_view path) {
  auto script = read_init_script(path);
  if (!script) return fail(std::move(script.error()));
  auto resolved = platform::final_path(platform::path_from_utf8(path));
  if (!resolved) {
    return fail(std::move(resolved.error())
                    .context("invalid_args: failed to read init script " + std::string(path)));
  }
  HeldInitScript held{platform::path_to_utf8(*resolved), platform::sha256_hex(script->code)};
  return BoundInitScript{std::move(held), std::move(*script)};
}

std::string rerun(const std::string& path, std::string_view what) {
  return "invalid_args: init script " + path + " " + std::string(what) + "; rerun the command";
}

}  // namespace

Result<std::optional<std::vector<HeldInitScript>>> hold_init_scripts(
    std::vector<std::string>& words) {
  auto paths = init_script_paths(words);
  if (!paths) return fail(std::move(paths.error()));
  if (paths->empty()) return std::nullopt;
  std::vector<HeldInitScript> held;
  for (const WordValue& at : *paths) {
    std::string& word = words[at.word];
    auto bound = bind_init_script(std::string_view(word).substr(at.offset));
    if (!bound) return fail(std::move(bound.error()));
    word.replace(at.offset, std::string::npos, bound->held.path);
    held.push_back(std::move(bound->held));
  }
  return held;
}

Result<std::vector<InitScript>> replayed_init_scripts(const PendingConfirmation& record) {
  const std::vector<std::string>& words = record.args;
  auto paths = init_script_paths(words);
  if (!paths) return fail(std::move(paths.error()));
  const std::vector<HeldInitScript> none;
  const std::vector<HeldInitScript>& held = record.init_scripts ? *record.init_scripts : none;
  std::vector<InitScript> scripts;
  for (size_t i = 0; i < paths->size(); ++i) {
    const std::string path = words[(*paths)[i].word].substr((*paths)[i].offset);
    if (i >= held.size()) {
      return fail("invalid_args: the pending confirmation record holds no digest of init script " +
                  path + "; rerun the command");
    }
    auto bound = bind_init_script(path);
    if (!bound && platform::is_not_found(bound.error())) {
      return fail(rerun(path, "was removed or moved since confirmation"));
    }
    if (!bound) return fail(std::move(bound.error()));
    if (bound->held.path != held[i].path) {
      return fail(rerun(path, "was removed or moved since confirmation"));
    }
    if (bound->held.sha256 != held[i].sha256) {
      return fail(rerun(path, "changed since confirmation"));
    }
    scripts.push_back(std::move(bound->script));
  }
  return scripts;
}

}  // namespace vesk
