#pragma once
// The first words the program recognises on its command line, for the top level's refusal of an
// unknown command and for the batch sub-commands, which must be read as the top level reads them.

#include <string_view>

namespace vesk {

/// True for the words of the commands that are sent to the browser (exact, case-sensitive).
bool is_browser_command_word(std::string_view word);

/// True for every first word the program recognises: the browser commands, the commands it runs
/// itself, and the documented ones it refuses as unavailable.
bool is_command_word(std::string_view word);

}  // namespace vesk
