#pragma once
// File operations beyond platform.h's basics: a file's final path, a move and a copy that never
// replace, a test that a file can be opened for reading, whether the user owns a file, and files
// and folders created for their owner alone (for files that hold secrets).

#include <filesystem>
#include <string_view>

#include "error/error.h"

namespace vesk::platform {

/// The final absolute path of an existing file or folder, every link and relative step resolved.
/// Windows: the extended-length form that GetFinalPathNameByHandleW reports for the open file
/// ("\\?\C:\Dir\File.json", "\\?\UNC\server\share\...", letter case as stored). The POSIX
/// stand-in: realpath's answer. A missing path is an error (kFileNotFound or kPathNotFound).
Result<std::filesystem::path> final_path(const std::filesystem::path& path);

/// Moves a file or folder to `to` unless something exists there, which fails with
/// kAlreadyExists; an entry appearing at `to` during the call is never replaced.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Copies the regular file `from` to a new file `to`. Something that exists at `to` is never
/// replaced (kAlreadyExists). Returns the number of bytes copied. When the copy fails after `to`
/// was created, the partial file is removed again. Windows: CopyFileExW, so the alternate data
/// streams (a download's Zone.Identifier) and attributes come along.
Result<uint64_t> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to);

/// Opens the file for reading and closes it again: fails with the open's error, as when another
/// program holds the file without letting others read it (Windows).
Result<void> check_readable(const std::filesystem::path& path);

/// Whether the user running this process owns the file or folder at `path`; a link is judged
/// itself, never followed. Windows: the owner SID of its security descriptor is the process
/// user's SID. POSIX: its uid is the effective uid.
Result<bool> owned_by_current_user(const std::filesystem::path& path);

/// Creates `path` and writes the bytes, the file readable and writable by its owner only (POSIX:
/// mode 0600; Windows: a protected DACL granting full access to the user, SYSTEM and
/// Administrators). Something that exists at `path`, a link included, is never
/// replaced or followed (kAlreadyExists). When the write fails the partial file is removed again.
Result<void> write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes);

/// Replaces the whole content of `path`: the bytes go to a new temporary file beside it (a name
/// no other writer picks), which is then moved over `path`. A killed or failed write therefore
/// leaves the old file whole, and the temporary file is removed again when a step fails. The new
/// file is its owner's only (as `write_new_owner_only_file` makes it) whatever the old one
/// allowed or whoever owned it; a link at `path` is replaced, never followed.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

/// create_dirs, except that each folder it creates is its owner's only (POSIX: mode 0700;
/// Windows: the same protected DACL, inherited by what is created inside). Folders that exist
/// already are left as they are.
Result<void> create_owner_only_dirs(const std::filesystem::path& path);

}  // namespace vesk::platform
