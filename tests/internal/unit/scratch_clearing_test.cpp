// The register half of the clearing at the exported boundary, on its own: called with
// a value in every argument register and a filler in every other, ScrubStackAndReturn
// gives back its result in the result register and leaves every scratch register of
// the calling convention zero. The shipped library's register test sees only what the
// compiler's code happens to leave; this sees every register the clearing promises.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/stack_scrub.h"
#include "register_probe.h"

namespace hush {
namespace {

// ThreadSanitizer's call at the exit of every function, the out-of-line copy of the
// clearing taken here included, runs after the clearing and leaves its own values in the
// scratch registers; a sanitized library is never the one a game ships.
#if defined(__SANITIZE_THREAD__)
#define HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED() \
  GTEST_SKIP() << "ThreadSanitizer instruments every function's exit, after the clearing"
#else
#define HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED() static_cast<void>(0)
#endif

constexpr std::uint64_t kFiller = 0x6b1d9e4c3a5f7082ULL;
constexpr std::uint64_t kValue = 0x3c2d1e0f4b5a6978ULL;

// The scratch registers, general and vector, of this platform's calling convention.
#if defined(__aarch64__)
const char* const kScratchGeneral[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",
                                       "x9",  "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17"};
bool IsScratchVector(int v) { return v <= 7 || v >= 16; }
#elif defined(_WIN32)
const char* const kScratchGeneral[] = {"rax", "rcx", "rdx", "r8", "r9", "r10", "r11"};
bool IsScratchVector(int v) { return v <= 5; }
#else
const char* const kScratchGeneral[] = {"rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"};
bool IsScratchVector(int) { return true; }
#endif

// Every scratch register, but the result's lane, that is not zero after the call.
std::string NonZeroScratch(const test::RegisterFile& after, bool floatingResult) {
  std::string found;
  for (int r = 0; r < test::kGeneralRegisterCount; ++r) {
    if (!floatingResult && r == test::kRaxAt) continue;
    for (const char* name : kScratchGeneral) {
      if (std::strcmp(name, test::kGeneralRegisterNames[r]) == 0 && after.general[r] != 0) found += std::string(name) + " ";
    }
  }
  for (int v = 0; v < test::kVectorRegisterCount; ++v) {
    if (!IsScratchVector(v)) continue;
    for (int half = 0; half < 2; ++half) {
      // A floating result travels in the low lane of the first vector register; what
      // lies above it there is the result's register too.
      if (floatingResult && v == 0) continue;
      if (after.xmm[v][half] != 0) found += test::VectorLaneName(v, half) + " ";
    }
  }
  return found;
}

// The call of `function`(value) with the value in the first integer and the first
// vector argument register alike, and the filler everywhere else.
test::RegisterFile Probe(const void* function, std::uint64_t value) {
  const test::ProbedCall call{function, {value, kFiller}, {value, kFiller}, kFiller};
  test::RegisterFile after{};
  hush_probe_call(&call, &after);
  return after;
}

TEST(ScratchClearing, LeavesEveryScratchRegisterZeroButTheIntegerResult) {
  HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED();
  const auto* function = reinterpret_cast<const void*>(&platform::ScrubStackAndReturn<std::int64_t>);
  const test::RegisterFile after = Probe(function, kValue);
  EXPECT_EQ(after.general[test::kRaxAt], kValue) << "the result comes back";
  EXPECT_EQ(NonZeroScratch(after, false), "");
}

TEST(ScratchClearing, LeavesEveryScratchRegisterZeroButAByteResult) {
  HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED();
  const auto* function = reinterpret_cast<const void*>(&platform::ScrubStackAndReturn<std::uint8_t>);
  const test::RegisterFile after = Probe(function, kValue);
  EXPECT_EQ(after.general[test::kRaxAt] & 0xff, kValue & 0xff) << "the result comes back";
  EXPECT_EQ(NonZeroScratch(after, false), "");
}

TEST(ScratchClearing, LeavesEveryScratchRegisterZeroButTheDoubleResult) {
  HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED();
  const auto* function = reinterpret_cast<const void*>(&platform::ScrubStackAndReturn<double>);
  const test::RegisterFile after = Probe(function, kValue);
  EXPECT_EQ(after.xmm[0][0], kValue) << "the result comes back";
  EXPECT_EQ(NonZeroScratch(after, true), "");
}

TEST(ScratchClearing, LeavesEveryScratchRegisterZeroButTheFloatResult) {
  HUSH_SKIP_WHERE_THE_EXIT_IS_INSTRUMENTED();
  const auto* function = reinterpret_cast<const void*>(&platform::ScrubStackAndReturn<float>);
  const test::RegisterFile after = Probe(function, kValue);
  EXPECT_EQ(after.xmm[0][0] & 0xffffffffULL, kValue & 0xffffffffULL) << "the result comes back";
  EXPECT_EQ(NonZeroScratch(after, true), "");
}

}  // namespace
}  // namespace hush
