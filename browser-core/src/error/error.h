#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

/// A failure: a chain of messages, outermost first, printed joined by ": ".
/// `os_code` keeps the operating-system error number of the innermost cause (0 when none), so
/// callers can tell cases such as "not found" or "sharing violation" apart without parsing text.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, uint32_t os_code = 0)
      : chain_{std::move(message)}, os_code_(os_code) {}

  /// Adds an outer context message.
  Error& context(std::string message) & {
    chain_.insert(chain_.begin(), std::move(message));
    return *this;
  }
  Error&& context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }

  const std::vector<std::string>& chain() const { return chain_; }
  /// The outermost message alone.
  const std::string& outermost() const { return chain_.front(); }
  uint32_t os_code() const { return os_code_; }
  /// The whole chain joined by ": ".
  std::string to_string() const;

 private:
  std::vector<std::string> chain_{std::string()};
  uint32_t os_code_ = 0;
};

template <class T = void>
using Result = std::expected<T, Error>;

/// Shorthand for returning a plain error.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

/// Wraps the error of `r`, if any, in an outer context message.
template <class T>
Result<T> with_context(Result<T> r, std::string message) {
  if (!r) r.error().context(std::move(message));
  return r;
}

}  // namespace vesk
