// Until the state directory commands and state inspection are built in, their handlers refuse plainly.

#include "handlers.h"

namespace vesk::handlers {

Result<int> run_state_inspect(const CliCommand::StateInspect&, const Services&) {
  return not_in_this_build("state inspect");
}

Result<int> run_state_list(const CliCommand::StateList&, const Services&) {
  return not_in_this_build("state list");
}

Result<int> run_state_show(const CliCommand::StateShow&, const Services&) {
  return not_in_this_build("state show");
}

Result<int> run_state_rename(const CliCommand::StateRename&, const Services&) {
  return not_in_this_build("state rename");
}

Result<int> run_state_clear(const CliCommand::StateClear&, const Services&) {
  return not_in_this_build("state clear");
}

Result<int> run_state_clean(const CliCommand::StateClean&, const Services&) {
  return not_in_this_build("state clean");
}

}  // namespace vesk::handlers
