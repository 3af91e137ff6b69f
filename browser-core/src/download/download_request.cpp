/*
 * Builds the command value for `download` and `wait --download` from parsed arguments, and
 * rebuilds it from the words a pending confirmation recorded. The forward builders write the
 * command-line words (with `--timeout` only when it differs from the default) and take the request
 * words from the extension helpers. The record parser picks the command by its first word and
 * scans the remaining words with `scan_recorded_words`. It keeps the recorded words unchanged as
 * `args`, so a replay is judged on exactly what was confirmed.
 */
#include "download/download_request.h"

#include <string_view>
#include <utility>

#include "action_policy/action_category.h"
#include "extension_commands/extension_commands.h"

namespace vesk {
namespace {

// An empty word is not an option, so it counts as a positional word.
bool is_option(std::string_view word) { return !word.empty() && word.front() == '-'; }

// The recorded words after the command word: "--timeout" with its value, and the positional
// words (at most `max_positional`); the word `skip` is passed over and `what` names the command
// in errors.
struct RecordedWords {
  // A record without `--timeout` gets the default, which the request words then carry explicitly.
  uint64_t timeout_ms = kDefaultDownloadTimeoutMs;
  std::vector<std::string> positional;
};

// Words may come in any order. For example, `wait a.zip --timeout 7 --download` is accepted
// because `skip` passes over `--download` wherever it stands.
Result<RecordedWords> scan_recorded_words(std::span<const std::string> words, std::string_view what,
                                          size_t max_positional, std::string_view skip) {
  RecordedWords out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The emptiness guard keeps an empty `skip` from passing over empty words; those are read as
    // positional instead.
    if (!skip.empty() && word == skip) continue;
    if (word == "--timeout") {
      // A trailing `--timeout` with nothing after it fails rather than being ignored.
      if (i + 1 >= words.size()) return fail("invalid_args: --timeout requires a value");
      // `++i` consumes the value so it is not read again as a positional word. If `--timeout` is
      // repeated, the last value wins.
      auto ms = parse_timeout_ms(words[++i]);
      if (!ms) return fail(std::move(ms.error()));
      out.timeout_ms = *ms;
    } else if (is_option(word)) {
      return fail("invalid_args: unsupported " + std::string(what) +
                  " option in confirmation record: " + word);
    } else if (out.positional.size() < max_positional) {
      out.positional.push_back(word);
    } else {
      return fail("invalid_args: unsupported " + std::string(what) +
                  " argument in confirmation record: " + word);
    }
  }
  return out;
}

}  // namespace

void push_timeout_arg(std::vector<std::string>& words, uint64_t timeout_ms) {
  // Leaving the default out keeps the command-line form as the user would type it; the request
  // words still carry the timeout.
  if (timeout_ms == kDefaultDownloadTimeoutMs) return;
  words.push_back("--timeout");
  words.push_back(std::to_string(timeout_ms));
}

DownloadCommand download_command(const DownloadArgs& args) {
  // The target comes before the path, which is the order the record parser reads as
  // `positional[0]` and `positional[1]`.
  std::vector<std::string> words{"download", args.target, args.path};
  push_timeout_arg(words, args.timeout_ms);
  return {std::move(words), extension::download_request_args(args.target, args.timeout_ms),
          args.path};
}

DownloadCommand wait_download_command(const WaitDownloadArgs& args) {
  std::vector<std::string> words{"wait", "--download"};
  if (args.path) words.push_back(*args.path);
  push_timeout_arg(words, args.timeout_ms);
  return {std::move(words), extension::wait_download_request_args(args.timeout_ms), args.path};
}

Result<DownloadCommand> download_command_from_record(std::span<const std::string> args) {
  // This is a verbatim copy, so `args` equals the record even when the words were reordered or a
  // timeout was written as `+5000`.
  std::vector<std::string> recorded(args.begin(), args.end());
  if (!args.empty() && args[0] == "download") {
    auto words = scan_recorded_words(args.subspan(1), "download", 2, "");
    if (!words) return fail(std::move(words.error()));
    // Zero and one positional words get distinct errors: the target is missing, or only the path
    // is.
    if (words->positional.empty()) return fail("invalid_args: pending download is missing target");
    if (words->positional.size() < 2) return fail("invalid_args: pending download is missing path");
    return DownloadCommand{
        std::move(recorded),
        extension::download_request_args(words->positional[0], words->timeout_ms),
        std::move(words->positional[1])};
  }
  // A `wait` record without the download flag falls through to the final error, as `wait 5` does.
  if (!args.empty() && args[0] == "wait" && has_download_flag(args.subspan(1))) {
    auto words = scan_recorded_words(args.subspan(1), "wait --download", 1, "--download");
    if (!words) return fail(std::move(words.error()));
    std::optional<std::string> path;
    if (!words->positional.empty()) path = std::move(words->positional[0]);
    return DownloadCommand{std::move(recorded),
                           extension::wait_download_request_args(words->timeout_ms),
                           std::move(path)};
  }
  // An empty record also ends here.
  return fail("invalid_args: pending confirmation record is not a download command");
}

}  // namespace vesk
