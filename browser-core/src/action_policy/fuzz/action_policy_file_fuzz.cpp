// libFuzzer target: any bytes as an action policy file, then one command line judged under the
// policy it gives. The input's first line is the command line (words separated by single
// blanks); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_policy.h"
#include "action_policy/action_policy_file.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = std::min(input.find('\n'), input.size());
  const std::string_view file = input.substr(std::min(line_end + 1, input.size()));
  if (!vesk::is_valid_utf8(file)) return 0;  // the loader refuses it before parsing
  auto loaded = vesk::read_action_policy_text(file);
  if (!loaded) return 0;

  // The policy as a pending confirmation carries it, rebuilt as `confirm` does.
  vesk::ActionPolicyRequestContext context{true, loaded->default_decision,
                                           {loaded->allow.begin(), loaded->allow.end()},
                                           {loaded->deny.begin(), loaded->deny.end()}};
  auto policy = vesk::action_policy_from_record(context);
  if (!policy || policy->allow != loaded->allow || policy->deny != loaded->deny) __builtin_trap();

  std::vector<std::string> words;
  std::string_view line = input.substr(0, line_end);
  for (size_t start = 0; start <= line.size();) {
    const size_t blank = std::min(line.find(' ', start), line.size());
    words.emplace_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  const vesk::ActionEvaluation evaluation = vesk::evaluate_action_policy(*policy, words);
  if (evaluation.category) {
    const std::string word(vesk::action_category_word(*evaluation.category));
    const vesk::ActionDecision expected =
        loaded->deny.contains(word)    ? vesk::ActionDecision::deny
        : loaded->allow.contains(word) ? vesk::ActionDecision::allow
        : loaded->default_decision == "deny" ? vesk::ActionDecision::deny
                                             : vesk::ActionDecision::allow;
    if (evaluation.decision != expected) __builtin_trap();
  }
  (void)vesk::check_action_policy_subcommands(*policy, words);
  return 0;
}
