/*
 * Gives the Windows answers for how programs and scripts are named and where the browser may be
 * installed: program names get ".exe", script names pass through unchanged, and no manifest copy
 * path is offered.
 */
#include "platform/native_install.h"

#include "platform/platform.h"

namespace vesk::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

std::string native_script_name(std::string_view windows_name) {
  return std::string(windows_name);
}

std::vector<std::string> firefox_names_on_path() { return {"firefox.exe"}; }

std::vector<std::filesystem::path> firefox_install_paths() {
  std::vector<std::filesystem::path> paths = {
      L"C:\\Program Files\\Mozilla Firefox\\firefox.exe",
      L"C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe",
  };
  // The per-user location is added only when get_env_text yields a value; otherwise just the two
  // fixed paths are returned.
  if (auto local = get_env_text("LOCALAPPDATA")) {
    paths.push_back(path_from_utf8(*local) / L"Mozilla Firefox" / L"firefox.exe");
  }
  return paths;
}

bool firefox_exits_before_browser() { return true; }

// Either '-' or '/' may start an option.
std::string_view firefox_option_prefixes() { return "-/"; }

std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view) {
  return std::nullopt;
}

}  // namespace vesk::platform
