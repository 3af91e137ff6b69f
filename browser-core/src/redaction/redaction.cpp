/*
 * Masks secrets in free text, JSON values and URL paths. redact_text chains five passes, each
 * working on the output of the one before: cookie header lines, the word after "bearer ",
 * sensitive query values, sensitive key=value or key:value tokens, and three-part JWT-like tokens.
 * The last two passes work on the pieces from split_redaction_tokens, so white space, ',' and ';'
 * always end a token. is_sensitive_key decides for the query pass, the token pass and the JSON
 * walk alike.
 */
#include "redaction/redaction.h"

#include <array>
#include <nlohmann/json.hpp>

#include "text/ascii.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk {

namespace {

// is_sensitive_key matches these as a whole key, as a '_'-joined suffix, or, when the compact word
// has 4 or more characters, as any ending. So "passcode" matches through "code", but "myotp" does
// not, because "otp" is too short.
constexpr std::array<std::string_view, 18> kSensitiveWords = {
    "access_token", "apikey",   "api-key", "api_key",       "auth",    "authorization",
    "client_secret", "code",    "cookie",  "id_token",      "key",     "one_time_code",
    "otp",           "password", "refresh_token", "secret", "session", "token",
};

// These are matched as plain substrings of a lower-cased segment, so "barcode", "Author" and
// "monkey" are all masked.
constexpr std::array<std::string_view, 8> kUrlPathWords = {
    "access_token", "auth", "code", "key", "password", "secret", "session", "token",
};

bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string_view trim_chars(std::string_view text, std::string_view set) {
  while (!text.empty() && in_set(text.front(), set)) text.remove_prefix(1);
  while (!text.empty() && in_set(text.back(), set)) text.remove_suffix(1);
  return text;
}

std::string without_underscores(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

std::string dashes_to_underscores(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

// End (byte index) of a value that starts at `pos` and runs up to the first white-space
// character, the first of `stops`, or the end of the text.
size_t value_end(std::string_view text, size_t pos, std::string_view stops) {
  while (pos < text.size()) {
    if (in_set(text[pos], stops)) break;
    // The loop steps over whole UTF-8 characters, so a multi-byte white space such as U+00A0 ends
    // the value and the end never falls inside a character.
    const Utf8Char c = utf8_char_at(text, pos);
    if (is_white_space(c.value)) break;
    pos += c.length;
  }
  return pos;
}

// Splits on '\n', drops a '\r' just before it, and joins the lines again with '\n'. A final break
// produces no empty last line, so "a\r\nb\r\n" becomes "a\nb"; a lone '\r' elsewhere is kept.
std::string redact_cookie_lines(std::string_view text) {
  std::string out;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (end > start && text[end - 1] == '\r') {
      --end;
    }
    if (!first) out += '\n';
    first = false;
    out += redact_cookie_header_line(text.substr(start, end - start));
    start = next;
  }
  return out;
}

std::string redact_bearer_tokens(std::string_view text) {
  constexpr std::string_view kNeedle = "bearer ";
  // Indices found in the lower-cased copy are used on `text`, which relies on the lower-casing
  // keeping every byte in place.
  const std::string lower = ascii_lower(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t found = lower.find(kNeedle, pos);
    if (found == std::string::npos) break;
    const size_t token_start = found + kNeedle.size();
    out.append(text.substr(pos, token_start - pos));
    out += kRedacted;
    // The mask covers text up to white space or a closing quote, bracket, ',' or ';'. For "bearer
    // x" the token is empty, so the mask is inserted and copying resumes at the second space.
    // "bearer\tx" is never found, because the needle needs a space.
    pos = value_end(text, token_start, "\"'),;]}");
  }
  out.append(text.substr(pos));
  return out;
}

// Only a '?' or '&' followed by a non-empty key and '=' starts a parameter, and the key must hold
// no white space, '/' or '?'. Otherwise the character is copied and scanning moves on, so in "a ?
// b=c" the candidate key " b" is rejected.
std::string redact_query_values(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '?' && c != '&') {
      out += c;
      ++i;
      continue;
    }
    const size_t eq = text.find('=', i + 1);
    const std::string_view key =
        eq == std::string_view::npos ? std::string_view() : text.substr(i + 1, eq - i - 1);
    if (key.empty() || contains_white_space(key) || key.find_first_of("/?") != std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    out += c;
    out.append(key);
    out += '=';
    const size_t end = value_end(text, eq + 1, "\"#&')<>]}");
    if (is_sensitive_key(key)) {
      out += kRedacted;
    } else {
      out.append(text.substr(eq + 1, end - eq - 1));
    }
    // Scanning resumes at the value's end, so an '&' that stopped the value opens the next
    // parameter.
    i = end;
  }
  return out;
}

// Tokens with "://", '?' or '&' are left to the query pass. The key is the text before the first
// '=' (or the first ':' when there is no '='), with leading quotes and brackets trimmed. For
// {"password":"hunter2"} the key is password, the opening quote of the value is masked with it,
// and the trailing "} is kept, giving {"password":[REDACTED]"}.
void redact_key_value_token(std::string_view token, std::string& out) {
  if (token.find("://") != std::string_view::npos ||
      token.find_first_of("?&") != std::string_view::npos) {
    out.append(token);
    return;
  }
  size_t sep = token.find('=');
  if (sep == std::string_view::npos) sep = token.find(':');
  if (sep == std::string_view::npos || !is_sensitive_key(trim_chars(token.substr(0, sep), "\"'[{"))) {
    out.append(token);
    return;
  }
  size_t suffix = token.size();
  while (suffix > sep + 1 && in_set(token[suffix - 1], "\"']}")) --suffix;
  out.append(token.substr(0, sep + 1));
  out += kRedacted;
  out.append(token.substr(suffix));
}

bool is_jwt_part(std::string_view part) {
  // A part needs 8 or more base64url characters; padding '=' or a '+' disqualifies it.
  if (part.size() < 8) return false;
  for (char c : part) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

void redact_jwt_token(std::string_view token, std::string& out) {
  constexpr std::string_view kWrap = "\"'()[]{}";
  const std::string_view core = trim_chars(token, kWrap);
  size_t parts = 0;
  bool all_valid = true;
  size_t start = 0;
  for (;;) {
    const size_t dot = core.find('.', start);
    const std::string_view part =
        core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    ++parts;
    all_valid = all_valid && is_jwt_part(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Four parts, or any part shorter than 8, leaves the whole token unchanged.
  if (parts != 3 || !all_valid) {
    out.append(token);
    return;
  }
  // core is a subview of token, so the pointer difference counts the wrapping characters trimmed
  // from the front, which are copied back around the mask: "'aaaaaaaa.bbbbbbbb.cccccccc'" becomes
  // "'[REDACTED]'".
  const size_t lead = static_cast<size_t>(core.data() - token.data());
  out.append(token.substr(0, lead));
  out += kRedacted;
  out.append(token.substr(lead + core.size()));
}

template <class Fn>
std::string map_tokens(std::string_view text, Fn redact_token) {
  std::string out;
  out.reserve(text.size());
  // The tokens concatenate back to the input, so tokens the callback leaves alone come out byte
  // for byte.
  for (std::string_view token : split_redaction_tokens(text)) redact_token(token, out);
  return out;
}

// A member with a sensitive key is replaced whole, whatever its type, and is not descended into.
// Other members, array elements and strings recurse; keys are never changed.
void redact_json_in_place(nlohmann::json& value) {
  if (value.is_string()) {
    value = redact_text(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (auto& element : value) redact_json_in_place(element);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (is_sensitive_key(it.key())) {
        it.value() = std::string(kRedacted);
      } else {
        redact_json_in_place(it.value());
      }
    }
  }
}

}  // namespace

bool is_sensitive_key(std::string_view key) {
  // Trimming '-' and '_' at both ends and mapping '-' to '_' makes "__token__", "API-KEY" and
  // "api_key" compare alike. For example "X-Api-Key" becomes "x_api_key", which ends with
  // "_api_key".
  const std::string normal = dashes_to_underscores(ascii_lower(trim_chars(key, "\"'-[]_")));
  if (normal.empty()) return false;
  const std::string compact = without_underscores(normal);
  for (std::string_view word : kSensitiveWords) {
    const std::string normal_word = dashes_to_underscores(word);
    const std::string compact_word = without_underscores(normal_word);
    // compact drops '_', so "apiKey" and "one-time-code" meet "apikey" and "onetimecode".
    // "sessionId" still fails, because "sessionid" ends with no listed word.
    if (normal == normal_word || normal.ends_with("_" + normal_word) || compact == compact_word ||
        (compact_word.size() >= 4 && compact.ends_with(compact_word))) {
      return true;
    }
  }
  return false;
}

std::string redact_cookie_header_line(std::string_view line) {
  const std::string lower = ascii_lower(trim_start_white_space(line));
  if (!lower.starts_with("cookie:") && !lower.starts_with("set-cookie:")) return std::string(line);
  // Leading white space is checked after trimming but kept in the output, so line.find(':') finds
  // the header's own colon; the name keeps its original case and everything after the colon is
  // replaced.
  std::string out(line.substr(0, line.find(':')));
  out += ": ";
  out += kRedacted;
  return out;
}

std::vector<std::string_view> split_redaction_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t run_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = utf8_char_at(text, i);
    if (c.value == ',' || c.value == ';' || is_white_space(c.value)) {
      if (run_start < i) tokens.push_back(text.substr(run_start, i - run_start));
      // A separator's length is its UTF-8 length, so U+00A0 stays one two-byte token. An empty
      // text gives no tokens.
      tokens.push_back(text.substr(i, c.length));
      run_start = i + c.length;
    }
    i += c.length;
  }
  if (run_start < text.size()) tokens.push_back(text.substr(run_start));
  return tokens;
}

std::string redact_text(std::string_view text) {
  // The order matters. Pass 1 leaves "Cookie: [REDACTED]", and pass 4 then masks again after
  // "Cookie:", giving "Cookie:[REDACTED] [REDACTED]". Query values are masked before the token
  // pass, which skips any token holding '?' or '&'.
  std::string out = redact_cookie_lines(text);
  out = redact_bearer_tokens(out);
  out = redact_query_values(out);
  out = map_tokens(out, redact_key_value_token);
  return map_tokens(out, redact_jwt_token);
}

void redact_json(nlohmann::json& value) { redact_json_in_place(value); }

std::string redact_url_path_segment(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  for (std::string_view word : kUrlPathWords) {
    if (lower.find(word) != std::string::npos) return std::string(kRedacted);
  }
  return std::string(segment);
}

// An empty path is one empty segment, so "" gives "".
std::string redact_url_path_segments(std::string_view path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    out += redact_url_path_segment(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace vesk
