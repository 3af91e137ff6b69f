/*
 * Wraps the Windows registry: opening and creating keys, reading and writing typed values as raw
 * bytes, probing write access, locking a key down to read-only, and a sandbox that redirects this
 * process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. Every open and create here asks for the
 * 64-bit view through KEY_WOW64_64KEY. An opened key lives in a heap RegistryKeyState whose
 * destructor closes it. The sandbox's state likewise undoes its redirection and deletes its
 * scratch tree when it is destroyed.
 */
#include <windows.h>
#include <sddl.h>

#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/scratch_name.h"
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

// Opens the key at `path` below `parent` with full access, creating it and any missing keys on the
// way, and the created keys persist across reboots.
LSTATUS create_key(HKEY parent, const std::wstring& path, HKEY* out) {
  return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, out, nullptr);
}

}  // namespace

void RegistryKeyStateDeleter::operator()(RegistryKeyState* state) const { delete state; }

Result<RegistryValue> RegistryKey::get_value(std::string_view name) const {
  if (!state_) return fail(os_error(ERROR_INVALID_HANDLE));
  const std::wstring wide_name = detail::to_wide(name);
  RegistryValue value;
  DWORD size = 0;
  // The first call passes no buffer and only asks for the size. A missing value or any other
  // failure skips the loop and is returned as an error.
  LSTATUS status = RegQueryValueExW(state_->key, wide_name.c_str(), nullptr, nullptr, nullptr, &size);
  // The value may grow between the two calls; ask again with the size it reports then.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    // On ERROR_MORE_DATA the failed call has put the current size in `size`, so the next pass
    // resizes to it and retries.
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
    // Clears whatever the failed call left in the handle, so the state's destructor closes
    // nothing.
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

// Walks up from `path` to its nearest existing ancestor: the key itself must allow setting values,
// and an ancestor must allow creating subkeys. For Software\A\B with B missing, it tries
// Software\A with KEY_CREATE_SUB_KEY, then Software, then the root itself. Any error other than
// not-found, or not-found at the root, is returned.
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

Result<void> make_registry_key_read_only(RegistryRoot root, std::string_view path) {
  HKEY key = nullptr;
  // Only WRITE_DAC is requested, which is what RegSetKeySecurity needs to replace the DACL.
  LSTATUS status = RegOpenKeyExW(root_key(root), detail::to_wide(path).c_str(), 0,
                                 WRITE_DAC | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Read and delete for everyone, nothing inherited.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRSD;;;WD)", SDDL_REVISION_1,
                                                            &sd, nullptr)) {
    RegCloseKey(key);
    return fail(last_os_error());
  }
  status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
  // The descriptor was allocated by the conversion, and it is freed here before the status is
  // checked so that no path keeps it.
  LocalFree(sd);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  return {};
}

// Redirects the process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE to two scratch keys below
// `path` under the real HKEY_CURRENT_USER.
struct RegistrySandboxState {
  std::wstring path;  // below the real HKEY_CURRENT_USER
  HKEY current_user = nullptr;
  HKEY local_machine = nullptr;
  bool overridden = false;
  ~RegistrySandboxState() {
    // The overrides are undone first, so that RegDeleteTreeW below resolves HKEY_CURRENT_USER to
    // the real key and not to a scratch key inside the tree being deleted.
    if (overridden) {
      RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
      RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    }
    if (current_user) RegCloseKey(current_user);
    if (local_machine) RegCloseKey(local_machine);
    if (!path.empty()) {
      // The shared parent stays: deleting it could race another test program creating its own
      // sandbox below it.
      RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
  }
};

void RegistrySandboxStateDeleter::operator()(RegistrySandboxState* state) const { delete state; }

Result<RegistrySandbox> RegistrySandbox::create() {
  auto state = std::make_unique<RegistrySandboxState>();
  state->path = detail::to_wide("Software\\vesk-browser-tests\\" + detail::scratch_suffix());
  LSTATUS status = create_key(HKEY_CURRENT_USER, state->path + L"\\HKEY_CURRENT_USER",
                              &state->current_user);
  if (status == ERROR_SUCCESS) {
    status = create_key(HKEY_CURRENT_USER, state->path + L"\\HKEY_LOCAL_MACHINE",
                        &state->local_machine);
  }
  if (status == ERROR_SUCCESS) status = RegOverridePredefKey(HKEY_CURRENT_USER, state->current_user);
  if (status == ERROR_SUCCESS) {
    // Set as soon as the first override succeeds, so that if the second fails, the destructor
    // still restores the roots when `state` is dropped on return.
    state->overridden = true;
    status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, state->local_machine);
  }
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  return RegistrySandbox(state.release());
}

}  // namespace vesk::platform
