#include <gtest/gtest.h>

#include "store/text.h"

namespace quell {
namespace {

TEST(Text, TrimOnlyBlanks) {
  EXPECT_EQ(TrimLeft("  \tab "), "\tab ");
  EXPECT_EQ(TrimRight(" ab\t  "), " ab\t");
  EXPECT_EQ(TrimLeft("    "), "");
  EXPECT_EQ(TrimRight(std::string("a\0 ", 3)), std::string("a\0", 2));
}

}  // namespace
}  // namespace quell
