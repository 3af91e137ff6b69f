#include "session/pipe_name.h"

#include <utility>

#include "platform/platform.h"

namespace vesk {

std::string pipe_name_for_sid(std::string_view sid, std::string_view session_id) {
  std::string name = "\\\\.\\pipe\\vesk-browser-";
  name += platform::sha256_hex(sid).substr(0, 12);
  name += '-';
  name += session_id;
  return name;
}

Result<std::string> pipe_name_for_session(std::string_view session_id) {
  auto sid = platform::current_user_sid();
  if (!sid) return fail(std::move(sid.error()));
  return pipe_name_for_sid(*sid, session_id);
}

}  // namespace vesk
