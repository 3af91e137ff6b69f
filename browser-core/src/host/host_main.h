#pragma once
// The host process: start-up, the main loop over the extension's messages, and shutdown.

#include <chrono>
#include <memory>

#include "error/error.h"
#include "host/host_shared.h"
#include "host/native_message.h"
#include "host/pipe_relay.h"
#include "host/pipe_server.h"

namespace vesk {

/// The most a host whose input has ended gives the pipe thread to hand its client an answer that
/// the extension sent before the end. The wait ends once the answer is written or its client has
/// gone; the pipe thread drops a client that takes none of it for `kClientStallLimit` (while it
/// writes, then again for the rest), so this bound cuts only a client still taking it slowly.
inline constexpr std::chrono::milliseconds kHeldAnswerWait{30'000};
static_assert(kHeldAnswerWait > 2 * kClientStallLimit);

/// What the process entry passes to run_host. The defaults are the real program's; tests swap
/// the streams and may shorten the wait for the extension's answer.
struct HostOptions {
  std::unique_ptr<NativeInput> input;    ///< null: standard input
  std::unique_ptr<NativeOutput> output;  ///< null: standard output
  std::chrono::milliseconds response_wait = kExtensionResponseWait;
  std::chrono::milliseconds client_stall_limit = kClientStallLimit;
};

/// Runs the host; 0 after a normal end, 1 after a start-up error, whose whole chain is written
/// to standard error first.
int host_main(HostOptions options = {});

/// Start-up, main loop and shutdown; the shutdown also removes what the pipe keeps on disk, and
/// waits first (at most `kHeldAnswerWait`) until the pipe thread has written an answer it was
/// given, or its client has gone. Fails in start-up (when the first message to the extension
/// cannot be written, after removing the session file again), or when the main loop throws
/// (after the shutdown). A request to end the process (a signal, a console event) ends it as the
/// end of input does, with exit code 0; a pipe that cannot be served ends it with exit code 1
/// after the reason has gone to the host log and to standard error. Neither leaves the session
/// file or the pipe's files behind.
Result<void> run_host(HostOptions options);

/// Reads and applies the extension's messages until end of input or a read error (reported on
/// standard error). Used by run_host.
void run_main_loop(NativeInput& input, HostShared& shared, LockedSession& session);

}  // namespace vesk
