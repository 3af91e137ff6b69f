// Requests to end the process, Win32: console control events, which the system delivers on a
// thread of its own to every process attached to the console.
#include <windows.h>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

const std::function<void()>* g_handler = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      (*g_handler)();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Result<void> on_end_request(std::function<void()> handler) {
  // Kept for the life of the process: the system may call the routine until it ends.
  g_handler = new std::function<void()>(std::move(handler));
  if (!SetConsoleCtrlHandler(on_console_event, TRUE)) return fail(last_os_error());
  return {};
}

}  // namespace vesk::platform
