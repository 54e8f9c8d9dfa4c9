// The processor features the program's vector code depends on, checked once. Every piece of
// processor-specific code lives in this folder; the rest of the program calls the kernels here
// and reads as if they were plain loops.
#pragma once

namespace logsum::port {

// The instruction sets the kernels are written for, each a superset of the one before.
// kPlain runs everywhere; kSse needs SSE2 and SSSE3; kAvx2 needs AVX2 as well.
enum class Tier { kPlain = 0, kSse = 1, kAvx2 = 2 };

// The best tier this processor supports.
Tier cpu_tier();

namespace detail {
// The tier the kernels use. Zero (kPlain) until the static initialiser of cpu.cc has run, so a
// kernel called that early is still correct.
extern Tier active;
}  // namespace detail

// The tier the kernels use now: cpu_tier() unless a test lowered it.
inline Tier active_tier() {
  return detail::active;
}

// Makes the kernels use `tier`, or cpu_tier() when that is lower: a test can run every tier the
// machine has, never one it lacks. Not for use while other threads run kernels.
void set_tier_for_testing(Tier tier);

}  // namespace logsum::port
