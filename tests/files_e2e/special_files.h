#pragma once
// Special files and access modes for the end-to-end tests, where the platform has them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"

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

/// Who reads the pipe that `run_into_pipe` points the program's standard output at.
enum class PipeReader {
  kLateNonBlocking,  ///< the pipe is non-blocking on the program's side and read once it is full
  kGone,             ///< nobody: the reading end is closed before the program starts
};
/// Runs `program` in `cwd` with this process's environment and `env` on top, its standard output
/// a pipe read as `reader` says, and waits for its end. nullopt where the platform has no such
/// pipes (and where the program could not be run, with a test failure).
std::optional<Outcome> run_into_pipe(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd, const Env& env,
                                     PipeReader reader);

}  // namespace vesk::testing
