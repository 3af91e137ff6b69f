#include "ipc/rpc.h"

#include <memory>
#include <utility>

#include "encoding/uuid.h"
#include "ipc/pipe_line.h"

namespace vesk {
namespace {

bool present(const std::optional<nlohmann::json>& value) {
  return value.has_value() && !value->is_null();
}

}  // namespace

Result<RpcRequest> new_command_request(std::vector<std::string> args) {
  auto id = new_uuid_v4();
  if (!id) return fail(std::move(id.error()));
  nlohmann::json words = nlohmann::json::array();
  for (auto& word : args) words.push_back(std::move(word));
  RpcRequest request;
  request.id = std::move(*id);
  request.method = "command";
  request.params = nlohmann::json::object({{"args", std::move(words)}});
  return request;
}

namespace {

void write_request(json::TextSink& sink, const RpcRequest& request,
                   const ParamsMemberWriter& write_params) {
  sink.write("{\"id\":");
  json::write_string(sink, request.id);
  sink.write(",\"method\":");
  json::write_string(sink, request.method);
  sink.write(",\"params\":");
  write_params(sink);
  sink.write('}');
}

}  // namespace

std::string write_rpc_request(const RpcRequest& request) {
  return json::sized_text([&](json::TextSink& sink) {
    write_request(sink, request, [&](json::TextSink& s) { json::write_value(s, request.params); });
  });
}

void write_rpc_request(json::TextSink& sink, const RpcRequest& request, std::string_view key,
                       const ParamsMemberWriter& write_member) {
  write_request(sink, request, [&](json::TextSink& s) {
    bool first = true;
    auto member = [&](std::string_view name) {
      s.write(first ? '{' : ',');
      first = false;
      json::write_string(s, name);
      s.write(':');
    };
    bool written = false;
    // A generic object iterates its keys in ascending order, as it is written.
    for (const auto& [name, value] : request.params.items()) {
      if (!written && name >= key) {
        member(key);
        write_member(s);
        written = true;
      }
      if (name == key) continue;
      member(name);
      json::write_value(s, value);
    }
    if (!written) {
      member(key);
      write_member(s);
    }
    s.write('}');
  });
}

PipeLineWriter rpc_request_line_writer(RpcRequest request, std::string key,
                                       ParamsMemberWriter write_member) {
  return [request = std::move(request), key = std::move(key),
          write_member = std::move(write_member)](const PipePut& put) {
    json::TextSink sink(put);
    write_rpc_request(sink, request, key, write_member);
    sink.write('\n');
    return sink.finish();
  };
}

Result<RpcError> parse_rpc_error(const json::Node& node) {
  RpcError error;
  json::RecordReader reader("struct RpcError");
  reader.required("code", error.code)
      .required("message", error.message)
      .optional("data", error.data);
  if (auto r = reader.read(node); !r) return fail(std::move(r.error()));
  return error;
}

Result<RpcError> deserialize_rpc_error(const json::Node& node) { return parse_rpc_error(node); }

Result<std::optional<RpcError>> read_rpc_error(const json::Node& node) {
  if (node.is_null()) return std::optional<RpcError>();
  auto error = parse_rpc_error(node);
  if (!error) return fail(std::move(error.error()));
  return std::optional<RpcError>(std::move(*error));
}

namespace {

// The response in a parsed line whose result was taken straight into `result`.
Result<RpcResponse> read_response(Result<json::Node> document, nlohmann::json& result) {
  if (!document) return fail(std::move(document.error()));
  RpcResponse response;
  json::RecordReader reader("struct RpcResponse");
  reader.required("id", response.id)
      .required("ok", response.ok)
      .optional("result",
                [&](const json::Node&) -> Result<void> {
                  response.result = std::move(result);
                  return {};
                })
      .optional("error", [&](const json::Node& node) -> Result<void> {
        auto error = read_rpc_error(node);
        if (!error) return fail(std::move(error.error()));
        response.error = std::move(*error);
        return {};
      });
  if (auto r = reader.read(*document); !r) return fail(std::move(r.error()));
  return response;
}

// The result can be most of a large line: it is read once, straight into its value.
json::TakenValue taken_result(nlohmann::json& result) { return {"result", 2, &result}; }

// The bytes of a reply line as the parser asks for them, in one buffer that each piece reuses;
// what went wrong with the reading is kept apart from what the parser makes of the bytes.
class ReplyText final : public json::TextSource {
 public:
  explicit ReplyText(LineReader& reader) : reader_(reader) {}

  std::string_view next() override {
    if (failed_ || ended_) return {};
    // Not zeroed: the pipe fills only what it has, so a short reply touches one page of the
    // buffer, not all sixteen (each a page fault of every command).
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    auto n = reader_.next(std::span<char>(buffer_.get(), kPieceBytes));
    if (!n || *n == 0) {
      if (!n) failed_ = std::move(n.error());
      ended_ = true;
      return {};
    }
    const std::string_view piece(buffer_.get(), *n);
    utf8_.add(piece);
    return piece;
  }

  /// Reads what is left of the line; then the error of a line that could not be read, if any.
  Result<void> finish() {
    while (!next().empty()) {
    }
    if (failed_) return fail(std::move(*failed_));
    return utf8_.finish();
  }

 private:
  static constexpr size_t kPieceBytes = 64 * 1024;
  LineReader& reader_;
  std::unique_ptr<char[]> buffer_;
  Utf8Check utf8_;
  std::optional<Error> failed_;
  bool ended_ = false;
};

}  // namespace

Result<RpcResponse> parse_rpc_response(std::string_view line) {
  nlohmann::json result;
  return read_response(
      json::parse_document(line, taken_result(result), json::kReplaceLoneSurrogates), result);
}

PipeReply read_rpc_response(PipeByteSource& source,
                            std::optional<std::chrono::milliseconds> time_limit) {
  LineReader reader(source, time_limit);
  ReplyText text(reader);
  nlohmann::json result;
  auto document = json::parse_document(text, taken_result(result), json::kReplaceLoneSurrogates);
  // A line that could not be read, or is no UTF-8, fails as such wherever the parser stopped.
  if (auto read = text.finish(); !read) return fail(std::move(read.error()));
  return read_response(std::move(document), result);
}

PipeReply send_rpc_request(std::string_view pipe_name, const PipeLineWriter& write_line) {
  auto pipe = open_and_send_request(pipe_name, write_line);
  if (!pipe) return fail(std::move(pipe.error()));
  PipeHandleSource source(*pipe);
  auto reply = read_rpc_response(source, kPipeReplyLimit);
  if (!reply) return fail(reply_read_error(std::move(reply.error()), pipe_name));
  return reply;
}

PipeReply send_rpc_request(std::string_view pipe_name, const RpcRequest& request) {
  const std::string line = write_rpc_request(request);
  return send_rpc_request(pipe_name, whole_line_writer(line));
}

Result<RpcRequest> deserialize_rpc_request(std::string_view line) {
  RpcRequest request;
  json::RecordReader reader("struct RpcRequest");
  reader.required("id", request.id)
      .required("method", request.method)
      .optional("params", request.params)
      .min_elements(2);
  if (auto r = reader.read_text(line); !r) return fail(std::move(r.error()));
  return request;
}

Result<std::string> serialize_rpc_response(const RpcResponse& response) {
  std::string out;
  out.reserve(128);
  out += "{\"id\":";
  if (auto r = json::append_strict(out, response.id); !r) return fail(std::move(r.error()));
  out += response.ok ? ",\"ok\":true" : ",\"ok\":false";
  if (present(response.result)) {
    out += ",\"result\":";
    if (auto r = json::append_strict(out, *response.result); !r) return fail(std::move(r.error()));
  }
  if (response.error) {
    const RpcError& error = *response.error;
    out += ",\"error\":{\"code\":";
    if (auto r = json::append_strict(out, error.code); !r) return fail(std::move(r.error()));
    out += ",\"message\":";
    if (auto r = json::append_strict(out, error.message); !r) return fail(std::move(r.error()));
    if (present(error.data)) {
      out += ",\"data\":";
      if (auto r = json::append_strict(out, *error.data); !r) return fail(std::move(r.error()));
    }
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace vesk
