// The host with a shorter wait for the extension's answer (and, optionally, for a client that
// makes no progress), so that tests can see the time-outs without waiting 30 and 10 seconds.
// Test-only: the real program has no such setting.
// Usage: vesk-browser-host-short-wait MILLISECONDS [CLIENT-STALL-MILLISECONDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_main.h"

int main(int argc, char** argv) {
  vesk::HostOptions options;
  if (argc > 1) options.response_wait = std::chrono::milliseconds(std::stoll(argv[1]));
  if (argc > 2) options.client_stall_limit = std::chrono::milliseconds(std::stoll(argv[2]));
  const int code = vesk::host_main(std::move(options));
  std::fflush(nullptr);
  std::_Exit(code);
}
