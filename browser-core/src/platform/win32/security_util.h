#pragma once
// Internal to the Win32 backend: SIDs as text, the user and default owner SIDs of a token, shared
// by current_user_sid, the pipe client's check of the server's user and the file owner test, and
// that test's decision.

#include <windows.h>

#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk::platform::detail {

/// The SID as ConvertSidToStringSidW writes it ("S-1-5-21-...").
Result<std::string> sid_text(PSID sid);

/// The token's user SID as ConvertSidToStringSidW writes it, with the texts of current_user_sid.
Result<std::string> token_user_sid(HANDLE token);

/// The SID that this process's token makes the owner of what it creates (TokenOwner): the user's
/// own, or BUILTIN\Administrators for an elevated token or the built-in Administrator's.
Result<std::string> current_default_owner_sid();

/// What the file owner test learns of a file or folder.
struct OwnerFacts {
  /// Its volume keeps security descriptors (FILE_PERSISTENT_ACLS); FAT and exFAT keep none.
  bool persistent_acls = true;
  /// A disk file: no folder, no reparse point, no device.
  bool regular_file = false;
  /// Its descriptor's owner; read only where the volume keeps descriptors.
  std::string owner_sid;
};

/// Whether the file counts as the process user's. On a volume that keeps descriptors: its owner
/// is the user or the token's default owner, as for everything the user's programs create. On one
/// that keeps none, which gives every file to every user: any regular file.
bool counts_as_users(const OwnerFacts& file, std::string_view user_sid,
                     std::string_view default_owner_sid);

}  // namespace vesk::platform::detail
