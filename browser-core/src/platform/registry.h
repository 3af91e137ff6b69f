#pragma once
// The registry: keys under the current user's or the machine's root, opened for reading or
// created with full access, and their values as a type number and the raw bytes.
// Win32: RegOpenKeyExW / RegCreateKeyExW in the 64-bit view, RegQueryValueExW, RegSetValueExW.
// POSIX stand-in: a folder per key under $VESK_BROWSER_REGISTRY_DIR (default
// $HOME/.vesk-browser-registry), the root's name ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE") as
// the first folder; a key's values live in its "values.json" as
// {"<value name>": {"type": "REG_SZ" (or the type's number), "hex": "<raw bytes>"}}, the empty
// name being the default value. Key and value names compare ASCII-case-insensitively.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.h"

namespace vesk::platform {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

/// Value types, by their Windows numbers.
enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegistryValue {
  uint32_t type = kRegNone;
  std::string bytes;  ///< the data as stored (a REG_SZ is UTF-16LE with its terminating NUL)
  bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyState;  // backend-specific
struct RegistryKeyStateDeleter {
  void operator()(RegistryKeyState* state) const;
};
using RegistryKeyStatePtr = std::unique_ptr<RegistryKeyState, RegistryKeyStateDeleter>;

/// An open key; closed when destroyed.
class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(RegistryKeyStatePtr state) : state_(std::move(state)) {}

  /// The value called `name` ("" is the key's default value). A missing value fails with
  /// kFileNotFound.
  Result<RegistryValue> get_value(std::string_view name) const;
  /// Creates or replaces the value; a key opened only for reading fails with kAccessDenied.
  Result<void> set_value(std::string_view name, const RegistryValue& value) const;

 private:
  RegistryKeyStatePtr state_;
};

/// Opens an existing key for reading (KEY_READ); `path` is backslash-separated below the root.
/// A missing key fails with kFileNotFound. Errors are the bare OS error.
Result<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path);
/// Opens the key with full access (KEY_ALL_ACCESS), creating it and its missing parents as
/// non-volatile keys with default security. Errors are the bare OS error.
Result<RegistryKey> create_registry_key(RegistryRoot root, std::string_view path);

/// Whether `create_registry_key` (and setting values on what it opens) could succeed for this
/// user, found without writing anything: the key opened for setting values or, when it does not
/// exist, its nearest existing ancestor opened for making sub-keys. The error is that open's
/// (kAccessDenied for a key this user may only read). On the POSIX stand-in a key whose folder
/// lacks the owner's write bit is read-only (whoever runs, root too).
Result<void> check_registry_key_writable(RegistryRoot root, std::string_view path);

/// For tests: from now on every user may only read the existing key (and delete it), as a
/// standard user may only read HKCU\Software\Policies (Win32: a protected DACL; POSIX
/// stand-in: its folder loses its write bits).
Result<void> make_registry_key_read_only(RegistryRoot root, std::string_view path);

struct RegistrySandboxState;  // backend-specific
struct RegistrySandboxStateDeleter {
  void operator()(RegistrySandboxState* state) const;
};

/// For tests: while it lives, this process's two registry roots are a private, empty store of
/// its own (Win32: RegOverridePredefKey onto a scratch key; POSIX: VESK_BROWSER_REGISTRY_DIR on
/// a scratch folder), so test runs side by side never see each other's values. Destroying it
/// restores the real roots and deletes the scratch store.
class RegistrySandbox {
 public:
  static Result<RegistrySandbox> create();

 private:
  explicit RegistrySandbox(RegistrySandboxState* state) : state_(state) {}
  std::unique_ptr<RegistrySandboxState, RegistrySandboxStateDeleter> state_;
};

}  // namespace vesk::platform
