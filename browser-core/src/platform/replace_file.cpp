// Whole-file replacement through a temporary sibling, the same on both backends.

#include <utility>

#include "platform/platform.h"
#include "platform/scratch_name.h"

namespace vesk::platform {
namespace {

// Makes a new temporary file beside `target` with `make_new` and moves it over `target`. A
// random name that is taken is given up for another, so two writers never share one.
template <class MakeNew>
Result<void> replace_through_sibling(const std::filesystem::path& target, MakeNew make_new) {
  std::filesystem::path temp;
  for (int attempt = 1;; ++attempt) {
    temp = scratch_sibling_path(target);
    auto made = make_new(temp);
    if (made) break;
    if (made.error().os_code() != kAlreadyExists || attempt == 4) return made;
  }
  auto moved = rename_replace(temp, target);
  if (!moved) (void)remove_file(temp);
  return moved;
}

}  // namespace

std::filesystem::path scratch_sibling_path(const std::filesystem::path& target) {
  return target.parent_path() / ("." + detail::scratch_suffix() + ".tmp");
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_through_sibling(path, [bytes](const std::filesystem::path& temp) {
    return write_new_owner_only_file(temp, bytes);
  });
}

Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return replace_through_sibling(to, [&from](const std::filesystem::path& temp) -> Result<void> {
    auto copied = copy_file_new(from, temp);
    if (!copied) return fail(std::move(copied.error()));
    return {};
  });
}

}  // namespace vesk::platform
