#pragma once
// The requests that the state, transfer and launch commands send to the browser extension, in
// one place. Each goes as a "command" request whose params hold these "args" words, plus the
// active policy contexts where the row says so:
//
// | args                                            | other params                           |
// |-------------------------------------------------|----------------------------------------|
// | "state", "export"                               | "domainPolicy" while active            |
// | "state", "import", the state file, compact JSON | "domainPolicy" while active            |
// | "download", target, "--timeout", ms             | the active policy contexts             |
// | "wait", "--download", "--timeout", ms           | the active policy contexts             |
// | "upload", target, the file paths                | the policy contexts and "uploadFiles"  |
// | "open", a URL                                   | none                                   |
//
// A confirmed command is replayed with its recorded words and contexts (build_replay_request).
// What the extension answers, and how each command reads it, is with the command.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::extension {

/// The params key of an upload's files.
inline constexpr std::string_view kUploadFilesParam = "uploadFiles";

/// "state", "export": the page origin's cookies and web storage.
std::vector<std::string> state_export_args();
/// "state", "import", the state file as compact JSON.
std::vector<std::string> state_import_args(std::string state_json);
/// "download", the element target, "--timeout", the decimal milliseconds (always).
std::vector<std::string> download_request_args(std::string_view target, uint64_t timeout_ms);
/// "wait", "--download", "--timeout", the decimal milliseconds (always).
std::vector<std::string> wait_download_request_args(uint64_t timeout_ms);
/// "upload", the element target, then each file path in order.
std::vector<std::string> upload_request_args(std::string_view target,
                                             std::span<const std::string> paths);
/// "open", the URL.
std::vector<std::string> open_request_args(std::string_view url);

}  // namespace vesk::extension
