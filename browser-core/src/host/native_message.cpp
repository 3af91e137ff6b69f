/*
 * Frames native messages between the host and the extension. Each frame is a 4-byte little-endian
 * length followed by that many bytes of JSON. read_native_message reads the prefix and then the
 * body through read_exactly. decode_native_inbound finds the "type" tag, either as an object
 * member or as an array's first item, and read_kind_fields reads that kind's fields into a
 * NativeInbound. write_native_message encodes a message with append_native_outbound, fills in the
 * length in front of it, and hands the whole frame to a single write.
 */
#include "host/native_message.h"

#include <array>
#include <utility>
#include <vector>

#include "json/json_reader.h"
#include "platform/platform.h"

namespace vesk {
namespace {

constexpr std::string_view kHello = "hello";
constexpr std::string_view kEvent = "event";
constexpr std::string_view kResponse = "response";
constexpr std::string_view kScreenshotChunk = "screenshot_chunk";
constexpr std::string_view kResultChunk = "result_chunk";

// In array form the tag sits at index 0, so field reading starts at 1. read_type has already
// limited the tag to the five names, so the final branch receives only the two chunk kinds.
Result<void> read_kind_fields(const json::Node& node, std::string_view type, NativeInbound& out) {
  const size_t offset = node.kind == json::Kind::kArray ? 1 : 0;
  if (type == kHello) {
    NativeInbound::Hello hello;
    json::RecordReader reader("struct variant NativeInbound::Hello");
    reader.required("profile_id", hello.profile_id)
        .required("extension_id", hello.extension_id)
        .required("extension_version", hello.extension_version);
    if (auto r = reader.read(node, offset); !r) return r;
    out.kind = std::move(hello);
  } else if (type == kEvent) {
    NativeInbound::Event event;
    json::RecordReader reader("struct variant NativeInbound::Event");
    reader.required("name", event.name).optional("data", event.data).min_elements(1);
    if (auto r = reader.read(node, offset); !r) return r;
    out.kind = std::move(event);
  } else if (type == kResponse) {
    NativeInbound::Response response;
    json::RecordReader reader("struct variant NativeInbound::Response");
    reader.required("id", response.id)
        .required("ok", response.ok)
        .optional("result", response.result)
        .optional("error", [&](const json::Node& value) -> Result<void> {
          auto error = deserialize_rpc_error(value);
          if (!error) return fail(std::move(error.error()));
          response.error = std::move(*error);
          return {};
        });
    if (auto r = reader.read(node, offset); !r) return r;
    // A result given as JSON null is stored as absent; for example, {"result":null} leaves
    // `response.result` empty.
    if (response.result && response.result->is_null()) response.result.reset();
    out.kind = std::move(response);
  } else {
    const bool screenshot = type == kScreenshotChunk;
    NativeInbound::Chunk chunk;
    json::RecordReader reader(screenshot ? "struct variant NativeInbound::ScreenshotChunk"
                                         : "struct variant NativeInbound::ResultChunk");
    reader.required("transfer_id", chunk.transfer_id)
        .required("index", chunk.index)
        .required("total", chunk.total)
        .required("byte_length", chunk.byte_length)
        .required("sha256", chunk.sha256)
        .required("data", chunk.data);
    if (auto r = reader.read(node, offset); !r) return r;
    if (screenshot) {
      out.kind = NativeInbound::ScreenshotChunk{std::move(chunk)};
    } else {
      out.kind = NativeInbound::ResultChunk{std::move(chunk)};
    }
  }
  return {};
}

// The "type" text: a string naming one of the five kinds.
Result<std::string_view> read_type(const json::Node& value) {
  static const std::vector<std::string_view> kNames = {kHello, kEvent, kResponse,
                                                       kScreenshotChunk, kResultChunk};
  // Anything that is not a string is rejected. An unknown name fails with the list of the five
  // accepted names and its position.
  if (value.kind != json::Kind::kString) return fail(json::invalid_type(value, "variant identifier"));
  for (std::string_view name : kNames) {
    if (value.text == name) return name;
  }
  return fail(json::unknown_variant(value.text, kNames, value.end));
}

// Stops early without an error when a read returns 0, leaving `filled` short. The caller then
// decides whether that is a clean end of input (no prefix at all) or a truncated message (a short
// body).
Result<void> read_exactly(NativeInput& input, std::span<char> out, size_t& filled) {
  filled = 0;
  while (filled < out.size()) {
    auto n = input.read(out.subspan(filled));
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return {};
    filled += *n;
  }
  return {};
}

}  // namespace

Result<size_t> StdinInput::read(std::span<char> out) { return platform::read_stdin(out); }
Result<void> StdoutOutput::write(std::string_view bytes) { return platform::write_stdout(bytes); }
// Standard output is written through unbuffered system calls; nothing is held back to flush.
Result<void> StdoutOutput::flush() { return {}; }

Result<NativeInbound> decode_native_inbound(std::string_view body) {
  // Firefox writes half a surrogate pair in a string as a lone escape; one in a page's title
  // must not end the host.
  auto document = json::parse_document(body, json::kReplaceLoneSurrogates);
  if (!document) return fail(std::move(document.error()));
  const json::Node& node = *document;
  static constexpr std::string_view kWhole = "internally tagged enum NativeInbound";

  const json::Node* type_node = nullptr;
  if (node.kind == json::Kind::kObject) {
    for (const json::Member& member : node.members) {
      if (member.key != "type") continue;
      // A second "type" member is an error; it never replaces the first.
      if (type_node) return fail(json::duplicate_field("type", member.key_end));
      type_node = &member.value;
    }
  } else if (node.kind == json::Kind::kArray) {
    // An empty array leaves no tag, which becomes the missing-field error below.
    if (!node.items.empty()) type_node = &node.items.front();
  } else {
    return fail(json::invalid_type(node, kWhole));
  }
  if (!type_node) return fail(json::missing_field("type", node.end));
  auto type = read_type(*type_node);
  if (!type) return fail(std::move(type.error()));

  NativeInbound message;
  if (auto r = read_kind_fields(node, *type, message); !r) return fail(std::move(r.error()));
  return message;
}

namespace {

// Appends the compact JSON of an outbound message to `out`.
Result<void> append_native_outbound(std::string& out, const NativeOutbound& message) {
  Result<void> r;
  if (const auto* status = std::get_if<NativeOutbound::HostStatus>(&message.kind)) {
    out += "{\"type\":\"host_status\",\"session_id\":";
    // Each field is appended only when the one before it succeeded. On the first failure the
    // closing brace is never added and the error is returned, and write_native_message then
    // discards the partial text.
    if (r = json::append_strict(out, status->session_id); r) {
      out += ",\"pipe_name\":";
      r = json::append_strict(out, status->pipe_name);
    }
  } else {
    const auto& request = std::get<NativeOutbound::Request>(message.kind);
    out += "{\"type\":\"request\",\"id\":";
    if (r = json::append_strict(out, request.id); r) {
      out += ",\"method\":";
      if (r = json::append_strict(out, request.method); r) {
        out += ",\"params\":";
        r = json::append_strict(out, request.params);
      }
    }
  }
  if (!r) return r;
  out += '}';
  return {};
}

}  // namespace

// A broken pipe while reading the length, or input ending before four length bytes have arrived,
// gives an empty optional: a normal end of input, not a failure.
Result<std::optional<NativeInbound>> read_native_message(NativeInput& input) {
  std::array<char, 4> prefix{};
  size_t filled = 0;
  if (auto r = read_exactly(input, prefix, filled); !r) {
    if (r.error().os_code() == platform::kBrokenPipe) return std::optional<NativeInbound>();
    return fail(std::move(r.error()).context("failed to read native message length"));
  }
  if (filled < prefix.size()) return std::optional<NativeInbound>();

  // The length is read as little-endian unsigned bytes; for example, 0x2c 0x01 0x00 0x00 gives
  // 300.
  const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(prefix[0])) |
                          static_cast<uint32_t>(static_cast<uint8_t>(prefix[1])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(prefix[2])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(prefix[3])) << 24;
  if (length > kMaxNativeMessageBytes) {
    return fail("native message too large: " + std::to_string(length) + " bytes");
  }

  // The buffer is made only after the length has passed the size bound, so a hostile prefix cannot
  // cause a huge allocation.
  std::string body(length, '\0');
  if (auto r = read_exactly(input, body, filled); !r) {
    return fail(std::move(r.error()).context("failed to read native message body"));
  }
  if (filled < length) {
    return fail(Error("unexpected end of input").context("failed to read native message body"));
  }
  auto message = decode_native_inbound(body);
  if (!message) return fail(std::move(message.error()).context("failed to decode native JSON message"));
  return std::optional<NativeInbound>(std::move(*message));
}

Result<void> write_native_message(NativeOutput& output, const NativeOutbound& message) {
  // The length and the body go out in one write, so the extension's reader wakes once.
  std::string frame(4, '\0');
  frame.reserve(128);
  if (auto r = append_native_outbound(frame, message); !r) {
    return fail(std::move(r.error()).context("failed to encode native JSON message"));
  }
  const size_t body = frame.size() - 4;
  if (body > kMaxNativeMessageBytes) {
    return fail("native message too large: " + std::to_string(body) + " bytes");
  }
  const auto length = static_cast<uint32_t>(body);
  // Writes the length low byte first, in the same order that read_native_message expects.
  for (size_t i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  if (auto r = output.write(frame); !r) {
    // A frame that could not be written leaves the extension without its length.
    return fail(std::move(r.error()).context("failed to write native message length"));
  }
  if (auto r = output.flush(); !r) {
    return fail(std::move(r.error()).context("failed to flush native message"));
  }
  return {};
}

}  // namespace vesk
