#include "confirmations/confirmation_gate.h"

#include "action_policy/action_category.h"
#include "confirmation_policy/confirmation_id.h"
#include "confirmations/secret_words.h"
#include "output/json_text.h"
#include "output/warnings.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "text/ascii.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk {

namespace {

class TerminalPrompt final : public ConfirmationPrompt {
 public:
  bool input_is_terminal() override { return platform::stdin_is_terminal(); }

  void ask(std::string_view question) override { (void)platform::write_stderr(question); }

  // Byte by byte, so nothing after the answer's line is taken from standard input.
  Result<std::optional<std::string>> read_line() override {
    std::string line;
    bool any = false;
    char byte = 0;
    for (;;) {
      auto n = platform::read_stdin(std::span<char>(&byte, 1));
      if (!n) return fail(std::move(n.error()));
      if (*n == 0) break;
      any = true;
      if (byte == '\n') break;
      line += byte;
    }
    if (!any) return std::nullopt;
    if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
    return line;
  }
};

std::string denied_message(std::string_view category) {
  return "ConfirmationDenied: action category `" + std::string(category) + "` was not approved";
}

// The first category the line is judged under that needs approval.
std::optional<std::string> needed_category(std::span<const std::string> words,
                                           const ConfirmationContext& context) {
  for (ActionCategory category : judged_categories(words)) {
    std::string word(action_category_word(category));
    if (requires_confirmation(context.confirmation_policy, word)) return word;
  }
  return std::nullopt;
}

Result<GateOutcome> ask_at_prompt(std::string_view category, ConfirmationPrompt& prompt) {
  if (!prompt.input_is_terminal()) return fail(denied_message(category));
  prompt.ask("Confirm action category `" + std::string(category) + "`? [y/N] ");
  auto line = prompt.read_line();
  if (!line) return fail(std::move(line.error()));
  if (!*line || !is_approving_answer(**line)) return fail(denied_message(category));
  return GateOutcome{true, std::nullopt};
}

Result<GateOutcome> record(std::string_view category, std::span<const std::string> args,
                           const ConfirmationContext& context) {
  const uint64_t now = now_ms();
  (void)prune_pending_confirmations(now);
  auto id = new_confirmation_id();
  if (!id) return fail(std::move(id.error()));
  auto words = protect_secret_words(args);
  if (!words) return fail(std::move(words.error()));
  PendingConfirmation pending;
  pending.id = std::move(*id);
  pending.created_at = now;
  pending.expires_at = now + kConfirmationTtlMs;
  pending.category = std::string(category);
  pending.command_root = args.empty() ? std::string() : args.front();
  pending.target = context.target;
  pending.args = std::move(*words);
  pending.domain_policy = domain_policy_request_context(context.domain_policy);
  pending.action_policy = action_policy_request_context(context.action_policy);
  pending.confirmation_policy = confirmation_request_context(context.confirmation_policy);
  pending.metadata = context.metadata;
  if (auto saved = save_pending_confirmation(pending); !saved)
    return fail(std::move(saved.error()));
  return GateOutcome{false, std::move(pending)};
}

}  // namespace

ConfirmationPrompt& terminal_prompt() {
  static TerminalPrompt prompt;
  return prompt;
}

bool is_approving_answer(std::string_view line) {
  const std::string answer = ascii_lower(trim_white_space(line));
  return answer == "y" || answer == "yes";
}

Result<std::string> confirmation_required_output(const PendingConfirmation& record,
                                                 const OutputMode& mode) {
  const std::string approve = "vesk-browser confirm " + record.id;
  const std::string deny = "vesk-browser deny " + record.id;
  if (!mode.json) {
    return "ConfirmationRequired: action category `" + record.category + "` requires approval\n" +
           "confirmationId: " + record.id + "\n" +
           "expiresAt: " + std::to_string(record.expires_at) + "\n" + "approve: " + approve + "\n" +
           "deny: " + deny + "\n";
  }
  nlohmann::json warnings = nlohmann::json::array();
  for (const std::string& flag : mode.ignored_flags) warnings.push_back(ignored_flag_warning(flag));
  const nlohmann::json envelope = {
      {"error",
       {{"code", "ConfirmationRequired"},
        {"data",
         {{"approveCommand", approve},
          {"category", record.category},
          {"confirmationId", record.id},
          {"denyCommand", deny},
          {"expiresAt", record.expires_at},
          {"phase", "policy"}}},
        {"message", "Action category `" + record.category + "` requires confirmation"}}},
      {"success", false},
      {"warnings", std::move(warnings)},
  };
  auto text = pretty_json(envelope);
  if (!text) return fail(std::move(text.error()));
  return *text + "\n";
}

Result<GateOutcome> decide_confirmation(std::string_view category,
                                        std::span<const std::string> args,
                                        const ConfirmationContext& context,
                                        ConfirmationPrompt& prompt) {
  if (context.confirmation_policy.interactive) return ask_at_prompt(category, prompt);
  return record(category, args, context);
}

Result<GateOutcome> run_confirmation_gate(std::span<const std::string> args,
                                          const ConfirmationContext& context,
                                          ConfirmationPrompt& prompt, bool subcommands) {
  if (!subcommands) {
    auto category = needed_category(args, context);
    if (!category) return GateOutcome{};
    return decide_confirmation(*category, args, context, prompt);
  }
  auto lines = policy_subcommands(args);
  if (!lines) return fail(std::move(lines.error()));
  for (const std::vector<std::string>& line : *lines) {
    if (auto category = needed_category(line, context)) {
      return decide_confirmation(*category, args, context, prompt);
    }
  }
  return GateOutcome{};
}

}  // namespace vesk
