#include "transfer/transfer_table.h"

#include <string>
#include <utility>

#include "encoding/base64.h"
#include "platform/platform.h"

namespace vesk {

void purge_transfers(TransferTable& transfers) {
  const auto now = transfers.clock();
  std::erase_if(transfers.entries,
                [&](const auto& entry) { return now - entry.second.created > kTransferMaxAge; });
}

Result<void> accept_chunk(TransferTable& transfers, std::string_view transfer_id, uint32_t index,
                          uint32_t total, std::string data) {
  purge_transfers(transfers);
  if (index >= total) {
    return fail("invalid screenshot chunk index " + std::to_string(index) + " for total " + std::to_string(total));
  }
  auto it = transfers.entries.find(transfer_id);
  if (it == transfers.entries.end()) {
    PendingTransfer entry;
    entry.created = transfers.clock();
    entry.total = total;
    it = transfers.entries.emplace(std::string(transfer_id), std::move(entry)).first;
  }
  if (it->second.total != total) return fail("screenshot transfer total changed");
  it->second.chunks.insert_or_assign(index, std::move(data));
  return {};
}

Result<std::string> take_transfer(TransferTable& transfers, const TransferMeta& meta) {
  purge_transfers(transfers);
  auto node = transfers.entries.extract(meta.transferId);
  if (node.empty()) return fail("missing screenshot transfer " + meta.transferId);
  PendingTransfer transfer = std::move(node.mapped());

  // Slots hold their indices in order, so the first gap is the first index not met in sequence.
  std::string text;
  uint64_t expected = 0;
  for (auto& [index, piece] : transfer.chunks) {
    if (index != expected) break;
    text += piece;
    ++expected;
  }
  if (expected < transfer.total) return fail("missing screenshot chunk " + std::to_string(expected));

  auto bytes = base64_decode(text);
  if (!bytes) return fail(std::move(bytes.error()).context("failed to decode screenshot base64"));
  if (bytes->size() != meta.byteLength) {
    return fail("screenshot byte length mismatch: expected " + std::to_string(meta.byteLength) +
                ", got " + std::to_string(bytes->size()));
  }
  if (platform::sha256_hex(*bytes) != meta.sha256) return fail("screenshot checksum mismatch");
  return std::move(*bytes);
}

}  // namespace vesk
