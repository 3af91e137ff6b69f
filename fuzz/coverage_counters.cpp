// Coverage for libFuzzer when the code is compiled by g++ (see run.sh): g++ only emits a call to
// the trace-pc hook at each basic block; run.sh renames that hook to this function, which counts
// the block in libFuzzer's extra counters.

#include <cstdint>

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t vesk_fuzz_counters[1 << 16];

void vesk_fuzz_trace_pc() {
  const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uint8_t& counter = vesk_fuzz_counters[(pc ^ (pc >> 16)) & 0xffff];
  if (counter != 255) ++counter;
}

// g++'s trace-cmp also reports floating-point comparisons, which libFuzzer does not take.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
