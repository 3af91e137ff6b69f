#include "run_cli.h"

#include <utility>

#include "cli/config_args.h"
#include "cli/parser.h"
#include "firefox_provisioning.h"
#include "handlers.h"
#include "platform/platform.h"
#include "redaction/redaction.h"

namespace vesk {

Result<int> run_cli(std::vector<std::string> args, const handlers::Services& services) {
  auto config = cli::load_config_args(std::move(args));
  if (!config) return std::unexpected(config.error());
  // On the error paths below the configuration warnings are dropped unprinted.
  auto color_scheme = cli::scan_color_scheme(config->args);
  if (!color_scheme) return std::unexpected(color_scheme.error());
  auto command = cli::parse_command_line(std::move(config->args));
  if (!command) return std::unexpected(command.error());

  if (command->is<CliCommand::Browser>()) {
    return handlers::run_browser_pipeline(command->as<CliCommand::Browser>(), *color_scheme,
                                          config->warnings, services);
  }
  print_config_warnings(config->warnings);
  return dispatch_local_command(*command, *color_scheme, services);
}

int cli_main(int argc, char** argv) {
  platform::init_stdio();
  handlers::FirefoxProvisioning provisioning;
  handlers::ProgramReplays replays(provisioning);
  const handlers::Services services{provisioning, replays};

  auto args = platform::process_args(argc, argv);
  if (args && !args->empty()) args->erase(args->begin());  // the program name
  const Result<int> outcome =
      args ? run_cli(std::move(*args), services) : std::unexpected(args.error());
  if (outcome) return *outcome;
  (void)platform::write_stderr(redact_text(outcome.error().to_string()) + "\n");
  return 1;
}

}  // namespace vesk
