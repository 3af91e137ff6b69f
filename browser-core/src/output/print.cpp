/*
 * Writes standard output and keeps its first write failure in a function-local static until
 * take_stdout_failure hands it over and clears it, so later failures never replace it.
 */
#include "output/print.h"

#include <utility>

#include "platform/platform.h"

namespace vesk {
namespace {

std::optional<Error>& first_failure() {
  static std::optional<Error> failure;
  return failure;
}

}  // namespace

Result<void> print_stdout(std::string_view bytes) {
  auto written = with_context(platform::write_stdout(bytes), "failed to write standard output");
  if (!written && !first_failure()) first_failure() = written.error();
  return written;
}

std::optional<Error> take_stdout_failure() { return std::exchange(first_failure(), std::nullopt); }

}  // namespace vesk
