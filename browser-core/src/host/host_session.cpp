/*
 * Keeps the host's session record and its file on disk. SessionFile::write turns the record into
 * pretty JSON and publishes it atomically; it makes the session folders on its first call, and
 * again only when a publish reports a missing path. The remaining functions fill the record from
 * the environment, from this process, and from the data of the extension's events.
 */
#include "host/host_session.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "encoding/uuid.h"
#include "fileio/atomic_publish.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "json/json_value_node.h"

namespace vesk {

Result<void> SessionFile::write(const SessionInfo& session) {
  // The flag is set only after ensure_session_dirs succeeds, so a failed first attempt tries to
  // make the folders again on the next write.
  if (!dirs_made_) {
    if (auto r = ensure_session_dirs(); !r) return r;
    dirs_made_ = true;
  }
  auto path = session_file_path(session.sessionId);
  if (!path) return fail(std::move(path.error()));
  auto text = write_session_info_pretty(session, 2);
  if (!text) return fail(std::move(text.error()));
  auto published = publish_file_atomically(*path, *text);
  // A success, or any failure other than not-found, is returned as it is. Only not-found gets a
  // single retry, after the folders are made again.
  if (published || !platform::is_not_found(published.error())) return published;
  // The folders went away after they were made.
  if (auto r = ensure_session_dirs(); !r) return r;
  return publish_file_atomically(*path, *text);
}

std::optional<std::string> launch_id_from_env() {
  auto id = platform::get_env_text(kLaunchIdVariable);
  // A set variable that is not UUID text gives no launch id rather than an error.
  if (!id || !is_uuid_text(*id)) return std::nullopt;
  return id;
}

void record_host_process(SessionInfo& session) {
  session.hostPid = platform::current_process_id();
  // If this process cannot be opened, hostStart keeps whatever value it had.
  if (auto self = platform::open_process(*session.hostPid)) session.hostStart = self->start_stamp();
}

Result<ActivePageInfo> active_page_from_value(const nlohmann::json& value) {
  return parse_active_page(json_node_from_value(value));
}

void apply_event_data(SessionInfo& session, const nlohmann::json& data) {
  if (!data.is_object()) return;
  if (auto it = data.find("profileId"); it != data.end() && it->is_string()) {
    session.profileId = it->get<std::string>();
  }
  auto page = data.find("activePage");
  if (page == data.end()) return;
  // Starting from an error means that null, numbers and strings all clear the page below. A
  // missing "activePage" key returned earlier and left the page unchanged.
  Result<ActivePageInfo> read = fail("activePage is neither an object nor an array");
  if (page->is_object() || page->is_array()) read = active_page_from_value(*page);
  if (read) {
    session.activePage = std::move(*read);
  } else {
    session.activePage.reset();
  }
}

}  // namespace vesk
