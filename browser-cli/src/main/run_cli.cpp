#include "run_cli.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "cli/config_args.h"
#include "cli/parser.h"
#include "firefox_provisioning.h"
#include "handlers.h"
#include "output/print.h"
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

namespace {

Result<int> run_process(int argc, char** argv) {
  handlers::FirefoxProvisioning provisioning;
  const handlers::Services services{provisioning};

  auto args = platform::process_args(argc, argv);
  if (args && !args->empty()) args->erase(args->begin());  // the program name
  return args ? run_cli(std::move(*args), services) : std::unexpected(args.error());
}

}  // namespace

int cli_main(int argc, char** argv) {
  platform::init_stdio();
  Result<int> outcome = 0;
  // What escapes the run ends it like any other error, with one line rather than an abort.
  try {
    outcome = run_process(argc, argv);
  } catch (const std::bad_alloc&) {
    // Built from nothing: the memory that ran out may still be short.
    (void)platform::write_stderr("out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    outcome = fail(std::string("internal error: ") + e.what());
  } catch (...) {
    outcome = fail("internal error");
  }
  // Output that could not be written fails the command, whichever step printed it.
  std::optional<Error> unwritten = take_stdout_failure();
  if (outcome && unwritten) outcome = fail(std::move(*unwritten));
  if (outcome) return *outcome;
  (void)platform::write_stderr(redact_text(outcome.error().to_string()) + "\n");
  return 1;
}

}  // namespace vesk
