#pragma once
// JSON text written straight into the buffer it ends up in, byte for byte as nlohmann's dump()
// writes it (compact, or two spaces a level; strings escaped alike, text that is not UTF-8 as
// U+FFFD): a large document, or a request that carries one, is written once, into one buffer
// whose exact size is counted first.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk::json {

/// Where written JSON text goes: appended to a string, handed on in pieces, or only counted.
/// Between `begin_embedded` and `end_embedded` the text becomes the contents of a JSON string
/// (each quote, backslash and control character escaped), which carries one JSON text inside
/// another without a copy of its own.
class TextSink {
 public:
  /// Takes one piece of the text; a failure ends the writing.
  using Put = std::function<Result<void>(std::string_view)>;

  /// Counts what would be written.
  TextSink() = default;
  /// Appends to `out`.
  explicit TextSink(std::string& out) : out_(&out) {}
  /// Hands the text to `put` in pieces of about kPieceBytes, so it is never held whole. Once a
  /// put fails nothing more is handed on; `finish` tells.
  explicit TextSink(const Put& put);

  static constexpr size_t kPieceBytes = 64 * 1024;

  void write(std::string_view text);
  void write(char c) { write(std::string_view(&c, 1)); }
  /// Appends `n` bytes that `fill(char*)` writes in place; they must need no escaping. Handing
  /// on in pieces, `n` should be at most kPieceBytes.
  template <class Fill>
  void fill(size_t n, Fill&& fill) {
    if (out_) {
      const size_t old = out_->size();
      out_->resize_and_overwrite(old + n, [&](char* buf, size_t) {
        fill(buf + old);
        return old + n;
      });
      hand_on();
    }
    size_ += n;
  }
  /// Writes the opening quote of an embedded string / its closing quote. Not nested.
  void begin_embedded();
  void end_embedded();

  /// Bytes written (or counted) so far.
  size_t size() const { return size_; }
  /// Hands on what is still held; the first failed put, if any.
  Result<void> finish();

 private:
  void put(std::string_view bytes);
  // With a `put`, hands on the piece once it is full.
  void hand_on(bool all = false);

  std::string* out_ = nullptr;
  size_t size_ = 0;
  bool embedded_ = false;
  const Put* put_ = nullptr;
  std::string piece_;
  std::optional<Error> failed_;
};

/// `text` as a JSON string, quoted and escaped as dump() escapes it.
void write_string(TextSink& sink, std::string_view text);

/// A generic value as dump() writes it: compact when `indent` is negative, else pretty with
/// `indent` spaces a level, its inner lines indented as if the value stood `level` levels deep.
void write_value(TextSink& sink, const nlohmann::json& value, int indent = -1, unsigned level = 0);

/// What `write(TextSink&)` writes, in one string allocated once at its exact size.
template <class Write>
std::string sized_text(Write&& write) {
  TextSink counter;
  write(counter);
  std::string out;
  out.reserve(counter.size());
  TextSink sink(out);
  write(sink);
  return out;
}

}  // namespace vesk::json
