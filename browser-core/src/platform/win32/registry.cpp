#include <windows.h>

#include "platform/backend_state_delete.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

struct RegistryKeyState {
  HKEY key = nullptr;
  ~RegistryKeyState() {
    if (key) RegCloseKey(key);
  }
};

namespace {

HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

Error status_error(LSTATUS status) { return os_error(static_cast<uint32_t>(status)); }

LSTATUS create_key(HKEY parent, const std::wstring& path, HKEY* out) {
  return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, out, nullptr);
}

}  // namespace

template struct StateDeleter<RegistryKeyState>;

Result<RegistryValue> RegistryKey::get_value(std::string_view name) const {
  if (!state_) return fail(os_error(ERROR_INVALID_HANDLE));
  const std::wstring wide_name = detail::to_wide(name);
  RegistryValue value;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(state_->key, wide_name.c_str(), nullptr, nullptr, nullptr, &size);
  // The value may grow between the two calls; ask again with the size it reports then.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    value.bytes.resize(size);
    DWORD type = 0;
    status = RegQueryValueExW(state_->key, wide_name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(value.bytes.data()), &size);
    if (status == ERROR_SUCCESS) {
      value.bytes.resize(size);
      value.type = type;
      return value;
    }
  }
  return fail(status_error(status));
}

Result<void> RegistryKey::set_value(std::string_view name, const RegistryValue& value) const {
  if (!state_) return fail(os_error(ERROR_INVALID_HANDLE));
  LSTATUS status =
      RegSetValueExW(state_->key, detail::to_wide(name).c_str(), 0, value.type,
                     reinterpret_cast<const BYTE*>(value.bytes.data()),
                     static_cast<DWORD>(value.bytes.size()));
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  return {};
}

Result<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  RegistryKeyStatePtr state(new RegistryKeyState);
  LSTATUS status = RegOpenKeyExW(root_key(root), detail::to_wide(path).c_str(), 0,
                                 KEY_READ | KEY_WOW64_64KEY, &state->key);
  if (status != ERROR_SUCCESS) {
    state->key = nullptr;
    return fail(status_error(status));
  }
  return RegistryKey(std::move(state));
}

Result<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path) {
  RegistryKeyStatePtr state(new RegistryKeyState);
  LSTATUS status = create_key(root_key(root), detail::to_wide(path), &state->key);
  if (status != ERROR_SUCCESS) {
    state->key = nullptr;
    return fail(status_error(status));
  }
  return RegistryKey(std::move(state));
}

Result<void> check_registry_key_writable(RegistryRoot root, std::string_view path) {
  std::wstring key = detail::to_wide(path);
  REGSAM access = KEY_SET_VALUE;
  for (;;) {
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(root_key(root), key.empty() ? nullptr : key.c_str(), 0,
                                   access | KEY_WOW64_64KEY, &opened);
    if (status == ERROR_SUCCESS) {
      RegCloseKey(opened);
      return {};
    }
    if (status != ERROR_FILE_NOT_FOUND || key.empty()) return fail(status_error(status));
    const size_t slash = key.rfind(L'\\');
    key.resize(slash == std::wstring::npos ? 0 : slash);
    access = KEY_CREATE_SUB_KEY;
  }
}

}  // namespace vesk::platform
