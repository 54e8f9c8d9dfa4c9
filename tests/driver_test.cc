#include "logsum/driver.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace logsum {
namespace {

using testing::run_on_log;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(DriverTest, EmptyLogCountsNothingAndEndsStandardErrorWithOneLineFeed) {
  State state;
  auto r = run_on_log("", {"-q", "-r"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, 0u);
  EXPECT_EQ(state.totals.Unprocessed, 0u);
}

}  // namespace
}  // namespace logsum
