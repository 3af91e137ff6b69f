#pragma once
// For the tests of the reader of text that arrives in pieces.

#include <string>
#include <string_view>

#include "json/json_reader.h"

namespace vesk::json {

// The text in pieces of `size` bytes, each in the same buffer, so that a piece that is still
// looked at after the next one came shows the wrong bytes.
class Pieces final : public TextSource {
 public:
  Pieces(std::string_view text, size_t size) : text_(text), size_(size) {}
  std::string_view next() override {
    buffer_.assign(text_.substr(0, size_));
    text_.remove_prefix(buffer_.size());
    return buffer_;
  }

 private:
  std::string_view text_;
  size_t size_;
  std::string buffer_;
};

}  // namespace vesk::json
