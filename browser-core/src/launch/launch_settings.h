#pragma once
// The settings a launch reads from the environment, once per launch: the extension mode, whether
// an unsigned packed extension is accepted, and how long to wait for the new session.

#include <cstdint>
#include <optional>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// How the extension gets into Firefox: loaded from its folder by the web-ext tool that npx runs,
/// or installed as a packed file into the profile that Firefox is started on.
enum class ExtensionMode { kWebExt, kXpi };

/// The mode a `VESK_BROWSER_EXTENSION_MODE` value selects (nullopt: unset or not valid Unicode):
/// web-ext when absent or empty after trimming white space; otherwise the trimmed value must be
/// exactly "web-ext" or "xpi", else "invalid VESK_BROWSER_EXTENSION_MODE={trimmed}; expected
/// `web-ext` or `xpi`".
Result<ExtensionMode> parse_extension_mode(const std::optional<std::string_view>& value);
/// `parse_extension_mode` of the environment's value.
Result<ExtensionMode> extension_mode_from_env();

/// Whether a `VESK_BROWSER_ALLOW_UNSIGNED_XPI` value turns the setting on: "1", "on", "yes" or
/// "true" with ASCII letters in any case, nothing trimmed.
bool parse_allow_unsigned_xpi(const std::optional<std::string_view>& value);
bool allow_unsigned_xpi_from_env();

/// The launch's wait in ms for a `VESK_BROWSER_LAUNCH_TIMEOUT_MS` value: the value when it is an
/// optional "+" and decimal digits only, within u64 and not 0; otherwise the mode's default.
uint64_t parse_launch_timeout_ms(const std::optional<std::string_view>& value, bool xpi_mode);
/// 60 s in xpi mode and 180 s in web-ext mode, unless the environment sets another wait.
uint64_t launch_timeout(bool xpi_mode);

}  // namespace vesk
