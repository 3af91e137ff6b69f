#pragma once
// Reading a stream to its end through one of the platform's bounded reads.

#include <span>
#include <string>
#include <utility>

#include "error/error.h"

namespace vesk::platform::detail {

/// Calls `read(buffer)` (a Result<size_t>, 0 at the end) until the end and returns all it read;
/// the first failed read is the error.
template <class Read>
Result<std::string> read_to_end(Read&& read) {
  std::string all;
  char buf[65536];
  for (;;) {
    Result<size_t> n = read(std::span<char>(buf));
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return all;
    all.append(buf, *n);
  }
}

}  // namespace vesk::platform::detail
