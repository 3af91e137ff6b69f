#include "command_words/command_words.h"

#include <algorithm>
#include <array>

namespace vesk {
namespace {

// clang-format off
// Grouped by length, as the words are easiest to check that way.
constexpr std::array<std::string_view, 53> kBrowserCommands = {
    "is",
    "key", "get", "tab", "set",
    "open", "goto", "find", "fill", "type", "drag", "wait", "eval", "tabs", "back", "auth",
    "quit", "exit",
    "click", "press", "keyup", "hover", "focus", "mouse", "check", "frame", "batch", "skill",
    "close",
    "status", "select", "scroll", "reload", "window", "dialog", "upload", "skills",
    "keydown", "uncheck", "forward", "cookies", "storage", "session",
    "navigate", "snapshot", "dblclick", "keyboard", "download",
    "clipboard",
    "screenshot",
    "addinitscript",
    "scrollintoview",
    "removeinitscript"};

// The commands the program runs itself, and the documented ones it refuses as unavailable.
constexpr std::array<std::string_view, 30> kOtherCommands = {
    "tap", "pdf",
    "deny", "diff",
    "state", "setup", "react", "swipe", "trace",
    "launch", "doctor", "device", "errors", "record", "stream", "vitals",
    "confirm", "install", "connect", "console", "network", "upgrade",
    "sessions", "profiles", "profiler",
    "dashboard", "highlight", "pushstate",
    "install-status",
    "help"};
// clang-format on

}  // namespace

bool is_browser_command_word(std::string_view word) {
  return std::ranges::find(kBrowserCommands, word) != kBrowserCommands.end();
}

bool is_command_word(std::string_view word) {
  return is_browser_command_word(word) ||
         std::ranges::find(kOtherCommands, word) != kOtherCommands.end();
}

}  // namespace vesk
