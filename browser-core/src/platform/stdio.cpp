/*
 * Reads all of standard input by handing read_stdin to read_to_end.
 */
#include "platform/platform.h"
#include "platform/read_to_end.h"

namespace vesk::platform {

Result<std::string> read_stdin_all() { return detail::read_to_end(read_stdin); }

}  // namespace vesk::platform
