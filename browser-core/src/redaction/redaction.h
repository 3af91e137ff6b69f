#pragma once
// Masks secrets (cookies, bearer tokens, passwords, keys, one-time codes, JWTs) in texts and JSON
// values before they are printed. Pure functions; the mask is always "[REDACTED]".

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesk {

/// The text that replaces every secret.
inline constexpr std::string_view kRedacted = "[REDACTED]";

/// Applies the five passes in order: cookie header lines, bearer tokens, sensitive query
/// values, sensitive key=value / key:value tokens, JWT-like tokens. Line breaks are normalised
/// to "\n" and a final one is dropped. Not idempotent: a second run adds "]" after masks.
std::string redact_text(std::string_view text);

/// True when the key names a secret (password, token, api-key, ...), after trimming quotes,
/// '-', '[', ']' and '_' and ignoring ASCII case and '-' versus '_'.
bool is_sensitive_key(std::string_view key);

/// Redacts in place: strings through `redact_text`, members with sensitive keys replaced by the
/// string "[REDACTED]" whatever their type; keys, numbers, booleans and null are kept.
void redact_json(nlohmann::json& value);

/// Cuts a text into tokens: every white-space character, ',' and ';' is a token of its own, every
/// maximal run of other characters is one token. The tokens concatenate back to the text.
std::vector<std::string_view> split_redaction_tokens(std::string_view text);

/// "[REDACTED]" when the segment contains (ASCII case ignored) access_token, auth, code, key,
/// password, secret, session or token; otherwise the segment unchanged.
std::string redact_url_path_segment(std::string_view segment);

/// Applies `redact_url_path_segment` to every '/'-separated segment of a URL path; empty
/// segments and so every slash are kept.
std::string redact_url_path_segments(std::string_view path);

/// A line that starts (after white space, any case) with "cookie:" or "set-cookie:" becomes its
/// text up to the first ':' followed by ": [REDACTED]"; any other line is returned unchanged.
std::string redact_cookie_header_line(std::string_view line);

}  // namespace vesk
