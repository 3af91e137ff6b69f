#pragma once
// Standard Base64 (RFC 4648 alphabet, padded).

#include <cstddef>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// Encodes bytes with the standard alphabet and "=" padding.
std::string base64_encode(std::string_view bytes);
/// The length of the Base64 text of `n` bytes.
size_t base64_encoded_size(size_t n);
/// Writes the Base64 text of `bytes` at `out`, which has room for base64_encoded_size of them.
void base64_encode_to(std::string_view bytes, char* out);

/// Strict decoding: the length must be a multiple of 4, only alphabet characters and at most two
/// trailing "=" are allowed, and the unused bits before padding must be zero.
Result<std::string> base64_decode(std::string_view text);

}  // namespace vesk
