/*
 * Reads the launch's three environment settings. Each has a pure parse function, which takes the
 * value as an optional view so that tests can pass it directly, and a wrapper that fetches the
 * variable and hands it over. The wait's default depends on the extension mode, so
 * `launch_timeout` needs the mode already known.
 */
#include "launch/launch_settings.h"

#include <string>

#include "platform/platform.h"
#include "text/decimal.h"
#include "text/on_off.h"
#include "text/white_space.h"

namespace vesk {
namespace {

constexpr uint64_t kXpiTimeoutMs = 60'000;
constexpr uint64_t kWebExtTimeoutMs = 180'000;

// Keeps unset apart from empty. The view borrows `value`: in the wrappers the optional is a
// temporary that lives only to the end of the full expression, which is long enough for the parse
// call.
std::optional<std::string_view> view(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

}  // namespace

Result<ExtensionMode> parse_extension_mode(const std::optional<std::string_view>& value) {
  if (!value) return ExtensionMode::kWebExt;
  const std::string_view trimmed = trim_white_space(*value);
  // Blanks alone count as unset: " \t" selects web-ext rather than failing.
  if (trimmed.empty() || trimmed == "web-ext") return ExtensionMode::kWebExt;
  if (trimmed == "xpi") return ExtensionMode::kXpi;
  return fail("invalid VESK_BROWSER_EXTENSION_MODE=" + std::string(trimmed) +
              "; expected `web-ext` or `xpi`");
}

Result<ExtensionMode> extension_mode_from_env() {
  return parse_extension_mode(view(platform::get_env_text("VESK_BROWSER_EXTENSION_MODE")));
}

bool parse_allow_unsigned_xpi(const std::optional<std::string_view>& value) {
  // Blanks are kept, so " 1" or "1 " reads as off, and an empty value is off as well.
  return value && read_on_off(*value, Blanks::kKept) == OnOff::kOn;
}

bool allow_unsigned_xpi_from_env() {
  return parse_allow_unsigned_xpi(view(platform::get_env_text("VESK_BROWSER_ALLOW_UNSIGNED_XPI")));
}

uint64_t parse_launch_timeout_ms(const std::optional<std::string_view>& value, bool xpi_mode) {
  const uint64_t fallback = xpi_mode ? kXpiTimeoutMs : kWebExtTimeoutMs;
  if (!value) return fallback;
  const auto ms = parse_decimal_u64(*value);
  // A 0, a value that overflows, or text that is not digits falls back rather than failing. For
  // example, "0" gives 180000 in web-ext mode and 60000 in xpi mode.
  return !ms || *ms == 0 ? fallback : *ms;
}

uint64_t launch_timeout(bool xpi_mode) {
  return parse_launch_timeout_ms(view(platform::get_env_text("VESK_BROWSER_LAUNCH_TIMEOUT_MS")),
                                 xpi_mode);
}

}  // namespace vesk
