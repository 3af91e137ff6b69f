#pragma once
// A registry of the test's own, and keys that a standard user may only read.

#include <memory>
#include <string_view>

#include "error/error.h"
#include "platform/registry.h"

namespace vesk::testing {

struct RegistrySandboxState;  // backend-specific
struct RegistrySandboxStateDeleter {
  void operator()(RegistrySandboxState* state) const;
};

/// While it lives, this process's two registry roots are a private, empty store of its own
/// (Win32: RegOverridePredefKey onto a scratch key; POSIX: VESK_BROWSER_REGISTRY_DIR on a
/// scratch folder), so test runs side by side never see each other's values. Destroying it
/// restores the real roots and deletes the scratch store.
class RegistrySandbox {
 public:
  static Result<RegistrySandbox> create();

 private:
  explicit RegistrySandbox(RegistrySandboxState* state) : state_(state) {}
  std::unique_ptr<RegistrySandboxState, RegistrySandboxStateDeleter> state_;
};

/// From now on every user may only read the existing key (and delete it), as a standard user
/// may only read HKCU\Software\Policies (Win32: a protected DACL; POSIX stand-in: its folder
/// loses its write bits).
Result<void> make_registry_key_read_only(platform::RegistryRoot root, std::string_view path);

}  // namespace vesk::testing
