/*
 * Tells callers that paths use Windows syntax and that names ignore case.
 */
#include "platform/native_path_syntax.h"

namespace vesk::platform {

PathSyntax native_path_syntax() { return PathSyntax::kWindows; }

bool file_names_ignore_case() { return true; }

}  // namespace vesk::platform
