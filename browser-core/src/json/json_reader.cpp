#include "json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "json/last_of_each_key.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace vesk::json {
namespace {

// The record's own object or array is level 1; level 128 is refused.
constexpr int kMaxDepth = 127;

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_integer_literal(std::string_view lit) {
  return lit.find_first_of(".eE") == std::string_view::npos;
}

bool fits_64_bits(std::string_view lit) {
  if (!is_integer_literal(lit)) return false;
  if (lit[0] == '-') {
    int64_t v;
    auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
    return ec == std::errc();
  }
  uint64_t v;
  auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  return ec == std::errc();
}

// The power of ten of a number literal's first significant digit (saturating); negative for a
// magnitude below 1. Tells an overflowing literal from one that merely underflows to zero.
int64_t decimal_magnitude(std::string_view lit) {
  size_t i = lit[0] == '-' ? 1 : 0;
  int64_t mag = 0;
  bool found = false;
  int64_t int_digits = 0;
  for (; i < lit.size() && is_digit(static_cast<unsigned char>(lit[i])); ++i) {
    if (found || lit[i] != '0') {
      found = true;
      ++int_digits;
    }
  }
  if (found) {
    mag = int_digits - 1;
  } else if (i < lit.size() && lit[i] == '.') {
    int64_t zeros = 0;
    for (++i; i < lit.size() && lit[i] == '0'; ++i) ++zeros;
    if (i >= lit.size() || !is_digit(static_cast<unsigned char>(lit[i]))) return -1;  // the value is zero
    mag = -(zeros + 1);
  } else {
    return -1;
  }
  size_t e = lit.find_first_of("eE");
  if (e == std::string_view::npos) return mag;
  bool neg = false;
  ++e;
  if (e < lit.size() && (lit[e] == '+' || lit[e] == '-')) neg = lit[e++] == '-';
  int64_t exp = 0;
  for (; e < lit.size(); ++e) {
    exp = exp * 10 + (lit[e] - '0');
    if (exp > 1'000'000'000) exp = 1'000'000'000;
  }
  return neg ? mag - exp : mag + exp;
}

// Room for `size` bytes in `text`, and no more: reserve() may give twice the old room.
void reserve_exactly(std::string& text, size_t size) {
  if (size <= text.capacity()) return;
  std::string bigger;
  bigger.reserve(size);
  bigger.append(text);
  text.swap(bigger);
}

// How much of a value the parser keeps.
enum class Keep : uint8_t {
  kAll,      // everything (parse_document)
  kOutline,  // what the value's outline names
  kSummary,  // a container's count, and an object's first member whose value is no string
  kTexts,    // an object's last member of each key, or its first whose value is no string
  kNothing,  // the value's kind and end only; its elements are checked and dropped
};

// An object's key, for counting distinct keys without keeping them: the hash of the decoded key
// and where its text starts (just after its opening quote).
struct KeyRef {
  size_t hash;
  size_t at;
};

// A member of an object inside a value taken straight: its key's hash (32 bits are enough to
// tell most keys apart, and keep it two words), where its key starts, and whether its value is
// long enough to be worth not building should a later member of its key replace it.
struct TakenMemberRef {
  uint32_t hash;
  bool long_value;
  size_t at;
};

// A replaced value of no more text than this is built and dropped, as any other: noting each
// longer one costs at most an eighth of the text, and building a shorter one a few kB at once.
constexpr size_t kShortValueBytes = 64;

// A member of a map of texts, kept until a later one of its key replaces it.
struct TextRef {
  size_t hash;
  size_t at;
  Member member;
};

// The generic value's kind as a node names it.
Kind kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return Kind::kBool;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return Kind::kNumber;
    case nlohmann::json::value_t::string: return Kind::kString;
    case nlohmann::json::value_t::array: return Kind::kArray;
    case nlohmann::json::value_t::object: return Kind::kObject;
    default: return Kind::kNull;
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text, const ReadOptions& options, size_t pos = 0,
                  TextSource* source = nullptr)
      : text_(text), pos_(pos), options_(options), source_(source) {}

  Result<Node> document(const Outline* outline = nullptr, const TakenValue* taken = nullptr) {
    taken_ = taken;
    outlined_ = outline != nullptr;
    skip_ws();
    Node root;
    const Keep keep = outline ? keep_of(outline) : Keep::kAll;
    if (auto r = value(root, 0, keep, outline); !r) return std::unexpected(std::move(r.error()));
    skip_ws();
    if (!at_end()) {
      bump();
      return fail("trailing characters");
    }
    return root;
  }

 private:
  bool at_end() { return pos_ >= text_.size() && !more(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  // Consumes one byte, keeping line and column of the last byte read.
  unsigned char bump() {
    unsigned char c = peek();
    ++pos_;
    if (c == '\n') {
      ++at_.line;
      at_.column = 0;
    } else {
      ++at_.column;
    }
    return c;
  }

  void skip_ws() {
    while (!at_end() && is_ws(peek())) bump();
  }

  // Brings the next piece of a text that arrives in pieces, behind the bytes from the mark on;
  // false at the text's end. Only the bytes still needed are copied, before the piece they are
  // in goes.
  bool more() {
    if (!source_) return false;
    const size_t keep = std::min(mark_, pos_);
    if (keep < text_.size()) {
      if (text_.data() == window_.data()) {
        window_.erase(0, keep);
      } else {
        window_.assign(text_.substr(keep));
      }
      text_ = window_;
    } else {
      text_ = {};
    }
    pos_ -= keep;
    if (mark_ != kNoMark) mark_ -= keep;
    const std::string_view piece = source_->next();
    if (piece.empty()) {
      source_ = nullptr;
      return false;
    }
    ++pieces_;
    if (text_.empty()) {
      text_ = piece;
    } else {
      window_.append(piece);
      text_ = window_;
    }
    return true;
  }

  std::unexpected<Error> fail(std::string_view message) const {
    return std::unexpected(error_at(message, at_));
  }

  // A container one level below `depth` is about to open.
  Result<void> enter(int depth) {
    if (depth + 1 <= kMaxDepth) return {};
    bump();
    return fail("recursion limit exceeded");
  }

  Result<void> value(Node& out, int depth, Keep keep = Keep::kAll,
                     const Outline* outline = nullptr) {
    if (at_end()) return fail("EOF while parsing a value");
    unsigned char c = peek();
    switch (c) {
      case '{':
      case '[': {
        if (auto r = enter(depth); !r) return r;
        return c == '{' ? object(out, depth + 1, keep, outline)
                        : array(out, depth + 1, keep, outline);
      }
      case '"':
        bump();
        out.kind = Kind::kString;
        if (auto r = string(out.text); !r) return r;
        out.end = at_;
        return {};
      case 't':
        out.kind = Kind::kBool;
        out.boolean = true;
        return literal("true", out);
      case 'f':
        out.kind = Kind::kBool;
        out.boolean = false;
        return literal("false", out);
      case 'n':
        out.kind = Kind::kNull;
        return literal("null", out);
      default:
        if (c == '-' || is_digit(c)) return number(out);
        bump();
        return fail("expected value");
    }
  }

  Result<void> literal(std::string_view word, Node& out) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (bump() != static_cast<unsigned char>(expected)) return fail("expected ident");
    }
    out.end = at_;
    return {};
  }

  Result<void> number(Node& out) {
    mark_ = pos_;
    bool is_float = false;
    if (peek() == '-') bump();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      bump();
      if (!at_end() && is_digit(peek())) {
        bump();
        return fail("invalid number");
      }
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) bump();
    } else {
      bump();
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      bump();
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        bump();
        return fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) bump();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      bump();
      if (!at_end() && (peek() == '+' || peek() == '-')) bump();
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(peek())) {
        bump();
        return fail("invalid number");
      }
      while (!at_end() && is_digit(peek())) bump();
    }
    out.kind = Kind::kNumber;
    out.text.assign(text_.substr(mark_, pos_ - mark_));
    mark_ = kNoMark;
    out.end = at_;
    // Integers too large for 64 bits become doubles, like any fraction; an infinite one is refused.
    if (is_float || !fits_64_bits(out.text)) {
      double d = 0;
      auto [p, ec] = std::from_chars(out.text.data(), out.text.data() + out.text.size(), d);
      if (ec == std::errc::result_out_of_range && decimal_magnitude(out.text) >= 0) {
        return fail("number out of range");
      }
    }
    return {};
  }

  Result<uint32_t> hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const int digit = hex_digit_value(static_cast<char>(bump()));
      if (digit < 0) return fail("invalid escape");
      v = (v << 4) | static_cast<uint32_t>(digit);
    }
    return v;
  }

  // Validates one multi-byte UTF-8 sequence whose lead byte was just read; on failure the
  // position stays on the byte that broke it (or the last byte, at the end of the text).
  Result<void> utf8_tail(std::string& out) {
    mark_ = pos_ - 1;
    while (text_.size() - mark_ < 4 && more()) {
    }
    const size_t lead = mark_;
    mark_ = kNoMark;
    const Utf8Sequence seq = utf8_sequence_at(text_, lead);
    if (seq.width == 0) return fail("invalid unicode code point");
    for (size_t i = 1; i < seq.fitting; ++i) bump();
    if (seq.whole()) {
      out.append(text_, lead, seq.width);
      return {};
    }
    if (at_end()) return fail("EOF while parsing a string");
    bump();
    return fail("invalid unicode code point");
  }

  // Appends what the escape whose letter `e` was just read stands for.
  Result<void> escape(unsigned char e, std::string& out) {
    switch (e) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': {
        auto unit = hex4();
        if (!unit) return std::unexpected(std::move(unit.error()));
        return hex_escape(*unit, out);
      }
      default:
        return fail("invalid escape");
    }
  }

  // Appends the character of a \u escape whose code unit was just read; a leading surrogate
  // takes the escape of its trailing one with it.
  Result<void> hex_escape(uint32_t unit, std::string& out) {
    constexpr char32_t kReplacement = 0xFFFD;
    const bool replace = options_.lone_surrogates_as_replacement;
    for (;;) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!replace) return fail("lone trailing surrogate in hex escape");
        append_utf8(out, kReplacement);
        return {};
      }
      if (unit < 0xD800 || unit > 0xDBFF) {
        append_utf8(out, unit);
        return {};
      }
      if (at_end()) return fail("EOF while parsing a string");
      if (peek() != '\\') {
        if (!replace) {
          bump();
          return fail("unexpected end of hex escape");
        }
        append_utf8(out, kReplacement);
        return {};
      }
      bump();
      if (at_end()) return fail("EOF while parsing a string");
      const unsigned char e = bump();
      if (e != 'u') {
        if (!replace) return fail("unexpected end of hex escape");
        append_utf8(out, kReplacement);
        return escape(e, out);
      }
      auto low = hex4();
      if (!low) return std::unexpected(std::move(low.error()));
      if (*low >= 0xDC00 && *low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (*low - 0xDC00));
        return {};
      }
      if (!replace) return fail("lone leading surrogate in hex escape");
      // The second escape is read on its own: it may itself lead a pair.
      append_utf8(out, kReplacement);
      unit = *low;
    }
  }

  // Where the string starting at pos_ ends: its closing quote, or the end of the text.
  size_t string_end() const {
    size_t i = pos_;
    while (i < text_.size()) {
      const char* quote = static_cast<const char*>(std::memchr(text_.data() + i, '"', text_.size() - i));
      if (!quote) return text_.size();
      i = static_cast<size_t>(quote - text_.data());
      size_t slashes = 0;
      while (i - slashes > pos_ && text_[i - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
      ++i;
    }
    return text_.size();
  }

  // Reads the rest of a string whose opening quote was consumed. The text is allocated once when
  // its closing quote is in view (no escape decodes to more bytes than it is written with). One
  // that runs on into the next piece at least doubles its room, so a long one is moved a few
  // times rather than once a piece.
  Result<void> string(std::string& out) {
    uint64_t reserved_at = pieces_ - 1;
    while (true) {
      if (reserved_at != pieces_) {
        const size_t end = string_end();
        size_t room = out.size() + (end - pos_);
        if (room > out.capacity() && end == text_.size() && source_) {
          room = std::max(room, 2 * out.capacity());
        }
        reserve_exactly(out, room);
        reserved_at = pieces_;
      }
      // Printable ASCII goes across in runs; it neither ends a line nor needs decoding.
      size_t run = pos_;
      while (run < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[run]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++run;
      }
      out.append(text_, pos_, run - pos_);
      at_.column += run - pos_;
      pos_ = run;
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = bump();
      if (c == '"') return {};
      if (c == '\\') {
        if (at_end()) return fail("EOF while parsing a string");
        if (auto r = escape(bump(), out); !r) return r;
        continue;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (auto r = utf8_tail(out); !r) return r;
    }
  }

  // The keep of a kept element or member: its outline's, or a summary without one.
  static Keep keep_of(const Outline* outline) {
    if (!outline) return Keep::kSummary;
    return outline == &kMapOfTexts ? Keep::kTexts : Keep::kOutline;
  }

  // Reads the elements of an array whose '[' is next; `element(n)` reads the n-th one.
  template <class Element>
  Result<uint64_t> elements(Element&& element) {
    bump();  // '['
    uint64_t n = 0;
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      bump();
      return n;
    }
    while (true) {
      if (auto r = element(n); !r) return std::unexpected(std::move(r.error()));
      ++n;
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      unsigned char c = bump();
      if (c == ']') return n;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      if (!at_end() && peek() == ']') {
        bump();
        return fail("trailing comma");
      }
    }
  }

  // Reads the members of an object whose '{' is next; `member(key, key_at, key_end)` reads the
  // value after the colon and may take the key over.
  template <class MemberFn>
  Result<void> members(MemberFn&& member) {
    bump();  // '{'
    std::string key;
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      bump();
      return {};
    }
    while (true) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        bump();
        return fail("key must be a string");
      }
      bump();
      const size_t key_at = pos_;
      key.clear();
      if (auto r = string(key); !r) return r;
      const Position key_end = at_;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (bump() != ':') return fail("expected `:`");
      skip_ws();
      if (auto r = member(key, key_at, key_end); !r) return r;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      unsigned char c = bump();
      if (c == '}') return {};
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (!at_end() && peek() == '}') {
        bump();
        return fail("trailing comma");
      }
    }
  }

  Result<void> array(Node& out, int depth, Keep keep, const Outline* outline) {
    out.kind = Kind::kArray;
    const size_t kept = keep == Keep::kOutline ? outline->elements.size() : 0;
    const TakenValue* taken = depth == 1 ? taken_ : nullptr;
    auto n = elements([&](uint64_t i) -> Result<void> {
      if (taken && i == taken->index) return take(out.items.emplace_back(), depth);
      if (keep == Keep::kAll) return value(out.items.emplace_back(), depth);
      if (i < kept) {
        const Outline* child = outline->elements[i];
        return value(out.items.emplace_back(), depth, keep_of(child), child);
      }
      Node dropped;
      return value(dropped, depth, Keep::kNothing);
    });
    if (!n) return std::unexpected(std::move(n.error()));
    out.end = at_;
    if (keep == Keep::kOutline || keep == Keep::kSummary) {
      out.partial = true;
      out.count = *n;
    }
    return {};
  }

  Result<void> object(Node& out, int depth, Keep keep, const Outline* outline) {
    out.kind = Kind::kObject;
    if (keep == Keep::kTexts) return texts(out, depth);
    const bool counted = keep == Keep::kOutline || keep == Keep::kSummary;
    const TakenValue* taken = depth == 1 ? taken_ : nullptr;
    LastOfEachKey<KeyRef> keys;
    const auto key_of = [this](const KeyRef& k) { return decoded_key(k.at); };
    // How often each key of the outline came (up to 3): a record reader stops at the second.
    std::vector<uint8_t> seen(keep == Keep::kOutline ? outline->members.size() : 0);
    auto read = members([&](std::string& key, size_t key_at, Position key_end) -> Result<void> {
      if (counted) keys.add({std::hash<std::string_view>{}(key), key_at}, key_of);
      const Outline* const* named = nullptr;
      uint8_t times = 0;
      for (size_t i = 0; i < seen.size(); ++i) {
        if (outline->members[i].first != key) continue;
        named = &outline->members[i].second;
        times = seen[i] = static_cast<uint8_t>(std::min(seen[i] + 1, 3));
      }
      if (taken && key == taken->key && times <= 1) {
        return take(out.members.emplace_back(Member{std::move(key), key_end, {}}).value, depth);
      }
      if (keep == Keep::kAll || (named && times == 1)) {
        Member& m = out.members.emplace_back(Member{std::move(key), key_end, {}});
        const Outline* child = named ? *named : nullptr;
        return value(m.value, depth, named ? keep_of(child) : Keep::kAll, child);
      }
      Node dropped;
      if (auto r = value(dropped, depth, Keep::kNothing); !r) return r;
      if (times == 2) {
        Member& m = out.members.emplace_back(Member{std::move(key), key_end, {}});
        m.value.kind = dropped.kind;
        m.value.end = dropped.end;
      } else if (keep == Keep::kSummary && out.members.empty() && dropped.kind != Kind::kString) {
        out.members.push_back(Member{key, key_end, std::move(dropped)});
      }
      return {};
    });
    if (!read) return read;
    out.end = at_;
    if (counted) {
      out.partial = true;
      out.count = keys.last(key_of).size();
    }
    return {};
  }

  // The taken value, built into its place; `out` keeps only its kind and end. Under an outline
  // the members that later ones of their keys replace are found first, so that they are read
  // but never built: built, a value takes many times the memory of its text.
  Result<void> take(Node& out, int depth) {
    if (outlined_ && !at_end() && (peek() == '[' || peek() == '{')) {
      const size_t start = pos_;
      const Position start_at = at_;
      if (auto r = find_replaced(depth); !r) return r;
      std::ranges::sort(replaced_);
      pos_ = start;
      at_ = start_at;
    }
    if (auto r = generic(*taken_->into, depth); !r) return r;
    out.kind = kind_of(*taken_->into);
    out.boolean = out.kind == Kind::kBool && taken_->into->get<bool>();
    out.end = at_;
    return {};
  }

  // A value read straight into what to_value would make of its node.
  Result<void> generic(nlohmann::json& out, int depth) {
    if (at_end() || (peek() != '[' && peek() != '{')) {
      Node leaf;
      if (auto r = value(leaf, depth); !r) return r;
      out = leaf.kind == Kind::kString ? nlohmann::json(std::move(leaf.text)) : to_value(leaf);
      return {};
    }
    if (auto r = enter(depth); !r) return r;
    if (peek() == '[') {
      out = nlohmann::json::array();
      auto n = elements([&](uint64_t) { return generic(out.emplace_back(), depth + 1); });
      if (!n) return std::unexpected(std::move(n.error()));
      return {};
    }
    out = nlohmann::json::object();
    return members([&](std::string& key, size_t key_at, Position) {
      if (replaced(key_at)) {
        Node dropped;
        return value(dropped, depth + 1, Keep::kNothing);
      }
      return generic(out[std::move(key)], depth + 1);
    });
  }

  // Reads a value as generic() does, so with its errors, keeping none of it but where its
  // objects' members start (their keys' `at`) whose value is long and which a later member of
  // their key replaces.
  Result<void> find_replaced(int depth) {
    if (at_end() || (peek() != '[' && peek() != '{')) {
      Node leaf;
      return value(leaf, depth);
    }
    if (auto r = enter(depth); !r) return r;
    if (peek() == '[') {
      auto n = elements([&](uint64_t) { return find_replaced(depth + 1); });
      if (!n) return std::unexpected(std::move(n.error()));
      return {};
    }
    LastOfEachKey<TakenMemberRef> keys;
    const auto key_of = [this](const TakenMemberRef& m) { return decoded_key(m.at); };
    const auto note = [this](const TakenMemberRef& m) {
      if (m.long_value) replaced_.push_back(m.at);
    };
    auto read = members([&](std::string& key, size_t key_at, Position) -> Result<void> {
      const size_t start = pos_;
      if (auto r = find_replaced(depth + 1); !r) return r;
      const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(key));
      keys.add({hash, pos_ - start > kShortValueBytes, key_at}, key_of, note);
      return {};
    });
    if (!read) return read;
    keys.last(key_of, note);
    return {};
  }

  // Whether find_replaced() noted the member whose key starts at `key_at`; asked in document
  // order.
  bool replaced(size_t key_at) {
    while (next_replaced_ < replaced_.size() && replaced_[next_replaced_] < key_at) {
      ++next_replaced_;
    }
    return next_replaced_ < replaced_.size() && replaced_[next_replaced_] == key_at;
  }

  // The members of a map of texts (kTexts): the last of each key, or, once a value is no text,
  // that member alone (what reading the map fails on).
  Result<void> texts(Node& out, int depth) {
    LastOfEachKey<TextRef> kept;
    const auto key_of = [](const TextRef& t) { return t.member.key; };
    auto read = members([&](std::string& key, size_t key_at, Position key_end) -> Result<void> {
      Node item;
      if (auto r = value(item, depth, Keep::kNothing); !r) return r;
      if (!out.members.empty()) return {};
      const size_t hash = std::hash<std::string_view>{}(key);
      Member member{std::move(key), key_end, std::move(item)};
      if (member.value.kind == Kind::kString) {
        kept.add({hash, key_at, std::move(member)}, key_of);
      } else {
        out.members.push_back(std::move(member));
      }
      return {};
    });
    if (!read) return read;
    out.end = at_;
    if (!out.members.empty()) return {};
    std::vector<TextRef>& last = kept.last(key_of);
    out.members.reserve(last.size());
    for (TextRef& t : last) out.members.push_back(std::move(t.member));
    return {};
  }

  // The decoded key whose text starts at `at` (just after its opening quote).
  std::string decoded_key(size_t at) const {
    std::string key;
    (void)Parser(text_, options_, at).string(key);
    return key;
  }

  std::string_view text_;
  size_t pos_ = 0;
  Position at_;
  ReadOptions options_;
  const TakenValue* taken_ = nullptr;
  bool outlined_ = false;
  // Where the taken value's replaced members start (see find_replaced), in order, and the first
  // one not yet passed.
  std::vector<size_t> replaced_;
  size_t next_replaced_ = 0;
  // Text that arrives in pieces: where they come from, how many came, and where a piece that
  // must be joined to what is left of the one before is put together.
  static constexpr size_t kNoMark = SIZE_MAX;
  TextSource* source_ = nullptr;
  uint64_t pieces_ = 0;
  size_t mark_ = kNoMark;  // from here on the text at hand is kept when the next piece comes
  std::string window_;
};

std::optional<uint64_t> as_u64(std::string_view lit) {
  if (!is_integer_literal(lit) || lit.empty() || lit[0] == '-') return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || p != lit.data() + lit.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> as_i64(std::string_view lit) {
  if (!is_integer_literal(lit)) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (ec != std::errc() || p != lit.data() + lit.size()) return std::nullopt;
  return v;
}

double as_double(std::string_view lit) {
  double d = 0;
  std::from_chars(lit.data(), lit.data() + lit.size(), d);  // underflow leaves 0 or a denormal
  return d;
}

// A double as "1.5" or "1000.0": shortest round-trip digits, never in exponent form.
std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, ec == std::errc() ? p : buf);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// A text in double quotes with quotes, backslashes and control characters escaped, so an error
// message never carries raw control bytes to a terminal.
std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

template <class J>
std::string dump_with(const J& value, int indent) {
  return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

// nlohmann throws on a string that is not valid UTF-8; that becomes the error.
template <class J>
Result<std::string> strict_dump_with(const J& value, int indent) {
  try {
    return value.dump(indent, ' ', false, J::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace

const Outline kMapOfTexts{};

const Node* Node::find(std::string_view key) const {
  for (const Member& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const std::string* Node::find_text(std::string_view key) const {
  const Node* member = find(key);
  return member && member->kind == Kind::kString ? &member->text : nullptr;
}

Result<Node> parse_document(std::string_view text, const ReadOptions& options) {
  return Parser(text, options).document();
}

Result<Node> parse_document(std::string_view text, const TakenValue& taken,
                            const ReadOptions& options) {
  return Parser(text, options).document(nullptr, &taken);
}

Result<Node> parse_document(TextSource& source, const TakenValue& taken,
                            const ReadOptions& options) {
  return Parser({}, options, 0, &source).document(nullptr, &taken);
}

Result<Node> parse_outline(std::string_view text, const Outline& outline) {
  return Parser(text, ReadOptions{}).document(&outline);
}

Result<Node> parse_outline(std::string_view text, const Outline& outline,
                           const TakenValue& taken) {
  return Parser(text, ReadOptions{}).document(&outline, &taken);
}

nlohmann::json to_value(const Node& node) {
  switch (node.kind) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return node.boolean;
    case Kind::kString:
      return node.text;
    case Kind::kNumber:
      if (auto u = as_u64(node.text)) return *u;
      if (auto i = as_i64(node.text)) return *i;
      return as_double(node.text);
    case Kind::kArray: {
      nlohmann::json arr = nlohmann::json::array();
      for (const Node& item : node.items) arr.push_back(to_value(item));
      return arr;
    }
    case Kind::kObject: {
      nlohmann::json obj = nlohmann::json::object();
      for (const Member& m : node.members) obj[m.key] = to_value(m.value);
      return obj;
    }
  }
  return nullptr;
}

Result<nlohmann::json> parse_value(std::string_view text, const ReadOptions& options) {
  auto node = parse_document(text, options);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_value(*node);
}

Error error_at(std::string_view message, Position at) {
  return Error(std::string(message) + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column));
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::kString:
      return "string " + quote(node.text);
    case Kind::kNumber:
      if (auto u = as_u64(node.text)) return "integer `" + std::to_string(*u) + "`";
      if (auto i = as_i64(node.text)) return "integer `" + std::to_string(*i) + "`";
      return "floating point `" + format_float(as_double(node.text)) + "`";
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  return "value";
}

Error invalid_type(const Node& found, std::string_view expected) {
  return error_at("invalid type: " + describe(found) + ", expected " + std::string(expected), found.end);
}

Error invalid_value(const Node& found, std::string_view expected) {
  return error_at("invalid value: " + describe(found) + ", expected " + std::string(expected),
                  found.end);
}

Error invalid_length(size_t n, std::string_view expected, Position at) {
  return error_at("invalid length " + std::to_string(n) + ", expected " + std::string(expected), at);
}

Error missing_field(std::string_view key, Position at) {
  return error_at("missing field `" + std::string(key) + "`", at);
}

Error duplicate_field(std::string_view key, Position at) {
  return error_at("duplicate field `" + std::string(key) + "`", at);
}

Error unknown_variant(std::string_view variant, const std::vector<std::string_view>& expected,
                      Position at) {
  std::string list;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (i) list += ", ";
    list += "`" + std::string(expected[i]) + "`";
  }
  std::string tail = expected.empty()       ? "there are no variants"
                     : expected.size() == 1 ? "expected " + list
                                            : "expected one of " + list;
  return error_at("unknown variant `" + std::string(variant) + "`, " + tail, at);
}

Result<std::string> read_string(const Node& node) {
  if (node.kind != Kind::kString) return std::unexpected(invalid_type(node, "a string"));
  return node.text;
}

Result<bool> read_bool(const Node& node) {
  if (node.kind != Kind::kBool) return std::unexpected(invalid_type(node, "a boolean"));
  return node.boolean;
}

Result<uint64_t> read_unsigned(const Node& node, uint64_t max, std::string_view type_name) {
  if (node.kind != Kind::kNumber) return std::unexpected(invalid_type(node, type_name));
  if (auto u = as_u64(node.text)) {
    if (*u > max) return std::unexpected(invalid_value(node, type_name));
    return *u;
  }
  if (as_i64(node.text)) return std::unexpected(invalid_value(node, type_name));
  return std::unexpected(invalid_type(node, type_name));
}

Result<uint64_t> read_u64(const Node& node) {
  return read_unsigned(node, std::numeric_limits<uint64_t>::max(), "u64");
}

Result<uint32_t> read_u32(const Node& node) {
  auto v = read_unsigned(node, std::numeric_limits<uint32_t>::max(), "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<uint32_t>(*v);
}

Result<uint8_t> read_u8(const Node& node) {
  auto v = read_unsigned(node, std::numeric_limits<uint8_t>::max(), "u8");
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<uint8_t>(*v);
}

// ---- RecordReader --------------------------------------------------------------------------

namespace {

template <class T, class Fn>
RecordReader::Decode assign_with(T& out, Fn read) {
  return [&out, read](const Node& n) -> Result<void> {
    auto v = read(n);
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  };
}

}  // namespace

RecordReader::RecordReader(std::string name) : name_(std::move(name)) {}

RecordReader& RecordReader::required(std::string key, Decode decode) {
  fields_.push_back({std::move(key), true, std::move(decode)});
  return *this;
}

RecordReader& RecordReader::optional(std::string key, Decode decode) {
  fields_.push_back({std::move(key), false, std::move(decode)});
  return *this;
}

RecordReader& RecordReader::defaulted(std::string key, Decode decode) {
  fields_.push_back({std::move(key), false, std::move(decode), false});
  return *this;
}

RecordReader& RecordReader::required(std::string key, std::string& out) {
  return required(std::move(key), assign_with(out, read_string));
}
RecordReader& RecordReader::required(std::string key, bool& out) {
  return required(std::move(key), assign_with(out, read_bool));
}
RecordReader& RecordReader::required(std::string key, uint64_t& out) {
  return required(std::move(key), assign_with(out, read_u64));
}
RecordReader& RecordReader::required(std::string key, uint32_t& out) {
  return required(std::move(key), assign_with(out, read_u32));
}
RecordReader& RecordReader::required(std::string key, uint8_t& out) {
  return required(std::move(key), assign_with(out, read_u8));
}
RecordReader& RecordReader::required(std::string key, nlohmann::json& out) {
  return required(std::move(key), [&out](const Node& n) -> Result<void> {
    out = to_value(n);
    return {};
  });
}
RecordReader& RecordReader::optional(std::string key, std::optional<std::string>& out) {
  return optional(std::move(key), assign_with(out, read_string));
}
RecordReader& RecordReader::optional(std::string key, std::optional<bool>& out) {
  return optional(std::move(key), assign_with(out, read_bool));
}
RecordReader& RecordReader::optional(std::string key, std::optional<uint64_t>& out) {
  return optional(std::move(key), assign_with(out, read_u64));
}
RecordReader& RecordReader::optional(std::string key, std::optional<uint32_t>& out) {
  return optional(std::move(key), assign_with(out, read_u32));
}
RecordReader& RecordReader::optional(std::string key, nlohmann::json& out) {
  return optional(std::move(key), [&out](const Node& n) -> Result<void> {
    out = to_value(n);
    return {};
  });
}
RecordReader& RecordReader::optional(std::string key, std::optional<nlohmann::json>& out) {
  return optional(std::move(key), [&out](const Node& n) -> Result<void> {
    out = to_value(n);
    return {};
  });
}

RecordReader& RecordReader::min_elements(size_t n) {
  min_elements_ = n;
  return *this;
}

Result<void> RecordReader::read(const Node& node, size_t array_offset) const {
  if (node.kind == Kind::kObject) {
    std::vector<bool> seen(fields_.size(), false);
    for (const Member& m : node.members) {
      size_t i = 0;
      while (i < fields_.size() && fields_[i].key != m.key) ++i;
      if (i == fields_.size()) continue;
      if (seen[i]) return std::unexpected(duplicate_field(m.key, m.key_end));
      seen[i] = true;
      const Field& f = fields_[i];
      if (!f.required && f.null_is_absent && m.value.is_null()) continue;
      if (auto r = f.decode(m.value); !r) return r;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen[i]) {
        return std::unexpected(missing_field(fields_[i].key, node.end));
      }
    }
    return {};
  }
  if (node.kind == Kind::kArray) {
    size_t total = fields_.size();
    const uint64_t length = node.length();
    size_t n = length > array_offset ? length - array_offset : 0;
    size_t min = min_elements_.value_or(total);
    auto length_error = [&] {
      return std::unexpected(invalid_length(
          n, name_ + " with " + std::to_string(total) + (total == 1 ? " element" : " elements"), node.end));
    };
    // A partial array (parse_outline) holds the elements its outline keeps, the fields' ones.
    for (size_t i = 0; i < total && i < n && array_offset + i < node.items.size(); ++i) {
      const Node& item = node.items[array_offset + i];
      const Field& f = fields_[i];
      if (!f.required && f.null_is_absent && item.is_null()) continue;
      if (auto r = f.decode(item); !r) return r;
    }
    if (n < min || n > total) return length_error();
    return {};
  }
  return std::unexpected(invalid_type(node, name_));
}

Result<void> RecordReader::read_text(std::string_view text) const {
  auto node = parse_document(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return read(*node);
}

// ---- Writers -------------------------------------------------------------------------------

std::string dump_pretty(const nlohmann::json& value) { return dump_with(value, 2); }
std::string dump_pretty(const nlohmann::ordered_json& value) { return dump_with(value, 2); }
std::string dump_compact(const nlohmann::json& value) { return dump_with(value, -1); }
std::string dump_compact(const nlohmann::ordered_json& value) { return dump_with(value, -1); }

Result<std::string> dump_strict(const nlohmann::json& value, int indent) {
  return strict_dump_with(value, indent);
}
Result<std::string> dump_strict(const nlohmann::ordered_json& value, int indent) {
  return strict_dump_with(value, indent);
}

Result<void> append_strict(std::string& out, const nlohmann::json& value) {
  auto text = dump_strict(value, -1);
  if (!text) return std::unexpected(std::move(text.error()));
  out += *text;
  return {};
}

}  // namespace vesk::json
