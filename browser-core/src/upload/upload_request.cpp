#include "upload/upload_request.h"

#include <utility>

#include "command_request/command_request.h"
#include "command_request/replay_request.h"
#include "extension_commands/extension_commands.h"

namespace vesk {
namespace {

Result<RpcRequest> with_upload_files(Result<RpcRequest> request,
                                     std::span<const UploadFilePayload> payloads) {
  if (!request) return request;
  nlohmann::json files = nlohmann::json::array();
  for (const UploadFilePayload& payload : payloads) {
    files.push_back(upload_file_payload_to_value(payload));
  }
  request->params[std::string(extension::kUploadFilesParam)] = std::move(files);
  return request;
}

}  // namespace

Result<RpcRequest> upload_request(std::span<const std::string> words,
                                  const DomainPolicy& domain_policy,
                                  const ActionPolicy& action_policy,
                                  const ConfirmationPolicy& confirmation_policy,
                                  bool approved_at_prompt,
                                  std::span<const UploadFilePayload> payloads) {
  return with_upload_files(command_request(words, domain_policy, action_policy,
                                           confirmation_policy, approved_at_prompt),
                           payloads);
}

Result<RpcRequest> upload_replay_request(
    std::span<const std::string> words, const std::optional<DomainPolicyRequestContext>& domain,
    const std::optional<ActionPolicyRequestContext>& action,
    const std::optional<ConfirmationPolicyRequestContext>& confirmation,
    std::span<const UploadFilePayload> payloads) {
  return with_upload_files(build_replay_request(words, domain, action, confirmation), payloads);
}

}  // namespace vesk
