#include "print_outcome.h"

#include <utility>

#include "output/result.h"
#include "platform/platform.h"

namespace vesk::handlers {

Result<int> print_text_outcome(const std::string& text) {
  (void)platform::write_stdout(text + "\n");
  return 0;
}

Result<int> print_json_outcome(const nlohmann::json& value) {
  auto rendered = render_result(value, true);
  if (!rendered) return fail(std::move(rendered.error()));
  return print_text_outcome(*rendered);
}

}  // namespace vesk::handlers
