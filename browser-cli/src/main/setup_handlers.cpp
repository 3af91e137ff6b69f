// `setup` / `install`: registering the native-messaging host.

#include <utility>

#include "handlers.h"
#include "print_outcome.h"
#include "setup/setup.h"

namespace vesk::handlers {

Result<int> run_setup(const CliCommand::Setup& command, const Services&) {
  auto outcome = vesk::run_setup(command.firefox_path);
  if (!outcome) return fail(std::move(outcome.error()));
  // The same text whatever the output mode: setup has no JSON form.
  return print_text_outcome(setup_outcome_text(*outcome));
}

}  // namespace vesk::handlers
