// Until launch is built in, its handler refuses plainly.

#include "handlers.h"

namespace vesk::handlers {

Result<int> run_launch(const CliCommand::Launch&, const Services&) {
  return not_in_this_build("launch");
}

}  // namespace vesk::handlers
