/*
 * Records that a launch has connected by leaving an empty file named after its launch id under the
 * data directory. All three operations build the path through connected_launch_path. That function
 * rejects any id that is not UUID text, so an id taken from the environment or a record file
 * cannot reach another file.
 */
#include "session/connected_launch.h"

#include <string>

#include "encoding/uuid.h"
#include "platform/platform.h"
#include "session/data_dir.h"

namespace vesk {

Result<std::filesystem::path> connected_launch_path(std::string_view launch_id) {
  // The id comes from the environment or a record file, and becomes a file name.
  if (!is_uuid_text(launch_id)) return fail("invalid launch id `" + std::string(launch_id) + "`");
  auto dir = data_dir();
  if (!dir) return dir;
  return *dir / "connected-launches" / platform::path_from_utf8(std::string(launch_id));
}

Result<void> mark_launch_connected(std::string_view launch_id) {
  auto path = connected_launch_path(launch_id);
  if (!path) return std::unexpected(std::move(path.error()));
  // The parent folder is made on every mark, so the first mark works on a fresh data directory.
  if (auto made = platform::create_dirs(path->parent_path()); !made) return made;
  return platform::write_file(*path, "");
}

bool launch_has_connected(std::string_view launch_id) {
  auto path = connected_launch_path(launch_id);
  // A path error or a missing file both count as not connected.
  return path && platform::file_info(*path).has_value();
}

void forget_connected_launch(std::string_view launch_id) {
  // Removal errors are discarded, and an invalid id does nothing.
  if (auto path = connected_launch_path(launch_id)) (void)platform::remove_file(*path);
}

}  // namespace vesk
