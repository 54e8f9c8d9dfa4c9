#include "port/cpu.h"

namespace logsum::port {

namespace {

Tier detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // this runs among the static initialisers, perhaps before the library's
  if (!__builtin_cpu_supports("ssse3")) return Tier::kPlain;
  if (!__builtin_cpu_supports("avx2")) return Tier::kSse;
  return Tier::kAvx2;
#else
  return Tier::kPlain;
#endif
}

const Tier kCpuTier = detect();

}  // namespace

Tier detail::active = kCpuTier;

Tier cpu_tier() {
  return kCpuTier;
}

void set_tier_for_testing(Tier tier) {
  detail::active = tier < kCpuTier ? tier : kCpuTier;
}

}  // namespace logsum::port
