#include "special_files.h"

namespace vesk::testing {

std::optional<std::string> special_files_unsupported() {
  return "Windows has no FIFOs or device links in a folder, and access to the data folder is the "
         "access list it inherits from the user's private local app data, not a mode";
}

bool make_fifo(const std::filesystem::path&) { return false; }

uint32_t permission_bits(const std::filesystem::path&) { return 07777; }

uint32_t set_creation_mask(uint32_t) { return 0; }

std::string null_device() { return "NUL"; }

std::optional<Outcome> run_into_pipe(const std::filesystem::path&, const std::vector<std::string>&,
                                     const std::filesystem::path&, const Env&, PipeReader) {
  return std::nullopt;
}

}  // namespace vesk::testing
