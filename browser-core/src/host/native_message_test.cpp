/*
 * Tests the native-messaging code at three levels: decode_native_inbound on single bodies in
 * object and array form, read_native_message over an input that trickles bytes and may end in an
 * OS error, and write_native_message into an in-memory buffer. frame builds the little-endian
 * length prefix the reader expects. It can also take a false length, so oversize and truncation
 * cases need no huge buffers. The table-driven tests pair each input with the error text it must
 * produce.
 */
#include "host/native_message.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vesk {
namespace {

// Prefixes body with its length as four little-endian bytes. An explicit length lets a frame claim
// a size its body lacks: frame("", 1048577) is just the bytes 01 00 10 00.
std::string frame(std::string_view body, std::optional<uint32_t> length = std::nullopt) {
  const uint32_t n = length.value_or(static_cast<uint32_t>(body.size()));
  std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  out += body;
  return out;
}

// Hands out its bytes a few at a time, then the end (or an error).
class BytesInput : public NativeInput {
 public:
  explicit BytesInput(std::string bytes, std::optional<uint32_t> error_at_end = std::nullopt)
      : bytes_(std::move(bytes)), error_(error_at_end) {}
  // Returns at most three bytes per call, so the reader must loop for both the four-byte prefix
  // and the body. Once every byte is consumed it returns 0, or the configured OS error on each
  // later call.
  Result<size_t> read(std::span<char> out) override {
    if (pos_ == bytes_.size() && error_) return fail(platform::os_error(*error_));
    const size_t n = std::min({out.size(), bytes_.size() - pos_, size_t{3}});
    std::copy_n(bytes_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }
  size_t consumed() const { return pos_; }

 private:
  std::string bytes_;
  std::optional<uint32_t> error_;
  size_t pos_ = 0;
};

class BufferOutput : public NativeOutput {
 public:
  Result<void> write(std::string_view bytes) override {
    data += bytes;
    return {};
  }
  Result<void> flush() override { return {}; }
  std::string data;
};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(NativeInboundDecoder, KindsInObjectAndArrayForm) {
  auto hello = decode_native_inbound(
      R"({"profile_id":"p","extension_id":"e","extension_version":"1","x":[1],"type":"hello"})");
  ASSERT_TRUE(hello) << hello.error().to_string();
  const auto& h = std::get<NativeInbound::Hello>(hello->kind);
  EXPECT_EQ(h.profile_id + h.extension_id + h.extension_version, "pe1");

  // A missing data member and an explicit null both leave data null. The array form gives the
  // fields by position after the type.
  for (const char* body : {R"({"type":"event","name":"n"})", R"({"type":"event","name":"n","data":null})",
                           R"(["event","n"])"}) {
    auto event = decode_native_inbound(body);
    ASSERT_TRUE(event) << body;
    EXPECT_EQ(std::get<NativeInbound::Event>(event->kind).name, "n");
    EXPECT_TRUE(std::get<NativeInbound::Event>(event->kind).data.is_null()) << body;
  }

  auto response = decode_native_inbound(R"({"type":"response","id":"r","ok":true})");
  ASSERT_TRUE(response);
  const auto& r = std::get<NativeInbound::Response>(response->kind);
  EXPECT_FALSE(r.result || r.error);
  // In array form the fields are type, id, ok, result, error. A duplicate key inside result keeps
  // the last value, while duplicate top-level fields are rejected in RejectsBadMessages.
  auto with_error = decode_native_inbound(
      R"(["response","r",false,{"b":1,"b":2},{"code":"c","message":"m","data":[1]}])");
  ASSERT_TRUE(with_error) << with_error.error().to_string();
  const auto& e = std::get<NativeInbound::Response>(with_error->kind);
  EXPECT_EQ(*e.result, (nlohmann::json{{"b", 2}}));
  EXPECT_EQ(e.error->code, "c");

  // The largest u32 and u64 values fit index, total and byte_length.
  auto chunk = decode_native_inbound(
      R"({"type":"result_chunk","transfer_id":"t","index":4294967295,"total":4294967295,)"
      R"("byte_length":18446744073709551615,"sha256":"s","data":"AA=="})");
  ASSERT_TRUE(chunk) << chunk.error().to_string();
  EXPECT_EQ(std::get<NativeInbound::ResultChunk>(chunk->kind).index, 4294967295u);
  auto shot = decode_native_inbound(R"(["screenshot_chunk","t",0,1,4,"s","AA=="])");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(std::holds_alternative<NativeInbound::ScreenshotChunk>(shot->kind));

  // The message object plus 126 nested arrays decodes; one level more hits the recursion limit
  // below.
  const std::string deep = R"({"type":"response","id":"r","ok":true,"result":)" + nested(126) + "}";
  EXPECT_TRUE(decode_native_inbound(deep));
  EXPECT_TRUE(decode_native_inbound(std::string(R"(["event","n"])") + " \n\r\t"));

  // Firefox's text of a title cut inside an emoji.
  auto cut = decode_native_inbound(R"({"type":"event","name":"n","data":{"title":"a\ud83d"}})");
  ASSERT_TRUE(cut) << cut.error().to_string();
  // The lone high surrogate becomes U+FFFD, whose UTF-8 bytes are EF BF BD, instead of failing the
  // decode.
  EXPECT_EQ(std::get<NativeInbound::Event>(cut->kind).data["title"], "a\xEF\xBF\xBD");
}

TEST(NativeInboundDecoder, RejectsBadMessages) {
  const std::string chunk_head = R"({"type":"screenshot_chunk","transfer_id":"t","total":1,)"
                                 R"("byte_length":1,"sha256":"s","data":"","index":)";
  // Each body is paired with a substring of its expected error. An empty want matches any error
  // text, since find("") returns 0. The array form must carry every field, so a response lacking
  // result and error fails there, though the object form allows it.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"5", "internally tagged enum NativeInbound"},
      {R"({"name":"n"})", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"({"type":"Hello","profile_id":"p"})", "unknown variant `Hello`"},
      {R"({"type":7})", "variant identifier"},
      {R"({"type":"event","type":"event","name":"n"})", "duplicate field `type`"},
      {R"({"type":"event","name":"n","name":"m"})", "duplicate field `name`"},
      {R"({"type":"hello","profile_id":"p","extension_id":"e"})", "missing field `extension_version`"},
      {R"({"type":"response","id":"r","ok":"true"})", "expected a boolean"},
      {R"({"type":"event","name":null})", "invalid type: null"},
      {R"(["response","r",true])", "struct variant NativeInbound::Response with 4 elements"},
      {R"(["hello","a","b","c","d"])", "struct variant NativeInbound::Hello with 3 elements"},
      {R"(["result_chunk","t",0,1,1,"s"])", "struct variant NativeInbound::ResultChunk with 6 elements"},
      {R"({"type":"response","id":"r","ok":false,"error":{"code":"c"}})", "missing field `message`"},
      {chunk_head + "1.0}", "expected u32"},
      {chunk_head + "-1}", ""},
      {chunk_head + "4294967296}", ""},
      {chunk_head + "\"0\"}", ""},
      {R"(["event","n"] x)", "trailing characters"},
      {R"({"type":"response","id":"r","ok":true,"result":)" + nested(127) + "}",
       "recursion limit exceeded"},
  };
  for (const auto& [body, want] : cases) {
    auto got = decode_native_inbound(body);
    ASSERT_FALSE(got) << body;
    EXPECT_NE(got.error().to_string().find(want), std::string::npos)
        << body << " gave " << got.error().to_string();
  }
}

TEST(NativeFraming, EndOfInputAndReadErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<uint32_t> error_at_end;
    std::string want;  // "" = end of input, "ok" = one message then end
  };
  const std::string hello = R"(["event","n"])";
  // A partial length prefix, or a broken pipe while reading it, is a clean end. Running out or a
  // broken pipe inside the body is an error. "inside body" keeps the prefix and 4 of the 13 body
  // bytes.
  const Case cases[] = {
      {"empty", "", std::nullopt, ""},
      {"two length bytes", std::string("\x05\x00", 2), std::nullopt, ""},
      {"broken pipe", "", platform::kBrokenPipe, ""},
      {"other read error", "", platform::kAccessDenied, "failed to read native message length"},
      {"inside body", frame(hello).substr(0, 8), std::nullopt, "failed to read native message body"},
      {"body read error", frame(hello).substr(0, 8), platform::kBrokenPipe,
       "failed to read native message body"},
      {"too large", frame("", 1048577) + "xxxx", std::nullopt, "native message too large: 1048577 bytes"},
      {"zero length", frame(""), std::nullopt, "failed to decode native JSON message"},
      {"not json", frame("hello"), std::nullopt, "failed to decode native JSON message"},
      {"complete", frame(hello), std::nullopt, "ok"},
  };
  for (const auto& c : cases) {
    BytesInput input(c.bytes, c.error_at_end);
    auto got = read_native_message(input);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_FALSE(got->has_value()) << c.name;
    } else if (c.want == "ok") {
      ASSERT_TRUE(got && got->has_value()) << c.name;
      auto end = read_native_message(input);
      ASSERT_TRUE(end) << c.name;
      EXPECT_FALSE(end->has_value()) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      // outermost() is compared whole, so these cases pin the top-level context text, not the
      // inner cause.
      EXPECT_EQ(got.error().outermost(), c.want) << c.name;
    }
  }
}

TEST(NativeFraming, LargestBodyIsReadAndAnOversizedOneIsNot) {
  // Builds a body of exactly 1048576 bytes: a 14-byte head, 1048560 x's and a 2-byte tail. This is
  // the largest length the reader accepts.
  std::string body = R"(["event","n",")";
  body += std::string(1048576 - body.size() - 2, 'x') + "\"]";
  ASSERT_EQ(body.size(), 1048576u);
  // The frame after it proves that the reader took exactly the declared body and stayed in step.
  BytesInput input(frame(body) + frame(R"(["event","after"])"));
  auto first = read_native_message(input);
  ASSERT_TRUE(first && first->has_value());
  auto second = read_native_message(input);
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ(std::get<NativeInbound::Event>((*second)->kind).name, "after");

  BytesInput oversized(frame("", 1048577) + std::string(64, 'x'));
  EXPECT_FALSE(read_native_message(oversized));
  EXPECT_EQ(oversized.consumed(), 4u);  // the body is never read
}

// Frames are compact, with type first and then the fields in protocol order. params keys come out
// sorted, so {"b":1,"a":[2]} is written as {"a":[2],"b":1}.
TEST(NativeFraming, OutboundMessagesAreCompactInProtocolOrder) {
  BufferOutput out;
  ASSERT_TRUE(write_native_message(
      out, NativeOutbound{NativeOutbound::HostStatus{"s", R"(\\.\pipe\vesk-browser-x-s)"}}));
  ASSERT_TRUE(write_native_message(
      out, NativeOutbound{NativeOutbound::Request{"i", "command", nlohmann::json::parse(R"({"b":1,"a":[2]})")}}));
  const std::string status = R"({"type":"host_status","session_id":"s","pipe_name":"\\\\.\\pipe\\vesk-browser-x-s"})";
  const std::string request = R"({"type":"request","id":"i","method":"command","params":{"a":[2],"b":1}})";
  EXPECT_EQ(out.data, frame(status) + frame(request));

  // Size is checked before writing. The type member (18), id (9), method (13), params key (9), the
  // quotes (2) and the closing brace (1) add 52 to the 1048576 x's, giving 1048628. So nothing
  // reaches the output.
  BufferOutput none;
  auto big = write_native_message(
      none, NativeOutbound{NativeOutbound::Request{"i", "m", std::string(1048576, 'x')}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().to_string(), "native message too large: 1048628 bytes");
  EXPECT_TRUE(none.data.empty());

  // An id that is not valid UTF-8 cannot be encoded, so the write fails with the encode context.
  auto bad = write_native_message(none, NativeOutbound{NativeOutbound::Request{"\xff", "m", nullptr}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(), "failed to encode native JSON message");
}

}  // namespace
}  // namespace vesk
