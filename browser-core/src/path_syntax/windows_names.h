#pragma once
// File names that Windows does not keep as names of their own.

#include <string_view>

namespace vesk {

/// True when Windows would take `name`, used as one file or folder name, for something else:
/// a name ending in "." or " " (Windows drops those, so "Default." is "Default" and "..." the
/// parent folder), or a DOS device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case,
/// also followed by blanks or by an extension, as "nul.txt").
bool windows_aliases_file_name(std::string_view name);

}  // namespace vesk
