#include <gtest/gtest.h>
TEST(DdmIfPlaceholder, Builds) {}
