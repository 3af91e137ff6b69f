/*
 * Decides what happens to a command line whose action categories need confirmation.
 * run_confirmation_gate collects the categories that the confirmation policy marks as needing
 * approval, across all subcommand lines when asked to. decide_confirmation lets an empty list
 * through, asks on the terminal under an interactive policy, and otherwise saves a pending record
 * for `confirm` or `deny` to settle later. confirmation_required_output turns that saved record
 * into the text or JSON that tells the user how to approve or deny it.
 */
#include "confirmations/confirmation_gate.h"

#include <algorithm>
#include <vector>

#include "action_policy/action_category.h"
#include "confirmation_policy/confirmation_id.h"
#include "confirmations/held_init_scripts.h"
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

  // The question goes to standard error, and a failed write is ignored.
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
    // std::nullopt means end of input came before any byte. A bare newline yields an empty string,
    // which is not an approval.
    if (!any) return std::nullopt;
    // Only the bytes up to the newline are checked, and invalid UTF-8 fails the prompt rather than
    // counting as a denial.
    if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
    return line;
  }
};


// Adds the categories the line is judged under that need approval and are not yet in `into`.
void add_needed_categories(std::span<const std::string> words, const ConfirmationContext& context,
                           std::vector<std::string>& into) {
  // Categories keep the order in which they first appear across calls. A category already in
  // `into` is not added twice, so a line that needs click in two subcommands asks about it once.
  for (ActionCategory category : judged_categories(words)) {
    std::string word(action_category_word(category));
    if (!requires_confirmation(context.confirmation_policy, word)) continue;
    if (std::ranges::find(into, word) == into.end()) into.push_back(std::move(word));
  }
}

// "`eval`" or "`eval`, `state`".
std::string quoted_categories(std::span<const std::string> categories) {
  std::string out;
  for (const std::string& category : categories) {
    if (!out.empty()) out += ", ";
    out += "`" + category + "`";
  }
  return out;
}

// "action category `eval`" or, for several, "action categories `eval`, `state`".
std::string categories_phrase(std::string_view action, std::span<const std::string> categories) {
  // For example, ("action", {"eval"}) gives "action category `eval`", and ("action", {"eval",
  // "state"}) gives "action categories `eval`, `state`".
  return std::string(action) + (categories.size() == 1 ? " category " : " categories ") +
         quoted_categories(categories);
}

// The refusal names every category that the approval would have let through.
std::string denied_message(std::span<const std::string> categories) {
  // For example, two categories give "ConfirmationDenied: action categories `eval`, `state` were
  // not approved".
  return "ConfirmationDenied: " + categories_phrase("action", categories) +
         (categories.size() == 1 ? " was" : " were") + " not approved";
}

Result<GateOutcome> ask_at_prompt(std::span<const std::string> categories,
                                  ConfirmationPrompt& prompt) {
  // When standard input is not a terminal, no question is asked and the line is denied.
  if (!prompt.input_is_terminal()) return fail(denied_message(categories));
  prompt.ask("Confirm " + categories_phrase("action", categories) + "? [y/N] ");
  auto line = prompt.read_line();
  if (!line) return fail(std::move(line.error()));
  // End of input and any answer other than y/yes both give the same denial. A read error is
  // returned as that error instead.
  if (!*line || !is_approving_answer(**line)) return fail(denied_message(categories));
  // The first field is true here and false for a saved record. No record is attached, and the
  // categories asked about are kept.
  return GateOutcome{true, std::nullopt, {categories.begin(), categories.end()}};
}

Result<GateOutcome> record(std::span<const std::string> categories,
                           std::span<const std::string> args, const ConfirmationContext& context) {
  // A single clock reading serves both the prune and the record's creation and expiry times.
  const uint64_t now = now_ms();
  (void)prune_pending_confirmations(now);
  auto id = new_confirmation_id();
  if (!id) return fail(std::move(id.error()));
  std::vector<std::string> held_words(args.begin(), args.end());
  // hold_init_scripts receives the mutable copy, and protect_secret_words then sees held_words as
  // it was left after that call.
  auto init_scripts = hold_init_scripts(held_words);
  if (!init_scripts) return fail(std::move(init_scripts.error()));
  auto words = protect_secret_words(held_words);
  if (!words) return fail(std::move(words.error()));
  PendingConfirmation pending;
  pending.id = std::move(*id);
  pending.created_at = now;
  pending.expires_at = now + kConfirmationTtlMs;
  // categories is never empty here, since decide_confirmation returns before calling this for an
  // empty list. Only the first category is stored.
  pending.category = categories.front();
  pending.command_root = args.empty() ? std::string() : args.front();
  pending.target = context.target;
  pending.args = std::move(*words);
  // The policies are stored as request contexts so that `confirm` can rebuild them and judge the
  // words again.
  pending.domain_policy = domain_policy_request_context(context.domain_policy);
  pending.action_policy = action_policy_request_context(context.action_policy);
  pending.confirmation_policy = confirmation_request_context(context.confirmation_policy);
  pending.metadata = context.metadata;
  pending.init_scripts = std::move(*init_scripts);
  // If saving fails, the gate fails and no outcome refers to a record that was never written.
  if (auto saved = save_pending_confirmation(pending); !saved)
    return fail(std::move(saved.error()));
  return GateOutcome{false, std::move(pending), {categories.begin(), categories.end()}};
}

}  // namespace

ConfirmationPrompt& terminal_prompt() {
  static TerminalPrompt prompt;
  return prompt;
}

bool is_approving_answer(std::string_view line) {
  // Surrounding white space and case are ignored: " YES " approves, while "ye" and "" do not.
  const std::string answer = ascii_lower(trim_white_space(line));
  return answer == "y" || answer == "yes";
}

Result<std::string> confirmation_required_output(const PendingConfirmation& record,
                                                 const OutputMode& mode,
                                                 std::span<const std::string> categories) {
  // With no categories given, only the record's own category is named.
  const std::span<const std::string> named =
      categories.empty() ? std::span<const std::string>(&record.category, 1) : categories;
  const std::string requires_word = named.size() == 1 ? " requires " : " require ";
  const std::string approve = "vesk-browser confirm " + record.id;
  const std::string deny = "vesk-browser deny " + record.id;
  if (!mode.json) {
    // Text mode prints five lines: the requirement, confirmationId, expiresAt in milliseconds, and
    // the approve and deny commands.
    return "ConfirmationRequired: " + categories_phrase("action", named) + requires_word +
           "approval\n" +
           "confirmationId: " + record.id + "\n" +
           "expiresAt: " + std::to_string(record.expires_at) + "\n" + "approve: " + approve + "\n" +
           "deny: " + deny + "\n";
  }
  nlohmann::json warnings = nlohmann::json::array();
  // Each ignored flag in the output mode becomes one warning in the envelope.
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
        {"message", categories_phrase("Action", named) + requires_word + "confirmation"}}},
      {"success", false},
      {"warnings", std::move(warnings)},
  };
  auto text = pretty_json(envelope);
  if (!text) return fail(std::move(text.error()));
  return *text + "\n";
}

Result<GateOutcome> decide_confirmation(std::span<const std::string> categories,
                                        std::span<const std::string> args,
                                        const ConfirmationContext& context,
                                        ConfirmationPrompt& prompt) {
  // An empty list gives a default outcome, with no prompt and no record.
  if (categories.empty()) return GateOutcome{};
  // An interactive policy asks now. Any other policy saves a record and leaves the decision to
  // `confirm` or `deny`.
  if (context.confirmation_policy.interactive) return ask_at_prompt(categories, prompt);
  return record(categories, args, context);
}

Result<GateOutcome> run_confirmation_gate(std::span<const std::string> args,
                                          const ConfirmationContext& context,
                                          ConfirmationPrompt& prompt, bool subcommands) {
  // One approval lets the whole line through, so it is asked for every category the line needs.
  std::vector<std::string> categories;
  if (!subcommands) {
    // Without subcommands, the whole argument list is judged as one line.
    add_needed_categories(args, context, categories);
    return decide_confirmation(categories, args, context, prompt);
  }
  // A failure to split the line into subcommands fails the gate before any category is judged.
  auto lines = policy_subcommands(args);
  if (!lines) return fail(std::move(lines.error()));
  // Categories from all subcommand lines go into one list. For example, `batch "get title" "click
  // #a"` asks once, and it asks about click.
  for (const std::vector<std::string>& line : *lines) {
    add_needed_categories(line, context, categories);
  }
  return decide_confirmation(categories, args, context, prompt);
}

}  // namespace vesk
