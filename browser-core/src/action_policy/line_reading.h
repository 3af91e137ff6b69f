#pragma once
// What a policy needs of every line it judges: that every reader of the line places its words
// alike, so that the category and the URLs judged are the ones the browser acts on.

#include <span>
#include <string>

#include "error/error.h"

namespace vesk {

/// While a policy is active every line must read alike to every reader. Each of the
/// `command_lines` is refused when an option that the command table does not give its command
/// stands before a word that its classification reads (`classified_words`: the sub-command word,
/// `find`'s locator or action word, the second sub-command word of `storage`), since another
/// reader may give that option a value and read another word there; or when such a word is one
/// of the words it is compared with in another letter case, which the browser may take for that
/// word. Then `check_batch_reads_alike`.
Result<void> check_lines_read_alike(std::span<const std::string> words);

}  // namespace vesk
