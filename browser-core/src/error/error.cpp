/*
 * Joins an error's message chain, outermost first, with ": " between the messages.
 */
#include "error/error.h"

namespace vesk {

std::string Error::to_string() const {
  std::string out;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (i) out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace vesk
