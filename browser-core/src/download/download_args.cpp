/*
 * Parses a --timeout value in milliseconds, giving one invalid_args message for zero and for any
 * text parse_decimal_u64 rejects.
 */
#include "download/download_args.h"

#include "text/decimal.h"

namespace vesk {

Result<uint64_t> parse_timeout_ms(std::string_view text) {
  const auto value = parse_decimal_u64(text);
  if (!value || *value == 0) return fail("invalid_args: --timeout must be a positive integer");
  return *value;
}

}  // namespace vesk
