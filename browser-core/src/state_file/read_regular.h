#pragma once
// Reading files that may come from anywhere (state files, inspection receipts).

#include <filesystem>
#include <string>

#include "error/error.h"

namespace vesk {

/// The whole file; a FIFO, device or other non-regular file is refused without being opened,
/// so that a read never waits on a writer that does not come.
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace vesk
