// Handlers whose subsystem is not in this build yet: each refuses with one plain error, so that
// nothing pretends to work.

#include <string>
#include <string_view>

#include "handlers.h"

namespace vesk::handlers {
namespace {

std::unexpected<Error> not_in_this_build(std::string_view command) {
  return fail("`" + std::string(command) + "` is not available in this build yet");
}

}  // namespace

Result<int> run_with_state_preload(const CliCommand::StatePreload&,
                                   const std::optional<std::string>&, const Services&) {
  return not_in_this_build("--state");
}

Result<int> run_status(const CliCommand::Status&, const Services&) {
  return not_in_this_build("status");
}
Result<int> run_doctor(const CliCommand::Doctor&, const Services&) {
  return not_in_this_build("doctor");
}
Result<int> run_launch(const CliCommand::Launch&, const Services&) {
  return not_in_this_build("launch");
}
Result<int> run_setup(const CliCommand::Setup&, const Services&) {
  return not_in_this_build("setup");
}
Result<int> run_profiles(const CliCommand::Profiles&, const Services&) {
  return not_in_this_build("profiles");
}
Result<int> run_download(const CliCommand::Download&, const Services&) {
  return not_in_this_build("download");
}
Result<int> run_wait_download(const CliCommand::WaitDownload&, const Services&) {
  return not_in_this_build("wait --download");
}
Result<int> run_upload(const CliCommand::Upload&, const Services&) {
  return not_in_this_build("upload");
}
Result<int> run_state_save(const CliCommand::StateSave&, const Services&) {
  return not_in_this_build("state save");
}
Result<int> run_state_load(const CliCommand::StateLoad&, const Services&) {
  return not_in_this_build("state load");
}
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
