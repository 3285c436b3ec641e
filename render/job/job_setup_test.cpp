#include "job_setup.h"

#include <gtest/gtest.h>
