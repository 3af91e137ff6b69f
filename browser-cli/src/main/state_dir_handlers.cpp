// The state directory commands (`state list`, `rename`, `clear`, `clean`) and the inspection of
// a state file (`state inspect`, `state show`): local commands that need no browser.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "handlers.h"
#include "output/errors.h"
#include "output/result.h"
#include "session/data_dir.h"
#include "state_dir/state_dir_command.h"
#include "state_dir/state_names.h"
#include "state_file/receipts.h"
#include "state_inspect/state_inspection.h"

namespace vesk::handlers {
namespace {

// Adds the ignored-flag warnings and prints the result in the mode's form. A result that cannot
// be written to standard output is an error: the command then fails.
Result<int> print_result(Result<nlohmann::json> result, const OutputMode& mode) {
  if (!result) return fail(std::move(result.error()));
  return print_result_with_warnings(std::move(*result), mode);
}

// Shows the metadata of the state file at `path` (as typed), recording a receipt on request.
// The receipt is in force before anything is printed, so nothing tells of a receipt that is not
// there; one whose metadata could not be printed is taken back, and an older receipt it replaced
// is in force again.
Result<int> inspect_state_file(std::string_view path, bool record, const OutputMode& mode) {
  auto loaded = open_state_file(path, StateFileContents::kCountsOnly);
  if (!loaded) return report_error(std::move(loaded.error()), mode);
  nlohmann::json result = state_inspection_result(*loaded, path, !mode.json);
  if (!record) return print_result(std::move(result), mode);
  if (auto swept = sweep_expired_receipts(now_ms()); !swept) {
    return report_error(std::move(swept.error()), mode);
  }
  auto recorded = record_inspection_receipt(*loaded, now_ms(), TOOL_VERSION);
  if (!recorded) return report_error(std::move(recorded.error()), mode);
  add_inspection_receipt(result, *recorded);
  auto printed = print_result(std::move(result), mode);
  if (!printed) (void)withdraw_inspection_receipt(*recorded);
  return printed;
}

}  // namespace

Result<int> run_state_list(const CliCommand::StateList& command, const Services&) {
  return print_result(state_list_result(), {command.json, command.ignored_global_flags});
}

Result<int> run_state_rename(const CliCommand::StateRename& command, const Services&) {
  const OutputMode mode{command.json, command.ignored_global_flags};
  auto renamed = rename_state_file(command.old_name, command.new_name);
  if (!renamed && renamed.error().reported) {
    return report_error(std::move(renamed.error().error), mode);
  }
  if (!renamed) return fail(std::move(renamed.error().error));
  return print_result(std::move(*renamed), mode);
}

Result<int> run_state_clear(const CliCommand::StateClear& command, const Services&) {
  return print_result(clear_state_files(command.name, command.all),
                      {command.json, command.ignored_global_flags});
}

Result<int> run_state_clean(const CliCommand::StateClean& command, const Services&) {
  return print_result(clean_state_files(command.days, now_ms()),
                      {command.json, command.ignored_global_flags});
}

Result<int> run_state_inspect(const CliCommand::StateInspect& command, const Services&) {
  return inspect_state_file(command.path, command.record,
                            {command.json, command.ignored_global_flags});
}

Result<int> run_state_show(const CliCommand::StateShow& command, const Services&) {
  auto path = resolve_state_path(command.path_or_name);
  if (!path) return fail(std::move(path.error()));
  return inspect_state_file(*path, false, {command.json, command.ignored_global_flags});
}

}  // namespace vesk::handlers
