// libFuzzer target: any bytes as what a client sends to the host's pipe, in pieces whose sizes
// the input chooses, through the host's own path: the request line read with its cap (the real
// one, or a small one so that cutting is reached), then the answer for a cut line or the
// request's handling. Every answer must be one valid reply; nothing after the line is consumed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host_fuzz_support.h"
#include "host/native_message.h"
#include "host/pipe_relay.h"
#include "ipc/pipe_line.h"
#include "ipc/rpc.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = 1 + data[0] % 64;
  const size_t cap = data[1] == 0 ? vesk::kMaxNativeMessageBytes : data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  vesk::fuzz::ClosedPeer peer(bytes, piece);
  auto line = vesk::read_capped_line(peer, cap, std::chrono::seconds(10));
  if (!line) return 0;
  // Exactly the bytes up to the first line feed were taken; the start of them was kept.
  const size_t taken = bytes.size() - peer.left();
  const std::string_view sent = bytes.substr(0, taken);
  const std::string_view whole = !sent.empty() && sent.back() == '\n' ? sent.substr(0, taken - 1) : sent;
  if (whole.find('\n') != std::string_view::npos || line->length != whole.size() ||
      line->cut != (whole.size() > cap) || line->text != whole.substr(0, cap)) {
    __builtin_trap();
  }
  const std::string answer = line->cut ? vesk::handle_over_long_request(line->text, line->length)
                                       : vesk::handle_pipe_request(vesk::fuzz::shared(), line->text, std::chrono::milliseconds(0));
  auto reply = vesk::parse_rpc_response(answer);
  if (!reply || answer.find('\n') != std::string::npos) __builtin_trap();
  if (line->cut && (reply->ok || !reply->error || reply->error->code != "extension_disconnected")) __builtin_trap();
  return 0;
}
