#pragma once
// Whether Firefox can start the host: the host executable beside the program, the
// native-messaging manifest that names it, and the registry entry that points Firefox at that
// manifest. The checks read only; setup writes what they look for.

#include <filesystem>
#include <optional>
#include <string>

#include "error/error.h"

namespace vesk {

/// One part of the registration: in place or not, the path it concerns, and a note that says
/// what is wrong (or how it was found).
struct RegistrationFact {
  bool ok = false;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> message;
  bool operator==(const RegistrationFact&) const = default;
};

struct NativeRegistrationStatus {
  /// The host executable's metadata can be read.
  RegistrationFact host;
  /// The manifest is UTF-8 JSON naming our host, allowing our extension and pointing at an
  /// existing file (not necessarily this host).
  RegistrationFact manifest;
  /// The registry key's default value names the manifest path (compared as paths).
  RegistrationFact registry;
};

/// The three facts for the program `exe_path` (the operating system's answer for the running
/// program). Every failure becomes a fact that is not ok; nothing is written.
NativeRegistrationStatus native_registration_status(
    const Result<std::filesystem::path>& exe_path);
/// `native_registration_status` of the running program.
NativeRegistrationStatus native_registration_status();

}  // namespace vesk
