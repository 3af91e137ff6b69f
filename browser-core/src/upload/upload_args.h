#pragma once
// The arguments of `upload <target> <file>...`.

#include <string>
#include <vector>

namespace vesk {

struct UploadArgs {
  std::string target;              ///< element reference or selector
  std::vector<std::string> files;  ///< at least one
  bool operator==(const UploadArgs&) const = default;
};

}  // namespace vesk
