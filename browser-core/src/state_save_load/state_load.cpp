#include "state_save_load/state_load.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "command_request/command_request.h"
#include "domain_policy/domain_url.h"
#include "extension_commands/extension_commands.h"
#include "ipc/rpc.h"
#include "json/json_writer.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "state_file/display_url.h"
#include "state_file/receipts.h"
#include "state_file/state_file_io.h"
#include "state_save_load/state_target.h"

namespace vesk {
namespace {

// The host hands a pipe request to the extension as one native message: the request's own
// members behind this.
constexpr std::string_view kForwardedRequestHead = R"("type":"request",)";

// The key of a pending state load's metadata that says its replay needs a receipt.
constexpr std::string_view kRequireInspectedState = "requireInspectedState";

// Writes the words of `request` but the last, then the file as compact JSON in its place.
ParamsMemberWriter import_words(const RpcRequest& request, const ActiveOriginStateFile& file) {
  return [words = request.params["args"], &file](json::TextSink& out) {
    out.write('[');
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      json::write_value(out, words[i]);
      out.write(',');
    }
    out.begin_embedded();
    write_state_file_json(out, file, file.source, false);
    out.end_embedded();
    out.write(']');
  };
}

// An opened state file, its import request (the file not yet in it) and the warning objects
// that the load's reports carry.
struct OpenedLoad {
  StateToLoad load;
  std::vector<nlohmann::json> warnings;  ///< the state-policy warnings, then the allowlist's
};

std::vector<std::string> load_words(std::string_view path) {
  return {"state", "load", std::string(path)};
}

// The load's own checks, before the action policy judges it: the file opened and its import
// request made, which must fit one native message. Their failures carry the load's warnings.
Step<void> open_load(const OutputMode& plain, const StateLoadPolicy& load_policy,
                     const DomainPolicy& domain_policy, std::string_view path,
                     std::optional<OpenedLoad>& opened) {
  auto warnings = warnings_to_values(load_policy.warnings, domain_policy.warnings);
  if (!warnings) return end_command(std::move(warnings.error()));
  auto load = open_state_to_load(path, domain_policy);
  if (!load) return end_command(emit_error(std::move(load.error()), plain, *warnings));
  opened = OpenedLoad{std::move(*load), std::move(*warnings)};
  return {};
}

struct CheckedLoad {
  CheckedCommand checked;
  OpenedLoad opened;
};

// The policy steps of a load under `policies` (the flags, or a command checked before): the
// file opened before the action policy judges the words, its saved page judged by the allowlist
// (whose refusal carries the allowlist's warnings alone), and the confirmation gate, whose own
// failures reach the program's entry unreported, in JSON mode too.
template <class Policies>
Step<CheckedLoad> check_load(const PendingConfirmationTarget& target, const OutputMode& plain,
                             const StateLoadPolicy& load_policy, std::string_view path,
                             const Policies& policies) {
  const std::vector<std::string> words = load_words(path);
  std::optional<OpenedLoad> opened;
  auto checked = check_command(
      {.words = words,
       .target = target,
       .mode = plain,
       .unreported_gate_errors = true,
       .state_warnings = load_policy.warnings,
       .own_checks_at = OwnChecksAt::before_action_check,
       .own_checks =
           [&](const DomainPolicy& domain_policy) {
             return open_load(plain, load_policy, domain_policy, path, opened);
           },
       .navigation_url = [&]() -> std::optional<std::string> {
         return opened->load.loaded.file.source.url;
       },
       // The replay of a load stopped here checks the receipt that this load would have.
       .record_metadata = [&](const ConfirmationPolicy&) -> Step<std::optional<nlohmann::json>> {
         if (!load_policy.require) return std::nullopt;
         return receipt_required_metadata();
       }},
      policies);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return CheckedLoad{std::move(*checked), std::move(*opened)};
}

// The import request sent to the target (a missing session may launch a profile at the saved
// page) and the reply's result made the state load result. With `report` a local error is
// reported with `warnings`; otherwise it comes back unprinted. An error reply is printed with
// `warnings` and ends the command with its code word's exit code.
Step<nlohmann::json> import_state(ProvisioningServices& services,
                                  const PendingConfirmationTarget& target, const OutputMode& mode,
                                  const RpcRequest& request, const ActiveOriginStateFile& file,
                                  std::string_view path, std::span<const nlohmann::json> warnings,
                                  bool report) {
  auto reply = call_session_for_state_load(services, target, file.source.url,
                                           state_import_line_writer(request, file));
  if (!reply) {
    if (report) return end_command(emit_error(std::move(reply.error()), mode, warnings));
    return end_command(std::move(reply.error()));
  }
  auto result = rpc_result_or_report_with_values(std::move(reply->response), mode, warnings);
  if (!result) return result;
  return state_load_output(file, path, *result);
}

// The sweep of expired receipts and the check of the receipt for `loaded`; gives the receipt's
// tool version when another version recorded it.
Result<std::optional<std::string>> check_receipt(const LoadedStateFile& loaded) {
  if (auto swept = sweep_expired_receipts(now_ms()); !swept) return fail(std::move(swept.error()));
  auto checked = check_inspection_receipt(loaded, now_ms(), TOOL_VERSION);
  if (!checked) return fail(std::move(checked.error()));
  return std::move(checked->recorded_tool_version);
}

// What follows the policy steps, up to the finished result: the receipt check when one is
// required, the import, and the status and warnings of the load.
Step<nlohmann::json> import_checked(ProvisioningServices& services,
                                    const PendingConfirmationTarget& target,
                                    const OutputMode& plain, const StateLoadPolicy& load_policy,
                                    const DomainPolicy& domain_policy, const OpenedLoad& opened,
                                    std::string_view path) {
  // Also a load approved at the prompt must pass the receipt check.
  std::optional<std::string> recorded_version;
  if (load_policy.require) {
    auto checked = check_receipt(opened.load.loaded);
    if (!checked) return end_command(emit_error(std::move(checked.error()), plain, opened.warnings));
    recorded_version = std::move(*checked);
  }

  auto result = import_state(services, target, plain, opened.load.request,
                             opened.load.loaded.file, path, opened.warnings, true);
  if (!result) return result;
  add_state_policy_status(*result, load_policy.status);
  const bool text_mode = !plain.json;
  if (auto added = add_state_policy_warnings(*result, load_policy.warnings, text_mode); !added) {
    return end_command(std::move(added.error()));
  }
  if (auto added = add_domain_policy_warnings(*result, domain_policy.warnings, text_mode); !added) {
    return end_command(std::move(added.error()));
  }
  if (recorded_version) push_warning(*result, tool_version_warning(*recorded_version));
  add_ignored_flag_warnings(*result, plain.ignored_flags);
  return result;
}

}  // namespace

Result<int> run_state_load(ProvisioningServices& services, const PendingConfirmationTarget& target,
                           const OutputMode& mode, const PolicyFlags& flags, std::string_view path,
                           InspectedStateFlag flag) {
  const OutputMode plain{mode.json, mode.ignored_flags};
  auto load_policy = resolve_state_load_policy(flag);
  if (!load_policy) return report_error(std::move(load_policy.error()), plain);
  auto load = check_load(target, plain, *load_policy, path, flags);
  if (!load) return std::move(load.error());
  auto result = import_checked(services, target, plain, *load_policy,
                               load->checked.domain_policy, load->opened, path);
  if (!result) return std::move(result.error());
  return print_result(*result, plain.json);
}

Step<nlohmann::json> load_state_for_preload(ProvisioningServices& services,
                                            const PendingConfirmationTarget& target,
                                            const OutputMode& mode, const CheckedCommand& command,
                                            std::string_view path) {
  const OutputMode plain{mode.json, mode.ignored_flags};
  auto load_policy = resolve_state_load_policy(InspectedStateFlag::None);
  if (!load_policy) return end_command(report_error(std::move(load_policy.error()), plain));
  auto load = check_load(target, plain, *load_policy, path, command);
  if (!load) return std::unexpected(std::move(load.error()));
  return import_checked(services, target, plain, *load_policy, command.domain_policy,
                        load->opened, path);
}

Result<int> replay_confirmed_state_load(ProvisioningServices& services,
                                        const PendingConfirmationTarget& target, bool json,
                                        const DomainPolicy& domain_policy, const ActionPolicy&,
                                        std::string_view path,
                                        const std::optional<nlohmann::json>& metadata) {
  auto load = open_state_to_load(path, domain_policy);
  if (!load) return fail(std::move(load.error()));
  const ActiveOriginStateFile& file = load->loaded.file;
  if (auto allowed = check_domain_policy(domain_policy, file.source.url); !allowed) {
    return fail(std::move(allowed.error()));
  }
  // The receipt binds the content: a file edited since its approval has none.
  std::optional<std::string> recorded_version;
  if (replay_requires_receipt(metadata)) {
    auto checked = check_receipt(load->loaded);
    if (!checked) return fail(std::move(checked.error()));
    recorded_version = std::move(*checked);
  }
  auto warnings = warnings_to_values({}, domain_policy.warnings);
  if (!warnings) return fail(std::move(warnings.error()));
  const OutputMode mode{json, {}, domain_policy.warnings};
  auto result = import_state(services, target, mode, load->request, file, path, *warnings, false);
  if (!result) return std::move(result.error());
  if (auto added = add_domain_policy_warnings(*result, domain_policy.warnings, !json); !added) {
    return fail(std::move(added.error()));
  }
  if (recorded_version) push_warning(*result, tool_version_warning(*recorded_version));
  return print_result(*result, json);
}

nlohmann::json receipt_required_metadata() {
  return nlohmann::json{{kRequireInspectedState, true}};
}

bool replay_requires_receipt(const std::optional<nlohmann::json>& metadata) {
  if (!metadata || !metadata->is_object()) return false;
  const auto it = metadata->find(kRequireInspectedState);
  return it != metadata->end() && *it != false;
}

Result<RpcRequest> state_import_request(const DomainPolicy& domain_policy) {
  return base_command_request(extension::state_import_args(std::string()), domain_policy);
}

Result<StateToLoad> open_state_to_load(std::string_view path, const DomainPolicy& domain_policy) {
  auto request = state_import_request(domain_policy);
  if (!request) return fail(std::move(request.error()));
  // Counted from the file's text, so that a file too large to load is never built whole.
  auto fits = [&](const LoadedStateFile& counted, std::string_view bytes) -> Result<void> {
    const uint64_t message = state_import_message_bytes(*request, counted.file,
                                                        embedded_collection_bytes(bytes));
    if (message <= kMaxNativeMessageBytes) return {};
    return fail("invalid_args: state file " + std::string(path) +
                state_import_size_text(counted.bytes, message));
  };
  auto loaded = open_state_file(path, StateFileContents::kAll, fits);
  if (!loaded) return fail(std::move(loaded.error()));
  return StateToLoad{std::move(*loaded), std::move(*request)};
}

std::string state_import_size_text(uint64_t file_bytes, uint64_t message_bytes) {
  return " is " + std::to_string(file_bytes) + " bytes; its import request would be " +
         std::to_string(message_bytes) + " bytes, over the " +
         std::to_string(kMaxNativeMessageBytes) + "-byte limit of one native message";
}

PipeLineWriter state_import_line_writer(const RpcRequest& request,
                                        const ActiveOriginStateFile& file) {
  return rpc_request_line_writer(request, "args", import_words(request, file));
}

uint64_t state_import_message_bytes(const RpcRequest& request, const ActiveOriginStateFile& file,
                                    uint64_t collection_bytes) {
  json::TextSink counter;
  write_rpc_request(counter, request, "args", import_words(request, file));
  return counter.size() + kForwardedRequestHead.size() + collection_bytes;
}

nlohmann::json state_load_output(const ActiveOriginStateFile& file, std::string_view path,
                                 const nlohmann::json& reply_result) {
  uint64_t cookies_set = file.cookies.size();
  bool reloaded = false;
  const nlohmann::json* warnings = nullptr;
  if (reply_result.is_object()) {
    // Only a whole number that is not negative counts: not -1, 2.0 or 1e3.
    if (auto it = reply_result.find("cookiesSet"); it != reply_result.end()) {
      if (it->is_number_unsigned()) {
        cookies_set = it->get<uint64_t>();
      } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
        cookies_set = static_cast<uint64_t>(it->get<int64_t>());
      }
    }
    if (auto it = reply_result.find("reloaded"); it != reply_result.end() && it->is_boolean()) {
      reloaded = it->get<bool>();
    }
    if (auto it = reply_result.find("warnings"); it != reply_result.end()) warnings = &*it;
  }
  const std::string url = display_url(file.source.url);
  const std::string shown(path);
  nlohmann::json result{
      {"text", "Loaded active-origin state for " + file.source.origin + " (" + url + ") from " +
                   shown + " (" + std::to_string(cookies_set) + " cookie(s), " +
                   std::to_string(file.localStorage.size()) + " localStorage key(s), " +
                   std::to_string(file.sessionStorage.size()) + " sessionStorage key(s); reloaded=" +
                   (reloaded ? "true" : "false") + ")"},
      {"path", shown},
      {"origin", file.source.origin},
      {"displayUrl", url},
      {"cookiesSet", cookies_set},
      {"localStorageKeys", file.localStorage.size()},
      {"sessionStorageKeys", file.sessionStorage.size()},
      {"reloaded", reloaded},
  };
  if (warnings) result["warnings"] = *warnings;
  return result;
}

void add_state_policy_status(nlohmann::json& result, const StatePolicyStatus& status) {
  result["statePolicy"] = state_policy_status_to_value(status);
}

nlohmann::json tool_version_warning(std::string_view tool_version) {
  return nlohmann::json{
      {"code", "STATE_INSPECTION_TOOL_VERSION_CHANGED"},
      {"feature", "state load"},
      {"message", "State inspection receipt was recorded by vesk-browser " +
                      std::string(tool_version) +
                      "; continuing because the state file identity still matches."}};
}

}  // namespace vesk
