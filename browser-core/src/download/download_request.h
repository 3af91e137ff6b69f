#pragma once
// What one `download` or `wait --download` command is: the words the policies judge and a
// pending confirmation records, the words sent to the extension, and where the file must end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "download/download_args.h"
#include "error/error.h"

namespace vesk {

struct DownloadCommand {
  std::vector<std::string> args;          ///< the command-line form
  std::vector<std::string> request_args;  ///< the request's "args"
  std::optional<std::string> destination;
  bool operator==(const DownloadCommand&) const = default;
};

/// Appends "--timeout" and the decimal milliseconds, unless they are the default 60000.
void push_timeout_arg(std::vector<std::string>& words, uint64_t timeout_ms);

/// `download <target> <path> [--timeout <ms>]`.
DownloadCommand download_command(const DownloadArgs& args);
/// `wait --download [<path>] [--timeout <ms>]`.
DownloadCommand wait_download_command(const WaitDownloadArgs& args);

/// The command again from the words that a pending confirmation recorded; errors name what the
/// record lacks or holds too much of ("invalid_args: ...").
Result<DownloadCommand> download_command_from_record(std::span<const std::string> args);

}  // namespace vesk
