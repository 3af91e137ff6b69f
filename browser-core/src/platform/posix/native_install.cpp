#include "platform/native_install.h"

#include "platform/platform.h"

namespace vesk::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem); }

std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view host_name) {
  auto home = get_env("HOME");
  if (!home || home->raw.empty()) return std::nullopt;
  return home->raw / ".mozilla" / "native-messaging-hosts" /
         (std::string(host_name) + ".json");
}

}  // namespace vesk::platform
