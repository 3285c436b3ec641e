#include "pjl/PjlTestSupport.h"
