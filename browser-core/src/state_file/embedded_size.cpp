// How many bytes a state file's cookies and storage take in its compact form carried inside a
// JSON string, found by one walk over the file's text that keeps none of its values: a file
// too large to load is then refused at little more memory than its text.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "json/last_of_each_key.h"
#include "state_file/state_file.h"

namespace vesk {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One member of an object being walked: its key's hash and where its key starts, and what the
// member takes ("key":value) carried inside a string. A member takes less than five times the
// bytes it is written with (1e15 becomes 1000000000000000.0), so 32 bits hold it.
struct Member {
  uint64_t hash;
  uint32_t at;
  uint32_t size;
};
static_assert(MAX_STATE_FILE_BYTES * 8 <= std::numeric_limits<uint32_t>::max());

// Walks a text that the strict reader has accepted, so nothing is checked again. Each size is
// what the value's compact form (as write_value writes what to_value makes of it: objects with
// one member per key, the later one, and numbers as the double or integer they read as) takes
// once every quote and backslash in it is escaped again.
class Walker {
 public:
  explicit Walker(std::string_view text) : text_(text) {}

  uint64_t collections() {
    skip_ws();
    uint64_t bytes = 0;
    // A container's size less its brackets is what its content adds to an empty one.
    const auto content = [this](uint64_t& into) { into += value() - 2; };
    if (text_[pos_] == '{') {
      each_member([&](std::string_view key) {
        if (key == "cookies" || key == "localStorage" || key == "sessionStorage") {
          content(bytes);
        } else {
          (void)value();
        }
      });
    } else {
      size_t index = 0;
      each_element([&] {
        if (index >= 5) {
          content(bytes);
        } else {
          (void)value();
        }
        ++index;
      });
    }
    return bytes;
  }

 private:
  void skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  }

  uint64_t value() {
    switch (text_[pos_]) {
      case '{': return object();
      case '[': return array();
      case '"': return string();
      case 't': pos_ += 4; return 4;
      case 'f': pos_ += 5; return 5;
      case 'n': pos_ += 4; return 4;
      default: return number();
    }
  }

  // The literal at pos_, its opening quote: its content as written; `escaped` tells whether
  // it holds an escape. pos_ goes past its closing quote.
  std::string_view literal(bool& escaped) {
    size_t i = pos_ + 1;
    escaped = false;
    while (text_[i] != '"') {
      if (text_[i] == '\\') {
        escaped = true;
        i += 2;  // a \uXXXX goes on with digits, which neither end nor escape anything
      } else {
        ++i;
      }
    }
    const std::string_view content = text_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return content;
  }

  // The text of the literal that starts at `at`, escapes decoded.
  std::string decoded_at(size_t at) const {
    Walker at_literal(text_);
    at_literal.pos_ = at;
    bool escaped = false;
    const std::string_view content = at_literal.literal(escaped);
    if (!escaped) return std::string(content);
    return json::parse_document(text_.substr(at, at_literal.pos_ - at)).value().text;
  }

  // What a text takes written as a JSON string and carried inside another.
  static uint64_t carried_string(std::string_view text) {
    json::TextSink sink;
    sink.begin_embedded();
    json::write_string(sink, text);
    sink.end_embedded();
    return sink.size() - 2;  // the carrying string's own quotes
  }

  uint64_t string() {
    const size_t at = pos_;
    bool escaped = false;
    const std::string_view content = literal(escaped);
    // Unescaped, the text has no quote, backslash or control character: only its quotes grow.
    if (!escaped) return content.size() + 4;
    return carried_string(decoded_at(at));
  }

  uint64_t number() {
    const size_t at = pos_;
    while (pos_ < text_.size() && std::string_view("+-.0123456789eE").find(text_[pos_]) !=
                                      std::string_view::npos) {
      ++pos_;
    }
    const std::string_view written = text_.substr(at, pos_ - at);
    // An integer of up to 18 digits reads as itself; only "-0" reads as 0.
    const bool plain = written.find_first_of(".eE") == std::string_view::npos &&
                       written.size() <= 18 && written != "-0";
    if (plain) return written.size();
    json::Node node;
    node.kind = json::Kind::kNumber;
    node.text = std::string(written);
    json::TextSink sink;
    json::write_value(sink, json::to_value(node));
    return sink.size();
  }

  template <class Element>
  void each_element(Element&& element) {
    ++pos_;  // '['
    skip_ws();
    while (text_[pos_] != ']') {
      element();
      skip_ws();
      if (text_[pos_] == ',') {
        ++pos_;
        skip_ws();
      }
    }
    ++pos_;
  }

  // Calls `member(key)` with each member's key, decoded (valid until the member's value is
  // walked) and pos_ at its value, which `member` walks.
  template <class MemberFn>
  void each_member(MemberFn&& member) {
    ++pos_;  // '{'
    skip_ws();
    std::string decoded;
    while (text_[pos_] != '}') {
      const size_t at = pos_;
      bool escaped = false;
      std::string_view key = literal(escaped);
      if (escaped) {
        decoded = decoded_at(at);
        key = decoded;
      }
      key_at_ = at;
      skip_ws();
      ++pos_;  // ':'
      skip_ws();
      member(key);
      skip_ws();
      if (text_[pos_] == ',') {
        ++pos_;
        skip_ws();
      }
    }
    ++pos_;
  }

  uint64_t array() {
    uint64_t size = 2;
    uint64_t n = 0;
    each_element([&] {
      size += value();
      ++n;
    });
    return n == 0 ? size : size + n - 1;
  }

  uint64_t object() {
    // Of the members with one key only the last counts.
    json::LastOfEachKey<Member> members;
    const auto key_of = [this](const Member& m) { return decoded_at(m.at); };
    each_member([&](std::string_view key) {
      const uint64_t hash = std::hash<std::string_view>{}(key);
      const auto key_at = static_cast<uint32_t>(key_at_);
      const uint64_t key_size = carried_string(key);
      members.add({hash, key_at, static_cast<uint32_t>(key_size + 1 + value())}, key_of);
    });
    const std::vector<Member>& last = members.last(key_of);
    uint64_t size = 2;
    for (const Member& m : last) size += m.size;
    return last.empty() ? size : size + last.size() - 1;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t key_at_ = 0;  ///< where the key of the member at hand starts
};

}  // namespace

uint64_t embedded_collection_bytes(std::string_view text) { return Walker(text).collections(); }

}  // namespace vesk
