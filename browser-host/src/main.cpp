// vesk-browser-host: the native-messaging host that Firefox starts for the extension.

#include <cstdio>
#include <cstdlib>

#include "host/host_main.h"

int main() {
  const int code = vesk::host_main();
  // The pipe thread may still be blocked waiting for a client; end the process without running
  // static destructors underneath it.
  std::fflush(nullptr);
  std::_Exit(code);
}
