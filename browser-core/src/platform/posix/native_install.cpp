/*
 * Gives the POSIX answers for a native install. Program names get no extension, and Windows script
 * names lose .cmd or .bat. Firefox is sought as "firefox" and "firefox-esr", both on PATH and in
 * /usr/lib folders whose names start with "firefox". The manifest copy goes under
 * $HOME/.mozilla/native-messaging-hosts. No function keeps any state.
 */
#include "platform/native_install.h"

#include "platform/platform.h"
#include "text/ascii.h"

namespace vesk::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem); }

// The last extension is compared without regard to case. "setup.CMD" becomes "setup", while
// "run.sh" stays as it is.
std::string native_script_name(std::string_view windows_name) {
  std::string name(windows_name);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = ascii_lower(std::string_view(name).substr(dot));
    if (ext == ".cmd" || ext == ".bat") name.erase(dot);
  }
  return name;
}

std::vector<std::string> firefox_names_on_path() { return {"firefox", "firefox-esr"}; }

// A folder such as /usr/lib/firefox-esr adds both /usr/lib/firefox-esr/firefox and
// /usr/lib/firefox-esr/firefox-esr. An unreadable /usr/lib gives an empty list.
std::vector<std::filesystem::path> firefox_install_paths() {
  std::vector<std::filesystem::path> paths;
  auto lib = list_dir("/usr/lib");
  if (!lib) return paths;
  // The listing's order ignores case; these folder names are lower case anyway.
  for (const DirEntry& entry : lib->entries) {
    if (!entry.name_utf8 || !entry.name_utf8->starts_with("firefox")) continue;
    for (const std::string& name : firefox_names_on_path()) paths.push_back(entry.path / name);
  }
  return paths;
}

bool firefox_exits_before_browser() { return false; }

std::string_view firefox_option_prefixes() { return "-"; }

// There is no path when HOME is unset or empty.
std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view host_name) {
  auto home = get_env("HOME");
  if (!home || home->raw.empty()) return std::nullopt;
  return home->raw / ".mozilla" / "native-messaging-hosts" /
         (std::string(host_name) + ".json");
}

}  // namespace vesk::platform
