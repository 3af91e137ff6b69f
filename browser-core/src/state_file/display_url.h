#pragma once
// How a page's URL is shown in outputs and launches: without its query and fragment.

#include <string>
#include <string_view>

namespace vesk {

/// The part of `url` before its first "?" or "#".
std::string display_url(std::string_view url);

}  // namespace vesk
