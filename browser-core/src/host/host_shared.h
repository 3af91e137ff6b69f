#pragma once
// The state the host's main thread and pipe thread share, each member behind its own lock.
// No thread ever holds two of these locks at once.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/host_session.h"
#include "host/native_message.h"
#include "host/one_slot_channel.h"
#include "session/session_info.h"
#include "transfer/transfer_table.h"

namespace vesk {

/// The host's session record behind the session lock. The main thread keeps its own reference
/// besides the one in HostShared.
struct LockedSession {
  std::mutex lock;
  SessionInfo info;
  SessionFile file;      ///< where `info` is published
  bool unsaved = false;  ///< the last write of the file failed; the next message writes it again
  bool ended = false;    ///< the host has deleted the file for good; nothing writes it again
};

/// The writer of the host's standard output; every native message is written holding the lock.
struct LockedNativeOutput {
  std::mutex lock;
  std::unique_ptr<NativeOutput> output;
};

using ResponseChannel = OneSlotChannel<NativeInbound::Response>;

/// Requests that await the extension's answer: request id -> sending end of its channel.
struct PendingRequests {
  std::mutex lock;
  std::map<std::string, ResponseChannel::Sender, std::less<>> waiters;
  /// An answer was taken for the pipe's client and the pipe thread has not yet finished
  /// writing it; `relayed` is notified when it has.
  bool answer_held = false;
  std::condition_variable relayed;
};

struct HostShared {
  std::shared_ptr<LockedSession> session_record;
  LockedNativeOutput native_out;
  PendingRequests pending;
  LockedTransfers transfers;
};

/// Set once by the main thread at shutdown; the pipe server looks at it before each instance.
using StopFlag = std::atomic<bool>;

/// A copy of the session record, taken under the session lock.
SessionInfo session_snapshot(HostShared& shared);

}  // namespace vesk
