#pragma once
// Special files and access modes for the end-to-end tests, where the platform has them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk::testing {

/// Why this platform's tests cannot make FIFOs and device links or read access modes; nullopt
/// where they can.
std::optional<std::string> special_files_unsupported();

/// Makes a FIFO at `path`; false when that fails.
bool make_fifo(const std::filesystem::path& path);

/// The permission bits of `path` (0777 at most), not following a link.
uint32_t permission_bits(const std::filesystem::path& path);

/// Sets the file-creation mask of this process and the programs it starts; returns the old one.
uint32_t set_creation_mask(uint32_t mask);

/// A device that opens like a file: "/dev/null", "NUL".
std::string null_device();

}  // namespace vesk::testing
