// libFuzzer target: any bytes as one batch sub-command text and as the JSON array that `batch`
// reads from standard input. Split words quoted and joined again must split to the same words,
// unless one holds a single quote, which the quoting rules leave bare; and, but for a batch
// inside a batch, they read alike to every reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_category.h"
#include "batch/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto words = vesk::split_batch_command(text)) {
    std::string joined;
    bool single_quote = false;
    for (const std::string& word : *words) {
      if (word.empty()) __builtin_trap();
      single_quote = single_quote || word.find('\'') != std::string::npos;
      if (!joined.empty()) joined += ' ';
      joined += vesk::quote_batch_arg(word);
    }
    auto again = vesk::split_batch_command(joined);
    if (!single_quote && (!again || *again != *words)) __builtin_trap();
    const std::vector<std::string> quoted = {"batch", joined};
    if (words->front() != "batch" && !vesk::check_batch_reads_alike(quoted)) __builtin_trap();
  }
  const std::vector<std::string> batch = {"batch", "--bail", text};
  (void)vesk::policy_subcommands(batch);
  (void)vesk::check_batch_reads_alike(batch);

  std::vector<std::string> line = {"batch", "--bail"};
  const vesk::BatchInput input{[] { return false; },
                                    [&]() -> vesk::Result<std::string> { return text; }};
  if (vesk::read_batch_input(line, input)) {
    if (line.size() < 2 || line[0] != "batch" || line[1] != "--bail") __builtin_trap();
  }
  return 0;
}
