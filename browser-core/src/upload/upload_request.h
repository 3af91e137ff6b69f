#pragma once
// The request of an upload: the command's words and policy contexts, with the files' payloads
// under "uploadFiles".

#include <optional>
#include <span>
#include <string>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/pipe_client.h"
#include "upload/upload_files.h"

namespace vesk {

/// The upload's request, as the writer of its line: `command_request` of the words and the
/// three policies (approved "interactive" after a yes at the prompt), then "uploadFiles", each
/// file's bytes encoded as Base64 straight into the line. `payloads` must outlive the writer.
Result<PipeLineWriter> upload_request(std::span<const std::string> words,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy,
                                      const ConfirmationPolicy& confirmation_policy,
                                      bool approved_at_prompt,
                                      std::span<const UploadFilePayload> payloads);

/// The same for `build_replay_request` of the words and the recorded contexts.
Result<PipeLineWriter> upload_replay_request(
    std::span<const std::string> words, const std::optional<DomainPolicyRequestContext>& domain,
    const std::optional<ActionPolicyRequestContext>& action,
    const std::optional<ConfirmationPolicyRequestContext>& confirmation,
    std::span<const UploadFilePayload> payloads);

}  // namespace vesk
