// `profiles`: the managed Firefox profiles, their launchers and live sessions.

#include <utility>

#include "handlers.h"
#include "print_outcome.h"
#include "profiles/managed_profiles.h"

namespace vesk::handlers {

Result<int> run_profiles(const CliCommand::Profiles& command, const Services&) {
  auto profiles = list_managed_profiles();
  if (!profiles) return fail(std::move(profiles.error()));
  if (command.json) return print_json_outcome(profiles_result(*profiles));
  return print_text_outcome(profiles_text(*profiles));
}

}  // namespace vesk::handlers
