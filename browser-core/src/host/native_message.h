#pragma once
// The native-messaging protocol between the host and the browser extension: length-prefixed JSON
// frames on the host's standard input and output, the five kinds the extension sends and the two
// the host sends.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "ipc/rpc.h"
#include "session/constants.h"  // kMaxNativeMessageBytes

namespace vesk {

/// A message from the extension.
struct NativeInbound {
  struct Hello {
    std::string profile_id;
    std::string extension_id;
    std::string extension_version;
  };
  struct Event {
    std::string name;
    nlohmann::json data;  ///< null when absent
  };
  struct Response {
    std::string id;
    bool ok = false;
    std::optional<nlohmann::json> result;  ///< never a JSON null
    std::optional<RpcError> error;
  };
  struct Chunk {
    std::string transfer_id;
    uint32_t index = 0;
    uint32_t total = 0;
    uint64_t byte_length = 0;
    std::string sha256;
    std::string data;  ///< one piece of Base64 text
  };
  struct ScreenshotChunk : Chunk {};
  struct ResultChunk : Chunk {};

  std::variant<Hello, Event, Response, ScreenshotChunk, ResultChunk> kind;
};

/// A message from the host.
struct NativeOutbound {
  struct HostStatus {
    std::string session_id;
    std::string pipe_name;
  };
  struct Request {
    std::string id;
    std::string method;
    nlohmann::json params;
  };

  std::variant<HostStatus, Request> kind;
};

/// Where frames are read from (the host's standard input, or a test's bytes).
class NativeInput {
 public:
  virtual ~NativeInput() = default;
  /// Reads up to `out.size()` bytes; 0 at end of input. A broken pipe may also come back as an
  /// error whose os_code() is 109; both count as the end.
  virtual Result<size_t> read(std::span<char> out) = 0;
};

/// Where frames are written (the host's standard output, or a test's buffer).
class NativeOutput {
 public:
  virtual ~NativeOutput() = default;
  /// Writes every byte.
  virtual Result<void> write(std::string_view bytes) = 0;
  virtual Result<void> flush() = 0;
};

/// The process's standard input and output.
class StdinInput final : public NativeInput {
 public:
  Result<size_t> read(std::span<char> out) override;
};
class StdoutOutput final : public NativeOutput {
 public:
  Result<void> write(std::string_view bytes) override;
  Result<void> flush() override;
};

/// Decodes one frame body as a NativeInbound (object with "type" anywhere, or array whose first
/// element is the type); a lone surrogate escape reads as U+FFFD. The error is the JSON reader's
/// description.
Result<NativeInbound> decode_native_inbound(std::string_view body);

/// Reads one frame: the message, nullopt at end of input (also after a partial length prefix),
/// or an error ("failed to read native message length", "native message too large: N bytes",
/// "failed to read native message body", "failed to decode native JSON message").
Result<std::optional<NativeInbound>> read_native_message(NativeInput& input);

/// Encodes and writes one frame, its length and body in one write, then flushes. The caller holds
/// the output lock for the call.
Result<void> write_native_message(NativeOutput& output, const NativeOutbound& message);

}  // namespace vesk
