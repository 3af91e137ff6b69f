// The registry's sandbox on Windows: the two roots overridden onto a scratch key.

#include <windows.h>
#include <sddl.h>

#include <string>

#include "platform/platform.h"
#include "support/random_name.h"
#include "support/registry_sandbox.h"

namespace vesk::testing {

namespace {

// Registry paths reach the wide API through the platform's UTF-8 path conversion.
std::wstring wide(std::string_view utf8) { return platform::path_from_utf8(utf8).wstring(); }

Error status_error(LSTATUS status) { return platform::os_error(static_cast<uint32_t>(status)); }

// Makes or opens a key below the real HKEY_CURRENT_USER in its 64-bit view, with full access.
LSTATUS create_key(const std::wstring& path, HKEY* out) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, out, nullptr);
}

}  // namespace

// Records each step of create so the destructor undoes only what was done: the overrides first,
// then the handles, then the scratch tree.
struct RegistrySandboxState {
  std::wstring path;  // below the real HKEY_CURRENT_USER
  HKEY current_user = nullptr;
  HKEY local_machine = nullptr;
  bool overridden = false;
  ~RegistrySandboxState() {
    // A null key maps each root back to the real one.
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
  // A random name below a shared parent keeps concurrent runs apart.
  state->path = wide("Software\\vesk-browser-tests\\" + random_hex<8>());
  // Each root gets its own subkey, named after that root, below the scratch key.
  LSTATUS status = create_key(state->path + L"\\HKEY_CURRENT_USER", &state->current_user);
  if (status == ERROR_SUCCESS) {
    status = create_key(state->path + L"\\HKEY_LOCAL_MACHINE", &state->local_machine);
  }
  // Each step runs only when the one before succeeded, so status holds the first failure.
  if (status == ERROR_SUCCESS) status = RegOverridePredefKey(HKEY_CURRENT_USER, state->current_user);
  if (status == ERROR_SUCCESS) {
    // Set right after the first override succeeds, so the destructor restores HKEY_CURRENT_USER
    // even if the second override fails.
    state->overridden = true;
    status = RegOverridePredefKey(HKEY_LOCAL_MACHINE, state->local_machine);
  }
  // On failure the state is dropped here, and its destructor undoes whichever steps succeeded.
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  return RegistrySandbox(state.release());
}

Result<void> make_registry_key_read_only(platform::RegistryRoot root, std::string_view path) {
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(root == platform::RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                    wide(path).c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Read and delete for everyone, nothing inherited.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRSD;;;WD)", SDDL_REVISION_1,
                                                            &sd, nullptr)) {
    RegCloseKey(key);
    return fail(platform::last_os_error());
  }
  status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
  LocalFree(sd);
  // The descriptor and the key are released before status is checked, so neither leaks on failure.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail(status_error(status));
  return {};
}

}  // namespace vesk::testing
