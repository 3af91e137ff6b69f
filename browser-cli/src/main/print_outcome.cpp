/*
 * Prints a local command's successful outcome on standard output; JSON is rendered in the success
 * envelope first, so a render failure prints nothing.
 */
#include "print_outcome.h"

#include <utility>

#include "output/print.h"
#include "output/result.h"

namespace vesk::handlers {

Result<int> print_text_outcome(const std::string& text) {
  (void)print_stdout(text + "\n");
  return 0;
}

Result<int> print_json_outcome(const nlohmann::json& value) {
  auto rendered = render_result(value, true);
  if (!rendered) return fail(std::move(rendered.error()));
  return print_text_outcome(*rendered);
}

}  // namespace vesk::handlers
