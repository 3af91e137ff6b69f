// The host with a shorter wait for the extension's answer, so that tests can see the time-out
// answer without waiting 30 seconds. Test-only: the real program has no such setting.
// Usage: vesk-browser-host-short-wait MILLISECONDS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host_main.h"

int main(int argc, char** argv) {
  vesk::HostOptions options;
  if (argc > 1) options.response_wait = std::chrono::milliseconds(std::stoll(argv[1]));
  const int code = vesk::host_main(std::move(options));
  std::fflush(nullptr);
  std::_Exit(code);
}
