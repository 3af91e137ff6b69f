#pragma once
// The records exchanged on a session's pipe: one request line from the command line, one response
// line from the host. Both sides read them with the strict JSON reader (object or array form);
// in a reply, which carries what the extension wrote, a lone surrogate escape reads as U+FFFD.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.h"
#include "json/json_reader.h"
#include "ipc/pipe_client.h"
#include "ipc/pipe_line.h"
#include "json/json_writer.h"

namespace vesk {

/// One request on the pipe.
struct RpcRequest {
  std::string id;
  std::string method;
  nlohmann::json params;  ///< any JSON value; null when the request had none

  bool operator==(const RpcRequest&) const = default;
};

/// An error body: in a response, and in the extension's response message.
struct RpcError {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> data;  ///< never holds a JSON null (null reads as absent)

  bool operator==(const RpcError&) const = default;
};

/// One reply on the pipe.
struct RpcResponse {
  std::string id;
  bool ok = false;
  std::optional<nlohmann::json> result;  ///< never holds a JSON null (null reads as absent)
  std::optional<RpcError> error;

  bool operator==(const RpcResponse&) const = default;
};

// ---- Command line side ---------------------------------------------------------------------

/// A "command" request: a fresh version-4 UUID as id and params {"args": [words...]}. Fails only
/// when the operating system's random source fails.
Result<RpcRequest> new_command_request(std::vector<std::string> args);

/// Compact JSON with the keys id, method, params in this order (params always written, as a
/// generic value with its object keys ascending), in one string of its exact size. No line feed
/// at the end.
std::string write_rpc_request(const RpcRequest& request);

/// Writes one member of params in place of what params holds for it.
using ParamsMemberWriter = std::function<void(json::TextSink&)>;

/// write_rpc_request's text into `sink`, with params' member `key` (params must be an object)
/// written by `write_member`, its value, at its place in key order whether params holds the key
/// or not: a large member is written once, straight where it goes, never held as text of its own.
void write_rpc_request(json::TextSink& sink, const RpcRequest& request, std::string_view key,
                       const ParamsMemberWriter& write_member);

/// The request's line as the pipe client writes it: the text of the write_rpc_request above,
/// then the line feed, handed to the put in pieces so it is never held whole.
PipeLineWriter rpc_request_line_writer(RpcRequest request, std::string key,
                                       ParamsMemberWriter write_member);

/// Reads a whole response line (without its line feed) as one RpcResponse. What the extension
/// answered may hold half a surrogate pair: a lone surrogate escape reads as U+FFFD.
Result<RpcResponse> parse_rpc_response(std::string_view line);

/// A reply read off a pipe: the outer error says the line could not be read, the inner one what
/// was wrong with the line that was.
using PipeReply = Result<Result<RpcResponse>>;

/// read_line_from then parse_rpc_response, with their errors (outer: the reader's, UTF-8 check
/// included; inner: the parser's), reading the reply while it arrives: a large reply is never
/// held whole beside its parsed result.
PipeReply read_rpc_response(PipeByteSource& source,
                            std::optional<std::chrono::milliseconds> time_limit);

/// send_pipe_request then parse_rpc_response: the outer error is send_pipe_request's, the inner
/// one parse_rpc_response's; the reply is read by read_rpc_response.
PipeReply send_rpc_request(std::string_view pipe_name, const PipeLineWriter& write_line);
/// The same for a request written whole by write_rpc_request.
PipeReply send_rpc_request(std::string_view pipe_name, const RpcRequest& request);

/// The `error` member of a response: null gives absent, anything else goes to parse_rpc_error.
Result<std::optional<RpcError>> read_rpc_error(const json::Node& node);

/// Reads an RpcError (object or 3-element array form).
Result<RpcError> parse_rpc_error(const json::Node& node);

// ---- Host side -----------------------------------------------------------------------------

/// Reads a whole request line (without its line feed) as one RpcRequest; a missing params is null.
Result<RpcRequest> deserialize_rpc_request(std::string_view line);

/// Compact JSON of a response: id, ok, then result and error only when present (error: code,
/// message, then data only when present). Fails with the writer's description when a text is not
/// valid UTF-8.
Result<std::string> serialize_rpc_response(const RpcResponse& response);

/// Reads the RpcError inside an extension's response message (same rules as parse_rpc_error).
Result<RpcError> deserialize_rpc_error(const json::Node& node);

}  // namespace vesk
