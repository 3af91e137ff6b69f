#pragma once
// Internal to the Win32 backend: file writes and folder creation with a security descriptor for
// what they create, shared by the plain and the owner-only forms.

#include <windows.h>

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "platform/win32/wide.h"

namespace vesk::platform::detail {

/// The sharing of a read that lets others read, write, rename and delete the file meanwhile.
inline constexpr DWORD kReadShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// CreateFileW that never goes through a symbolic link or junction at the path's last
/// component: such a link is refused (kCantResolveName), as the POSIX stand-in's O_NOFOLLOW
/// does; other reparse points (dedup, cloud files) are opened through their filter as usual.
Result<OwnedHandle> open_not_following(const std::filesystem::path& path, DWORD access,
                                       DWORD share, DWORD disposition,
                                       SECURITY_ATTRIBUTES* security);

/// Opens `path` for reading, sharing it as kReadShare. Without `follow_links` a reparse point
/// that names another file (a symbolic link or a junction) is refused; other reparse points
/// (dedup, cloud files) are opened through their filter as usual.
Result<OwnedHandle> open_for_read(const std::filesystem::path& path, bool follow_links);

/// write_file, a file it creates getting `security` (nullptr: the inherited default); an existing
/// file keeps its own.
Result<void> write_file_secured(const std::filesystem::path& path, std::string_view bytes,
                                SECURITY_ATTRIBUTES* security);
/// Writes a file that this call creates, with `security`: something at `path` already is
/// kAlreadyExists, and a file left incomplete by a failed write is deleted again.
Result<void> write_new_file_secured(const std::filesystem::path& path, std::string_view bytes,
                                    SECURITY_ATTRIBUTES* security);
/// create_dirs, each folder it creates getting `security` (nullptr: the inherited default).
Result<void> create_dirs_secured(const std::filesystem::path& path, SECURITY_ATTRIBUTES* security);

}  // namespace vesk::platform::detail
