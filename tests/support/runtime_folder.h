#pragma once
// A private folder for the POSIX stand-in's pipe sockets while a test runs.

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::testing {

/// A new empty folder directly in the system's temporary folder, with a name short enough that
/// the sockets of the host's pipes fit under it (a socket's address holds 107 bytes). While the
/// object lives it is this process's XDG_RUNTIME_DIR, so the pipes of the test and of the
/// programs it starts are its own; then the old value comes back and the folder goes with
/// everything in it. Windows keeps no pipe files, and there the folder stays unused.
class RuntimeFolder {
 public:
  RuntimeFolder();
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_;
};

}  // namespace vesk::testing
