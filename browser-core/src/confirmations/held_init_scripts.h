#pragma once
// The init scripts of a page load held for approval: bound to the record when the line is held,
// and read for its replay only as they were bound.

#include <optional>
#include <string>
#include <vector>

#include "command_request/command_request.h"
#include "confirmations/pending_confirmation.h"
#include "error/error.h"

namespace vesk {

/// Holds the init scripts of the words' page load: each path (`init_script_paths`) is changed to
/// name the file that the system resolves it to now (links and ".." followed once), and that
/// file is kept with the digest of its text. None for a line without init scripts.
Result<std::optional<std::vector<HeldInitScript>>> hold_init_scripts(
    std::vector<std::string>& words);

/// The init scripts that the replay of the record's words sends, each read again at its path and
/// refused, before anything is sent, unless it is the one held: a record that holds no digest of
/// it (one written before digests were kept), a script removed or moved since (its path no longer
/// resolves to the held file), or one changed since.
Result<std::vector<InitScript>> replayed_init_scripts(const PendingConfirmation& record);

}  // namespace vesk
