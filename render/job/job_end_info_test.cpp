#include "job_end_info.h"

#include <gtest/gtest.h>
