#pragma once
// Strict JSON reader shared by every record read from files, pipe lines and native messages.
//
// Reader rules: keys matched exactly (case-sensitive); unknown keys skipped; a declared key given
// twice rejected; a null optional member counts as absent; a record may also be an array of its
// members in declared order; only whitespace (space, tab, CR, LF) may follow the value; arrays and
// objects nest at most 127 levels; a byte-order mark or invalid UTF-8 is rejected. Every error
// text ends with " at line L column C" (1-based line, column of the last byte read on that line).
//
// Two levels of use:
//  - `parse_value(text)` for generic values (nlohmann::json; of two equal keys the later wins);
//  - `parse_document(text)` gives a `Node` tree (member order, duplicates and positions kept)
//    that typed decoders walk, usually through `RecordReader`; one top-level value may be taken
//    straight as a generic value instead;
//  - `parse_outline(text, outline)` gives the part of that tree a record needs, the rest only
//    checked and counted (a map of texts kept as a map), so that a large document costs little
//    more memory than its text and what is kept.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk::json {

/// Where the reader stood: 1-based line, and the column (1-based, in bytes) of the last byte read
/// on that line (0 when none was).
struct Position {
  uint64_t line = 1;
  uint64_t column = 0;
};

enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

struct Member;

/// One parsed JSON value. Nesting depth is at most 127, so walking it recursively is safe.
struct Node {
  Kind kind = Kind::kNull;
  bool boolean = false;          ///< kBool
  std::string text;              ///< kString: the decoded UTF-8 text; kNumber: the literal as written
  std::vector<Node> items;       ///< kArray: the elements
  std::vector<Member> members;   ///< kObject: the members in document order, duplicates kept
  Position end;                  ///< position of the value's last byte (errors about it point here)
  /// Set by `parse_outline` on every container it keeps: its elements or members may not all be
  /// there, and `count` is the number of elements (array) or of distinct keys (object).
  bool partial = false;
  uint64_t count = 0;

  bool is_null() const { return kind == Kind::kNull; }
  /// The number of elements of an array, kept or not.
  uint64_t length() const { return partial ? count : items.size(); }
  /// The first member with this exact key, or nullptr.
  const Node* find(std::string_view key) const;
  /// The text of the first member with this exact key when that member is a string, else
  /// nullptr (for a key kept beside a record's fields, which any other value leaves unread).
  const std::string* find_text(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_end;  ///< position of the key's closing quote
  Node value;
};

/// How the reader takes what the rules above leave open.
struct ReadOptions {
  /// A lone surrogate escape (a leading "\ud83d" not followed by the escape of a trailing one,
  /// or a trailing one alone) reads as U+FFFD instead of failing, and what follows it is read on
  /// its own. For text written by a program whose strings may hold half a surrogate pair, such
  /// as a browser's; our own files and arguments are read strictly.
  bool lone_surrogates_as_replacement = false;
};

/// The options of text that may hold lone surrogate escapes.
inline constexpr ReadOptions kReplaceLoneSurrogates{.lone_surrogates_as_replacement = true};

/// Parses exactly one JSON value; only whitespace may follow it.
Result<Node> parse_document(std::string_view text, const ReadOptions& options = {});

/// A value of the top-level container that `parse_document` reads straight into a generic value:
/// the object's member `key` (the later one when it repeats), or the array's element `index`.
struct TakenValue {
  std::string_view key;
  size_t index = 0;
  nlohmann::json* into = nullptr;  ///< receives what to_value would give of the value's node
};

/// parse_document, with the same errors and the same tree except at the taken value, whose node
/// has its kind and end but no content (its value is in `taken.into`): a large value is held
/// once, not as nodes and then again as a generic value.
Result<Node> parse_document(std::string_view text, const TakenValue& taken,
                            const ReadOptions& options = {});

/// Text that arrives in pieces.
class TextSource {
 public:
  virtual ~TextSource() = default;
  /// The next piece; empty at the end of the text. A piece stays valid until the next call.
  virtual std::string_view next() = 0;
};

/// parse_document(text, taken) of the text that `source` gives, read as it arrives: the text is
/// never held whole, only the piece at hand (and the few bytes of a number or character that
/// runs on into the next piece). On success the source has been read to its end; an error stops
/// the reading where the text went wrong.
Result<Node> parse_document(TextSource& source, const TakenValue& taken,
                            const ReadOptions& options = {});

/// What `parse_outline` keeps of a container: the members with these keys (objects) and the
/// first `elements.size()` elements (arrays), each with the outline given beside it. Of a key
/// that repeats, the second member keeps only its kind and end (where a record reader stops:
/// "duplicate field") and later ones are dropped. A kept value without an outline (null) is
/// kept whole when it is no container and summarized when it is: none of its elements is kept,
/// and of an object only its first member whose value is not a string (what a map of texts
/// fails on). Everything else is checked as JSON and dropped.
struct Outline {
  std::vector<std::pair<std::string, const Outline*>> members;
  std::vector<const Outline*> elements;
};

/// The outline of a map of texts, kept as its reader takes it: the last member of each key, in
/// no particular order, or, once a value is not a string, the first such member alone (its
/// value with its kind, end and any content but elements). Not counted; an array so outlined
/// keeps only its kind and end.
extern const Outline kMapOfTexts;

/// parse_document, with the same errors, keeping of the top-level value only what `outline`
/// names (a top-level value that is no container is kept whole). Kept containers but maps of
/// texts are `partial` and carry their `count`; a dropped value costs no memory once it is read,
/// and counting an object's distinct keys costs two words a distinct key, however often a key
/// repeats. `to_value` must not be given such a tree.
Result<Node> parse_outline(std::string_view text, const Outline& outline);
/// parse_outline, reading the top-level value's `taken` straight into a generic value as
/// parse_document(text, taken) does; its key must be one that `outline` names, and of a
/// repeated one the first member is taken. The taken value is read twice: first for the members
/// of its objects that later ones of their keys replace, which are then checked but not built
/// (those of more than a few bytes, at a word each).
Result<Node> parse_outline(std::string_view text, const Outline& outline,
                           const TakenValue& taken);

/// Parses one generic JSON value (same syntax rules; of two equal keys the later is kept).
Result<nlohmann::json> parse_value(std::string_view text, const ReadOptions& options = {});

/// The generic value of a parsed node (objects keep the later of two equal keys). Integers that
/// fit become unsigned/signed integers, other numbers doubles.
nlohmann::json to_value(const Node& node);

// ---- Error texts -------------------------------------------------------------------------------

/// "<message> at line L column C".
Error error_at(std::string_view message, Position at);
/// What was found, as the messages name it: `string "x"`, "integer `5`", "floating point `1.5`",
/// "boolean `true`", "null", "sequence", "map".
std::string describe(const Node& node);
/// "invalid type: <describe(found)>, expected <expected>" at the node's end.
Error invalid_type(const Node& found, std::string_view expected);
/// "invalid value: <describe(found)>, expected <expected>" at the node's end (e.g. a number out of
/// the field's range).
Error invalid_value(const Node& found, std::string_view expected);
/// "invalid length N, expected <expected>".
Error invalid_length(size_t n, std::string_view expected, Position at);
/// "missing field `key`".
Error missing_field(std::string_view key, Position at);
/// "duplicate field `key`".
Error duplicate_field(std::string_view key, Position at);
/// "unknown variant `v`, expected one of `a`, `b`" (or "expected `a`" for a single one).
Error unknown_variant(std::string_view variant, const std::vector<std::string_view>& expected,
                      Position at);

// ---- Typed leaves ------------------------------------------------------------------------------

/// A JSON string only (null is an error). Expectation "a string".
Result<std::string> read_string(const Node& node);
/// A JSON boolean only. Expectation "a boolean".
Result<bool> read_bool(const Node& node);
/// A plain non-negative integer literal no larger than `max` (no minus, fraction, exponent or
/// string); `type_name` names the expectation ("u64", "u32", ...).
Result<uint64_t> read_unsigned(const Node& node, uint64_t max, std::string_view type_name);
Result<uint64_t> read_u64(const Node& node);
Result<uint32_t> read_u32(const Node& node);
Result<uint8_t> read_u8(const Node& node);

// ---- Records -----------------------------------------------------------------------------------

/// Declares the fields of one record and reads a node onto them.
///
/// Object form: members are taken in document order; a declared key runs its decoder (a repeated
/// declared key is "duplicate field `k`"); other keys are skipped; afterwards the first missing
/// required field in declared order is "missing field `k`". An optional field whose value is null
/// is absent (its decoder is not called).
/// Array form: one element per declared field in order (null for an absent optional); fewer than
/// `min_elements` or more than the field count is "invalid length N, expected <name> with M
/// elements" (M = field count, "1 element" when singular).
/// Any other JSON type is "invalid type: ..., expected <name>".
/// The binders keep references to their outputs: read while those are alive.
class RecordReader {
 public:
  using Decode = std::function<Result<void>(const Node&)>;

  /// `name` is the expectation text, e.g. "struct RpcResponse".
  explicit RecordReader(std::string name);

  /// A required field read by `decode`.
  RecordReader& required(std::string key, Decode decode);
  /// An optional field; `decode` runs only for a present, non-null value.
  RecordReader& optional(std::string key, Decode decode);
  /// A field that may be left out (its output keeps its default) but, when given, is decoded
  /// whatever its value, so a null fails unless `decode` accepts it.
  RecordReader& defaulted(std::string key, Decode decode);

  // Binders for the common leaf types.
  RecordReader& required(std::string key, std::string& out);
  RecordReader& required(std::string key, bool& out);
  RecordReader& required(std::string key, uint64_t& out);
  RecordReader& required(std::string key, uint32_t& out);
  RecordReader& required(std::string key, uint8_t& out);
  RecordReader& required(std::string key, nlohmann::json& out);  ///< any value, null included
  RecordReader& optional(std::string key, std::optional<std::string>& out);
  RecordReader& optional(std::string key, std::optional<bool>& out);
  RecordReader& optional(std::string key, std::optional<uint64_t>& out);
  RecordReader& optional(std::string key, std::optional<uint32_t>& out);
  /// Absent or null leaves `out` untouched (so it keeps its default, usually null).
  RecordReader& optional(std::string key, nlohmann::json& out);
  RecordReader& optional(std::string key, std::optional<nlohmann::json>& out);

  /// In the array form the trailing fields may be left off down to `n` elements (they stay
  /// absent / at their defaults). Defaults to the field count.
  RecordReader& min_elements(size_t n);

  /// Reads `node`. In the array form the first `array_offset` elements are not fields (e.g. a
  /// type tag) and are not counted in lengths.
  Result<void> read(const Node& node, size_t array_offset = 0) const;
  /// parse_document(text) then read().
  Result<void> read_text(std::string_view text) const;

  const std::string& name() const { return name_; }

 private:
  struct Field {
    std::string key;
    bool required = false;
    Decode decode;
    bool null_is_absent = true;  ///< optional fields only
  };
  std::string name_;
  std::vector<Field> fields_;
  std::optional<size_t> min_elements_;
};

// ---- Writers -----------------------------------------------------------------------------------
// Use these rather than nlohmann's dump() directly: a plain dump() throws on invalid UTF-8.

/// Pretty text: two-space indent, ": " between key and value, no newline at the end.
/// Invalid UTF-8 in strings is replaced by U+FFFD rather than failing.
std::string dump_pretty(const nlohmann::json& value);
std::string dump_pretty(const nlohmann::ordered_json& value);
/// Compact text (no whitespace). Invalid UTF-8 replaced by U+FFFD.
std::string dump_compact(const nlohmann::json& value);
std::string dump_compact(const nlohmann::ordered_json& value);
/// Like the dumps above (indent < 0: compact) but a string that is not valid UTF-8 is an error
/// holding the JSON library's message alone (callers add their context).
Result<std::string> dump_strict(const nlohmann::json& value, int indent);
Result<std::string> dump_strict(const nlohmann::ordered_json& value, int indent);
/// Appends the compact strict dump of `value` to `out`; on failure `out` is left as it was.
Result<void> append_strict(std::string& out, const nlohmann::json& value);

}  // namespace vesk::json
