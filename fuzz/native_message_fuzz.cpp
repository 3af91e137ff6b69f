// libFuzzer target: any bytes as the host's standard input. Frames are read until the end or the
// first error, as the host's main loop does; chunks and large results go through a transfer table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/native_message.h"
#include "transfer/transfer_steps.h"

namespace {

class BytesInput : public vesk::NativeInput {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  vesk::Result<size_t> read(std::span<char> out) override {
    const size_t n = std::min(out.size(), bytes_.size());
    std::copy_n(bytes_.data(), n, out.data());
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vesk::decode_native_inbound(bytes);

  BytesInput input(bytes);
  vesk::LockedTransfers transfers;
  for (;;) {
    auto message = vesk::read_native_message(input);
    if (!message || !*message) break;
    auto& kind = (*message)->kind;
    if (auto* chunk = std::get_if<vesk::NativeInbound::ResultChunk>(&kind)) {
      (void)vesk::accept_chunk(transfers.table, chunk->transfer_id, chunk->index, chunk->total,
                               chunk->data);
    } else if (auto* shot = std::get_if<vesk::NativeInbound::ScreenshotChunk>(&kind)) {
      (void)vesk::accept_chunk(transfers.table, shot->transfer_id, shot->index, shot->total,
                               shot->data);
    } else if (auto* response = std::get_if<vesk::NativeInbound::Response>(&kind)) {
      if (response->result) {
        if (response->result->is_null()) __builtin_trap();  // null results read as absent
        (void)vesk::replace_large_result(*response->result, transfers);
      }
    }
  }
  return 0;
}
