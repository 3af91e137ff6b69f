/*
 * Reads and sets process environment variables; a read keeps the raw bytes as a path and adds a
 * UTF-8 string only when those bytes decode.
 */
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"
#include "text/utf8.h"

namespace vesk::platform {

std::optional<EnvValue> get_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  std::string bytes(v);
  EnvValue out;
  out.raw = std::filesystem::path(bytes);
  // A value holding byte 0xFF still returns, with raw set and utf8 empty.
  if (is_valid_utf8(bytes)) out.utf8 = std::move(bytes);
  return out;
}

void set_env(std::string_view name, std::optional<std::string_view> value) {
  std::string n(name);
  if (value) {
    ::setenv(n.c_str(), std::string(*value).c_str(), 1);
  } else {
    ::unsetenv(n.c_str());
  }
}

}  // namespace vesk::platform
