// The one check of the processor's features, and the tests' way to run the lower tiers.
#include "port/cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/scoped_tier.h"

namespace logsum {
namespace {

using port::Tier;

TEST(CpuTest, TierAgreesWithTheFlagsTheSystemLists) {
#if defined(__x86_64__) && defined(__linux__)
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  std::istringstream words(line.substr(line.find(':') + 1));
  bool ssse3 = false, avx2 = false;
  for (std::string w; words >> w;) {
    ssse3 |= w == "ssse3";
    avx2 |= w == "avx2";
  }
  Tier expected = !ssse3 ? Tier::kPlain : !avx2 ? Tier::kSse : Tier::kAvx2;
  EXPECT_EQ(testing::tier_name(port::cpu_tier()), testing::tier_name(expected));
#else
  EXPECT_EQ(port::cpu_tier(), Tier::kPlain);
#endif
}

TEST(CpuTest, KernelsRunTheProcessorsBestTierUnlessATestLowersIt) {
  EXPECT_EQ(port::active_tier(), port::cpu_tier());
  {
    testing::ScopedTier plain(Tier::kPlain);
    EXPECT_EQ(port::active_tier(), Tier::kPlain);
  }
  EXPECT_EQ(port::active_tier(), port::cpu_tier());
}

TEST(CpuTest, TestsCannotRaiseTheTierAboveTheProcessors) {
  testing::ScopedTier lowest(Tier::kPlain);
  for (Tier t : {Tier::kPlain, Tier::kSse, Tier::kAvx2}) {
    port::set_tier_for_testing(t);
    EXPECT_EQ(port::active_tier(), t <= port::cpu_tier() ? t : port::cpu_tier());
  }
}

}  // namespace
}  // namespace logsum
