// Runs the kernels of src/port at a chosen processor tier for one scope, so that a test can hold
// every tier the machine supports to the same expectations.
#pragma once

#include <string>
#include <vector>

#include "port/cpu.h"

namespace logsum::testing {

// The tiers this machine can run, plainest first.
inline std::vector<port::Tier> supported_tiers() {
  std::vector<port::Tier> tiers;
  for (port::Tier t : {port::Tier::kPlain, port::Tier::kSse, port::Tier::kAvx2}) {
    if (t <= port::cpu_tier()) tiers.push_back(t);
  }
  return tiers;
}

inline std::string tier_name(port::Tier tier) {
  switch (tier) {
    case port::Tier::kPlain:
      return "plain";
    case port::Tier::kSse:
      return "sse";
    case port::Tier::kAvx2:
      return "avx2";
  }
  return "?";
}

// Sets the tier (lowered to what the machine has) and puts the previous one back on leaving.
// Only while no other thread runs the kernels.
class ScopedTier {
 public:
  explicit ScopedTier(port::Tier tier) : saved_(port::active_tier()) {
    port::set_tier_for_testing(tier);
  }
  ~ScopedTier() { port::set_tier_for_testing(saved_); }
  ScopedTier(const ScopedTier&) = delete;
  ScopedTier& operator=(const ScopedTier&) = delete;

 private:
  port::Tier saved_;
};

}  // namespace logsum::testing
