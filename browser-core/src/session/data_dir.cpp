/*
 * Derives every per-user path from LOCALAPPDATA, read again on each call, so an unset variable
 * fails every path builder with the same message. Session ids are checked before they become file
 * names. ensure_session_dirs is the only function here that creates folders.
 */
#include "session/data_dir.h"

#include <string>

#include "platform/platform.h"

namespace vesk {
namespace {

constexpr char kNoLocalAppData[] = "LOCALAPPDATA is not set; Windows local app data is required";

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto value = platform::get_env("LOCALAPPDATA");
  if (!value) return fail(kNoLocalAppData);
  // An empty variable is not unset and gives the relative path "vesk-browser". A trailing
  // separator is not doubled.
  return value->raw / "vesk-browser";
}

Result<std::filesystem::path> sessions_dir() {
  auto dir = data_dir();
  if (!dir) return dir;
  return *dir / "sessions";
}

bool is_plain_file_name(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The view is built with length 4 so that the NUL is part of the set; a plain literal would end
  // before it. Names such as "a.b" and "..." pass.
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<std::filesystem::path> session_file_path(std::string_view session_id) {
  // The id becomes a file name; anything that could name another folder or stream is refused.
  if (!is_plain_file_name(session_id)) {
    return fail("invalid session id `" + std::string(session_id) +
                "`: a session id must be a plain file name");
  }
  auto dir = sessions_dir();
  if (!dir) return dir;
  return *dir / platform::path_from_utf8(std::string(session_id) + ".json");
}

Result<std::filesystem::path> native_messaging_manifest_path(std::string_view host_name) {
  auto dir = data_dir();
  if (!dir) return dir;
  // host_name is used as given, with no plain-file-name check.
  return *dir / "native-messaging" / platform::path_from_utf8(std::string(host_name) + ".json");
}

Result<void> ensure_session_dirs() {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The sessions folder is created first; if that fails, native-messaging is not attempted.
  if (auto r = platform::create_dirs(*dir / "sessions"); !r) {
    return std::unexpected(std::move(r.error()).context("failed to create sessions directory"));
  }
  if (auto r = platform::create_dirs(*dir / "native-messaging"); !r) {
    return std::unexpected(
        std::move(r.error()).context("failed to create native-messaging directory"));
  }
  return {};
}

uint64_t now_ms() { return platform::wall_clock_ms(); }

}  // namespace vesk
