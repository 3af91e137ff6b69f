#include "d/d.h"
