#include "xl_reader.h"
#include <gtest/gtest.h>
