#include "a/a.h"
#include "b/b.h"
#  include "d/d.h"
#include "support/x.h"
#include <e/e.h>
