#include "platform/native_path_syntax.h"

namespace vesk::platform {

PathSyntax native_path_syntax() { return PathSyntax::kWindows; }

}  // namespace vesk::platform
