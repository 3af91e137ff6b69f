#include "e/e.h"
