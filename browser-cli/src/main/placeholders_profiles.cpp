// Until status, doctor, setup and profiles are built in, their handlers refuse plainly.

#include "handlers.h"

namespace vesk::handlers {

Result<int> run_status(const CliCommand::Status&, const Services&) {
  return not_in_this_build("status");
}

Result<int> run_doctor(const CliCommand::Doctor&, const Services&) {
  return not_in_this_build("doctor");
}

Result<int> run_setup(const CliCommand::Setup&, const Services&) {
  return not_in_this_build("setup");
}

Result<int> run_profiles(const CliCommand::Profiles&, const Services&) {
  return not_in_this_build("profiles");
}

}  // namespace vesk::handlers
