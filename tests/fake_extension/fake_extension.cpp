// A stand-in for the browser extension: starts the host with pipes on its standard streams and
// plays a script over the native-messaging framing. See README.md for the arguments, the script
// and the lines it prints.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "encoding/base64.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "text/ascii.h"
#include "support/start_child.h"

namespace {

using nlohmann::json;
namespace platform = vesk::platform;

// Compact JSON without ASCII escaping; invalid UTF-8 in strings is replaced instead of throwing,
// so any body the host sends can be echoed.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Any thread may call this; fflush(nullptr) pushes out every C stdio stream, which _Exit would
// not, and exit code 2 ends the process without running destructors.
[[noreturn]] void die(const std::string& message) {
  (void)platform::write_stderr("vesk-fake-extension: " + message + "\n");
  std::fflush(nullptr);
  std::_Exit(2);
}

// Each pair of digits makes one byte, high nibble first: "4a0d" gives 0x4a then 0x0d. A trailing
// odd digit is skipped by the loop bound, and any non-hex digit ends the process.
std::string from_hex(std::string_view hex) {
  std::string out;
  auto nibble = [](char c) {
    const int value = vesk::hex_digit_value(c);
    if (value < 0) die("bad hex digit");
    return value;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return out;
}

// The native-messaging frame is a 32-bit little-endian length before the body: a 300-byte body
// gets the prefix bytes 0x2c 0x01 0x00 0x00.
std::string frame(std::string_view body) {
  const auto n = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  out += body;
  return out;
}

// One host process is shared by up to three threads: serve_host_output reads frames on the main
// thread, serve_control forwards commands from our standard input, and an optional heartbeat
// thread sends events. in_lock_ serializes writes to the host so frames never interleave, and
// out_lock_ keeps each emitted line whole.
class FakeExtension {
 public:
  FakeExtension(platform::Process host, json script)
      : host_(std::move(host)), script_(std::move(script)) {}

  void emit(const json& event) {
    std::lock_guard guard(out_lock_);
    (void)platform::write_stdout(dump(event) + "\n");
  }

  // Once the host's input is closed, later sends are dropped rather than written to a closed pipe.
  void send_bytes(std::string_view bytes) {
    std::lock_guard guard(in_lock_);
    if (host_input_open_) (void)host_.write_stdin(bytes);
  }
  void send_text(std::string_view body) { send_bytes(frame(body)); }
  void send(const json& message) { send_text(dump(message)); }

  // A second call finds the flag cleared and does nothing.
  void close_host_input() {
    std::lock_guard guard(in_lock_);
    if (host_input_open_) host_.close_stdin();
    host_input_open_ = false;
  }

  // Reads the host's frames until its output ends, then reports its exit and ends the process.
  [[noreturn]] void serve_host_output() {
    // Standard error is drained on its own thread so the host cannot stall on a full stderr pipe
    // while we read its stdout.
    std::thread errors([this] { read_host_stderr(); });
    for (;;) {
      auto body = read_frame();
      if (!body) break;
      on_host_message(*body);
    }
    // Reached when the host's output ends or a frame is cut short; no time limit is passed to the
    // wait.
    auto code = host_.wait(std::nullopt);
    errors.join();
    // The code is null when either layer of the wait's result is empty.
    emit({{"event", "host_exit"},
          {"code", code && *code ? json(**code) : json(nullptr)},
          {"stderr", host_stderr_}});
    std::fflush(nullptr);
    // _Exit also ends the detached control and heartbeat threads, without running the static
    // object's destructor while they may still use it.
    std::_Exit(0);
  }

  // Handles the control commands on our own standard input.
  void serve_control() {
    // Bytes after the last newline stay here until a later read completes the line.
    std::string pending;
    std::array<char, 4096> buf;
    for (;;) {
      auto n = platform::read_stdin(buf);
      if (!n || *n == 0) break;
      pending.append(buf.data(), *n);
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // A trailing carriage return is dropped, so "send {}\r" is handled as "send {}".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // close ends control handling at once; any lines still pending are ignored.
        if (line == "close") return close_host_input();
        // send frames the rest of the line as given; raw writes the decoded bytes with no frame,
        // so broken or partial frames can be produced.
        if (line.starts_with("send ")) send_text(line.substr(5));
        if (line.starts_with("raw ")) send_bytes(from_hex(line.substr(4)));
      }
    }
    // End of our own input also closes the host's input, as a closed port would.
    close_host_input();
  }

  // The thread sleeps first, so the first heartbeat goes out one period after start and then every
  // period until the process exits.
  void start_heartbeat(uint64_t every_ms) {
    if (every_ms == 0) return;
    std::thread([this, every_ms] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
        send({{"type", "event"}, {"name", "heartbeat"}});
      }
    }).detach();
  }

 private:
  // A short read in either the prefix or the body counts as the end of the host's output.
  std::optional<std::string> read_frame() {
    std::array<char, 4> prefix;
    if (!read_exact(prefix.data(), prefix.size())) return std::nullopt;
    // The bytes go through uint8_t to avoid sign extension; the prefix 0x05 0x00 0x00 0x00 gives n
    // = 5.
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(prefix[0]) |
                                             static_cast<uint8_t>(prefix[1]) << 8 |
                                             static_cast<uint8_t>(prefix[2]) << 16) |
                       static_cast<uint32_t>(static_cast<uint8_t>(prefix[3])) << 24;
    std::string body(n, '\0');
    if (!read_exact(body.data(), n)) return std::nullopt;
    return body;
  }

  bool read_exact(char* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      auto n = host_.read_stdout(std::span<char>(out + done, count - done));
      // A failed read and end of stream are treated alike.
      if (!n || *n == 0) return false;
      done += *n;
    }
    return true;
  }

  void read_host_stderr() {
    std::array<char, 4096> buf;
    for (;;) {
      auto n = host_.read_stderr(buf);
      if (!n || *n == 0) return;
      host_stderr_.append(buf.data(), *n);
    }
  }

  void on_host_message(const std::string& body) {
    // Parsing with exceptions off yields a discarded value for invalid JSON. It is not an object,
    // so it falls through to host_message with the raw body.
    json message = json::parse(body, nullptr, false);
    const std::string type =
        message.is_object() && message.value("type", json()).is_string() ? message["type"].get<std::string>() : "";
    if (type == "host_status") {
      emit({{"event", "host_status"},
            {"session_id", message.value("session_id", json())},
            {"pipe_name", message.value("pipe_name", json())},
            {"host_pid", host_.pid()}});
      // The start actions run on each host_status with no request, so a respond there carries an
      // empty id.
      run_actions(script_.value("start", json::array()), nullptr);
    } else if (type == "request") {
      // In quiet mode requests are still answered but not reported.
      if (script_.value("quiet", false)) return run_actions(rule_for(message), &message);
      emit({{"event", "request"},
            {"id", message.value("id", json())},
            {"method", message.value("method", json())},
            {"params", message.value("params", json())},
            {"body", body}});
      run_actions(rule_for(message), &message);
    } else {
      emit({{"event", "host_message"}, {"body", body}});
    }
  }

  // The first matching rule wins, and a rule without a match object matches every request. With
  // match {"method":"run","command":"ls"}, a request with method "run" and params
  // {"args":["ls","-l"]} matches because command is compared with args[0]. That value is null when
  // args is missing or empty. With no match, the reply is {ok: true}.
  json rule_for(const json& request) const {
    for (const auto& rule : script_.value("replies", json::array())) {
      const json match = rule.value("match", json::object());
      if (match.contains("method") && match["method"] != request.value("method", json())) continue;
      if (match.contains("command")) {
        const json params = request.value("params", json());
        json first;
        if (params.is_object() && params.value("args", json()).is_array() && !params["args"].empty()) {
          first = params["args"][0];
        }
        if (first != match["command"]) continue;
      }
      return rule.value("actions", json::array());
    }
    return json::array({{{"respond", {{"ok", true}}}}});
  }

  // Keys of one action run in a fixed order whatever their order in the JSON: send, send_text,
  // raw_hex, sleep_ms, respond, large result, screenshot, close. An action with both respond and
  // close therefore replies before closing.
  void run_actions(const json& actions, const json* request) {
    for (const auto& action : actions) {
      if (action.contains("send")) send(action["send"]);
      if (action.contains("send_text")) send_text(action["send_text"].get<std::string>());
      if (action.contains("raw_hex")) send_bytes(from_hex(action["raw_hex"].get<std::string>()));
      if (action.contains("sleep_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(action["sleep_ms"].get<uint64_t>()));
      }
      if (action.contains("respond")) respond(request, action["respond"]);
      // The chunks go out before the response, which carries only their metadata under
      // largeResult. large_result_text takes precedence and is sent as written, without a round
      // trip through JSON.
      if (action.contains("large_result") || action.contains("large_result_text")) {
        const std::string text = action.contains("large_result_text")
                                     ? action["large_result_text"].get<std::string>()
                                     : dump(action["large_result"]);
        const json meta = send_chunks("result_chunk", "application/json", text, vesk::base64_encode(text),
                                      action.value("chunk_size", size_t{0}));
        respond(request, {{"ok", true}, {"result", {{"largeResult", meta}}}});
      }
      if (action.contains("screenshot")) {
        const json& shot = action["screenshot"];
        const std::string b64 = shot.value("base64", "");
        // The Base64 is decoded only to measure and hash the bytes; the chunks carry the text as
        // given.
        auto bytes = vesk::base64_decode(b64);
        if (!bytes) die("screenshot base64: " + bytes.error().to_string());
        const json meta = send_chunks("screenshot_chunk", "image/png", *bytes, b64, shot.value("chunk_size", size_t{0}));
        respond(request, {{"ok", true},
                          {"result", {{"screenshot", meta}, {"screenshotPath", shot.value("path", "")}}}});
      }
      if (action.value("close", false)) close_host_input();
    }
  }

  // The reply's keys are copied over the base message, so a reply may also override type or id.
  void respond(const json* request, const json& reply) {
    json message = {{"type", "response"}, {"id", request ? request->value("id", json("")) : json("")}};
    for (const auto& [key, value] : reply.items()) {
      if (key != "result_text") message[key] = value;
    }
    std::string body = dump(message);
    if (reply.contains("result_text")) {
      // Text that no JSON value holds, such as a lone surrogate escape, goes out as written.
      body.pop_back();
      body += ",\"result\":" + reply["result_text"].get<std::string>() + "}";
    }
    send_text(body);
  }

  // Sends the Base64 text in pieces and returns the transfer's metadata.
  json send_chunks(const std::string& type, const std::string& mime, const std::string& bytes,
                   const std::string& b64, size_t chunk_size) {
    // The default is 512 KiB of Base64 text per chunk.
    if (chunk_size == 0) chunk_size = 512 * 1024;
    const std::string id = "transfer-" + std::to_string(++transfers_);
    const std::string digest = platform::sha256_hex(bytes);
    // The count rounds up: 1,200,000 characters at 524,288 per chunk give 3 chunks. Empty data
    // still sends one chunk with an empty data field.
    const size_t total = b64.empty() ? 1 : (b64.size() + chunk_size - 1) / chunk_size;
    for (size_t i = 0; i < total; ++i) {
      send({{"type", type},
            {"transfer_id", id},
            {"index", i},
            {"total", total},
            {"byte_length", bytes.size()},
            {"sha256", digest},
            {"data", b64.substr(std::min(b64.size(), i * chunk_size), chunk_size)}});
    }
    // The metadata uses camelCase keys, unlike the snake_case chunk messages.
    return {{"transferId", id}, {"mimeType", mime}, {"byteLength", bytes.size()}, {"sha256", digest}};
  }

  platform::Process host_;
  json script_;
  std::mutex in_lock_;
  std::mutex out_lock_;
  // Read and written only under in_lock_.
  bool host_input_open_ = true;
  // Written only by the stderr thread, and read after that thread is joined.
  std::string host_stderr_;
  // Used only through run_actions on the host-output thread; it keeps transfer ids distinct for
  // the whole run.
  int transfers_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  platform::init_stdio();
  auto args = platform::process_args(argc, argv);
  if (!args) die(args.error().to_string());

  std::string host;
  json script = json::object();
  json catch_all;
  std::vector<std::string> host_args;
  for (size_t i = 1; i < args->size(); ++i) {
    const std::string& a = (*args)[i];
    // Takes the following argument as this option's value and advances i past it; a missing value
    // ends the process.
    auto next = [&]() -> std::string {
      if (i + 1 >= args->size()) die("missing value after " + a);
      return (*args)[++i];
    };
    if (a == "--host") {
      host = next();
    } else if (a == "--script") {
      auto text = platform::read_file(platform::path_from_utf8(next()));
      if (!text) die("cannot read the script: " + text.error().to_string());
      // A later --script replaces the whole script, including keys set by an earlier
      // --heartbeat-ms or --quiet, so option order matters.
      script = json::parse(*text, nullptr, false);
      if (!script.is_object()) die("the script is not a JSON object");
    } else if (a == "--reply-result") {
      json result = json::parse(next(), nullptr, false);
      if (result.is_discarded()) die("--reply-result needs JSON");
      // Only the last --reply-result or --reply-error counts, as a single catch-all action.
      catch_all = {{"respond", {{"ok", true}, {"result", result}}}};
    } else if (a == "--reply-error") {
      std::string code = next();
      std::string message = next();
      catch_all = {{"respond", {{"ok", false}, {"error", {{"code", code}, {"message", message}}}}}};
    } else if (a == "--heartbeat-ms") {
      script["heartbeat_ms"] = std::stoull(next());
    } else if (a == "--quiet") {
      script["quiet"] = true;
    } else if (a == "--") {
      // Everything after -- goes to the host unchanged.
      host_args.assign(args->begin() + static_cast<std::ptrdiff_t>(i) + 1, args->end());
      break;
    } else {
      die("unknown argument " + a);
    }
  }
  if (host.empty()) die("--host is required");
  // The catch-all is appended after the script's own rules, so those are tried first. Its empty
  // match accepts any request, which leaves rule_for's built-in default unused.
  if (!catch_all.is_null()) {
    if (!script.contains("replies")) script["replies"] = json::array();
    script["replies"].push_back({{"match", json::object()}, {"actions", json::array({catch_all})}});
  }

  platform::ProcessOptions options;
  options.program = platform::path_from_utf8(host);
  options.args = host_args;
  options.std_in = platform::Stdio::pipe();
  options.std_out = platform::Stdio::pipe();
  options.std_err = platform::Stdio::pipe();
  auto process = vesk::testing::start_child(options);
  if (!process) die("cannot start " + host + ": " + process.error().to_string());

  const uint64_t heartbeat = script.value("heartbeat_ms", uint64_t{0});
  // As a function-local static, the detached threads can reach it without capturing it.
  // serve_host_output never returns, so main never reaches its end.
  static FakeExtension fake(std::move(*process), std::move(script));
  fake.start_heartbeat(heartbeat);
  std::thread control([] { fake.serve_control(); });
  control.detach();
  fake.serve_host_output();
}
