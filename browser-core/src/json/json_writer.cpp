#include "json/json_writer.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace vesk::json {
namespace {

// The escape of one byte of UTF-8 text inside a JSON string, as dump() writes it; empty when the
// byte stands as it is (DEL and every non-ASCII byte do).
std::string_view escape_of(unsigned char c, char (&scratch)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default:
      if (c >= 0x20) return {};
      static constexpr char kHex[] = "0123456789abcdef";
      scratch[0] = '\\';
      scratch[1] = 'u';
      scratch[2] = '0';
      scratch[3] = '0';
      scratch[4] = kHex[c >> 4];
      scratch[5] = kHex[c & 15];
      return {scratch, 6};
  }
}

// Hands `text` to `out` escaped, in runs of bytes that need no escape.
template <class Out>
void escape(std::string_view text, Out&& out) {
  char scratch[6];
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view escaped = escape_of(static_cast<unsigned char>(text[i]), scratch);
    if (escaped.empty()) continue;
    if (i > run) out(text.substr(run, i - run));
    out(escaped);
    run = i + 1;
  }
  if (run < text.size()) out(text.substr(run));
}

// Lets nlohmann's own serializer write into a sink.
class SinkAdapter final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit SinkAdapter(TextSink& sink) : sink_(sink) {}
  void write_character(char c) override { sink_.write(c); }
  void write_characters(const char* s, std::size_t length) override {
    sink_.write(std::string_view(s, length));
  }

 private:
  TextSink& sink_;
};

}  // namespace

TextSink::TextSink(const Put& put) : out_(&piece_), put_(&put) { piece_.reserve(2 * kPieceBytes); }

void TextSink::put(std::string_view bytes) {
  size_ += bytes.size();
  if (!out_) return;
  if (!put_) return (void)out_->append(bytes);
  // A long run goes on in pieces too, so the piece never outgrows its room.
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, kPieceBytes);
    piece_.append(part);
    bytes.remove_prefix(part.size());
    hand_on();
  }
}

void TextSink::hand_on(bool all) {
  if (!put_ || piece_.empty() || (!all && piece_.size() < kPieceBytes)) return;
  if (!failed_) {
    if (auto r = (*put_)(piece_); !r) failed_ = std::move(r.error());
  }
  piece_.clear();
}

Result<void> TextSink::finish() {
  hand_on(true);
  if (failed_) return std::unexpected(*failed_);
  return {};
}

void TextSink::write(std::string_view text) {
  if (!embedded_) return put(text);
  escape(text, [this](std::string_view piece) { put(piece); });
}

void TextSink::begin_embedded() {
  put("\"");
  embedded_ = true;
}

void TextSink::end_embedded() {
  embedded_ = false;
  put("\"");
}

void write_string(TextSink& sink, std::string_view text) {
  // dump()'s replacement of bytes that are not UTF-8 has rules of its own: it writes such text.
  if (!is_valid_utf8(text)) return write_value(sink, nlohmann::json(text));
  sink.write('"');
  escape(text, [&sink](std::string_view piece) { sink.write(piece); });
  sink.write('"');
}

void write_value(TextSink& sink, const nlohmann::json& value, int indent, unsigned level) {
  nlohmann::detail::serializer<nlohmann::json> serializer(
      std::make_shared<SinkAdapter>(sink), ' ', nlohmann::json::error_handler_t::replace);
  const unsigned step = indent < 0 ? 0 : static_cast<unsigned>(indent);
  serializer.dump(value, indent >= 0, false, step, level * step);
}

}  // namespace vesk::json
