#pragma once
// Which path syntax the running platform uses, so that code above this layer can apply the
// platform's rules (kept as plain functions that take the syntax) without knowing the backend.

namespace vesk::platform {

enum class PathSyntax {
  kWindows,  ///< "\" and "/" separate; drive, UNC, device and verbatim prefixes; ";" lists
  kPosix,    ///< "/" separates; ":" lists
};

/// The syntax of the platform this program runs on.
PathSyntax native_path_syntax();

/// Whether names that differ only in letter case name the same file (Windows) or two files.
bool file_names_ignore_case();

}  // namespace vesk::platform
