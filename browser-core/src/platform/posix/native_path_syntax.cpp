/*
 * Reports POSIX as the platform's native path syntax.
 */
#include "platform/native_path_syntax.h"

namespace vesk::platform {

PathSyntax native_path_syntax() { return PathSyntax::kPosix; }

}  // namespace vesk::platform
