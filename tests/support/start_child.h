#pragma once
// Starting a child program from test code. Under load Wine now and then fails a process start
// with ERROR_INTERNAL_ERROR (1359); the test then tries again rather than fail on the emulator's
// account. Every other failure is returned at once.

#include "platform/platform.h"
#include "platform/process.h"

namespace vesk::testing {

inline Result<platform::Process> start_child(const platform::ProcessOptions& options) {
  constexpr uint32_t kInternalError = 1359;
  auto started = platform::start_process(options);
  for (int retry = 0; retry < 3 && !started && started.error().os_code() == kInternalError;
       ++retry) {
    platform::sleep_ms(200);
    started = platform::start_process(options);
  }
  return started;
}

}  // namespace vesk::testing
