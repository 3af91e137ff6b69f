#pragma once
// Chunked transfers: the extension sends a large result or a screenshot as Base64 pieces under a
// transfer id, then names the transfer in its response. The table keeps the pieces until then.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// How long an entry may wait for its take; an entry older than this is purged.
inline constexpr std::chrono::seconds kTransferMaxAge{30};

/// One transfer in progress. Slots are stored sparsely: only received pieces take memory, so an
/// announced total near 2^32 costs nothing until its pieces arrive.
struct PendingTransfer {
  std::map<uint32_t, std::string> chunks;  ///< slot index -> Base64 piece
  std::chrono::steady_clock::time_point created;
  uint32_t total = 0;
};

/// What a response's result names under "largeResult" or "screenshot".
struct TransferMeta {
  std::string transferId;
  std::string mimeType;
  uint64_t byteLength = 0;
  std::string sha256;
};

/// The transfer table: transfer id (compared byte for byte) -> PendingTransfer.
struct TransferTable {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  std::map<std::string, PendingTransfer, std::less<>> entries;
  /// The monotonic clock; tests replace it.
  Clock clock = [] { return std::chrono::steady_clock::now(); };
};

/// The table behind its own lock, as the host's two threads share it.
struct LockedTransfers {
  std::mutex lock;
  TransferTable table;
};

/// Removes every entry older than kTransferMaxAge (exactly that age stays).
void purge_transfers(TransferTable& transfers);

/// Stores one piece in slot `index` (a later piece replaces an earlier one). Errors:
/// "invalid screenshot chunk index {index} for total {total}", "screenshot transfer total changed";
/// neither changes the table (beyond the purge).
Result<void> accept_chunk(TransferTable& transfers, std::string_view transfer_id, uint32_t index,
                          uint32_t total, std::string data);

/// Removes the transfer that `meta` names and returns its decoded bytes once their length and
/// SHA-256 match `meta`. The transfer is consumed even when this fails.
Result<std::string> take_transfer(TransferTable& transfers, const TransferMeta& meta);

}  // namespace vesk
