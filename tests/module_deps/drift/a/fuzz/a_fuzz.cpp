#include "b/b.h"
#include "e/e.h"
