// Until state save, state load and the --state preload are built in, their handlers refuse plainly.

#include "handlers.h"

namespace vesk::handlers {

Result<int> run_with_state_preload(const CliCommand::StatePreload&,
                                   const std::optional<std::string>&, const Services&) {
  return not_in_this_build("--state");
}

Result<int> run_state_save(const CliCommand::StateSave&, const Services&) {
  return not_in_this_build("state save");
}

Result<int> run_state_load(const CliCommand::StateLoad&, const Services&) {
  return not_in_this_build("state load");
}

}  // namespace vesk::handlers
