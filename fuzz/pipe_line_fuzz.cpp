// libFuzzer target: any bytes as what a pipe peer sends, delivered in pieces whose sizes the
// input chooses. Each line read goes through both record readers and the host's request handling.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host_fuzz_support.h"
#include "host/pipe_relay.h"
#include "ipc/pipe_line.h"
#include "ipc/rpc.h"
#include "platform/platform.h"

using vesk::fuzz::ClosedPeer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ClosedPeer peer(bytes, piece);
  for (int lines = 0; lines < 16; ++lines) {
    const size_t before = peer.left();
    auto line = vesk::read_line_from(peer, std::chrono::milliseconds(0));
    if (!line) break;
    // The line is exactly the bytes up to the first line feed, which is consumed and not kept.
    const std::string_view sent = bytes.substr(bytes.size() - before, before - peer.left());
    const std::string_view expected =
        !sent.empty() && sent.back() == '\n' ? sent.substr(0, sent.size() - 1) : sent;
    if (*line != expected || line->find('\n') != std::string::npos) __builtin_trap();

    if (auto reply = vesk::parse_rpc_response(*line); reply) {
      auto text = vesk::serialize_rpc_response(*reply);
      if (!text || !vesk::parse_rpc_response(*text)) __builtin_trap();
    }
    const std::string answer =
        vesk::handle_pipe_request(vesk::fuzz::shared(), *line, std::chrono::milliseconds(0));
    if (!vesk::parse_rpc_response(answer)) __builtin_trap();  // every answer is a valid reply
  }
  return 0;
}
