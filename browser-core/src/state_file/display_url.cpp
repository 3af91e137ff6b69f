/*
 * Shortens a URL for display by cutting it at its first "?" or "#", so its query and fragment are
 * dropped.
 */
#include "state_file/display_url.h"

namespace vesk {

std::string display_url(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace vesk
