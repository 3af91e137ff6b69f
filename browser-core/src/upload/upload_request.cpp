/*
 * Builds the pipe line writer for an upload. Either a live command request under the current
 * policies or a replay request from recorded policy contexts gets the files' payloads as one more
 * parameter. A failed request is passed on untouched. Otherwise rpc_request_line_writer receives a
 * callback that writes the file array into the outgoing line; that callback holds only the span,
 * so the payloads must stay alive as long as the writer. Each file's bytes are Base64-encoded
 * slice by slice into the sink itself rather than into a separate string.
 */
#include "upload/upload_request.h"

#include <utility>

#include "command_request/command_request.h"
#include "command_request/replay_request.h"
#include "encoding/base64.h"
#include "extension_commands/extension_commands.h"
#include "ipc/rpc.h"
#include "json/json_writer.h"

namespace vesk {
namespace {

// Input slices that encode to whole Base64 quanta and to no more than one piece of the line.
constexpr size_t kBase64SliceBytes = json::TextSink::kPieceBytes / 4 * 3;

// {"bytesBase64", "mimeType", "name", "sha256", "size"} of each file, the Base64 encoded straight
// into the line.
void write_upload_files(json::TextSink& sink, std::span<const UploadFilePayload> payloads) {
  sink.write('[');
  for (size_t i = 0; i < payloads.size(); ++i) {
    const UploadFilePayload& payload = payloads[i];
    if (i > 0) sink.write(',');
    // The Base64 alphabet needs no JSON escaping, so the encoded text goes between raw quotes; an
    // empty file never enters the loop and gives "".
    sink.write(R"({"bytesBase64":")");
    // Every slice but the last is a whole number of 3-byte groups, so only the last can carry
    // padding and the slices' encodings join into the whole file's encoding; with a piece of 8
    // characters, 14 bytes go as 6, 6 and 2 bytes, written as 8, 8 and 4 characters.
    for (size_t at = 0; at < payload.bytes.size(); at += kBase64SliceBytes) {
      const std::string_view slice = std::string_view(payload.bytes).substr(at, kBase64SliceBytes);
      sink.fill(base64_encoded_size(slice.size()),
                [&](char* out) { base64_encode_to(slice, out); });
    }
    sink.write(R"(","mimeType":)");
    json::write_string(sink, payload.mime_type);
    sink.write(R"(,"name":)");
    json::write_string(sink, payload.name);
    sink.write(R"(,"sha256":)");
    json::write_string(sink, payload.sha256);
    sink.write(R"(,"size":)");
    sink.write(std::to_string(payload.size));
    sink.write('}');
  }
  sink.write(']');
}

Result<PipeLineWriter> with_upload_files(Result<RpcRequest> request,
                                         std::span<const UploadFilePayload> payloads) {
  if (!request) return fail(std::move(request.error()));
  return rpc_request_line_writer(
      std::move(*request), std::string(extension::kUploadFilesParam),
      [payloads](json::TextSink& out) { write_upload_files(out, payloads); });
}

}  // namespace

Result<PipeLineWriter> upload_request(std::span<const std::string> words,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy,
                                      const ConfirmationPolicy& confirmation_policy,
                                      bool approved_at_prompt,
                                      std::span<const UploadFilePayload> payloads) {
  return with_upload_files(command_request(words, domain_policy, action_policy,
                                           confirmation_policy, approved_at_prompt),
                           payloads);
}

Result<PipeLineWriter> upload_replay_request(
    std::span<const std::string> words, const std::optional<DomainPolicyRequestContext>& domain,
    const std::optional<ActionPolicyRequestContext>& action,
    const std::optional<ConfirmationPolicyRequestContext>& confirmation,
    std::span<const UploadFilePayload> payloads) {
  return with_upload_files(build_replay_request(words, domain, action, confirmation), payloads);
}

}  // namespace vesk
