// Long random sequences of all fifteen calls, every result checked against the
// reference model. The seed is printed; HUSH_MODEL_SEED=<seed> replays the same
// choices of function, handle and value. The handle numbers themselves come from the
// library's keys, new with every run, so a replay drifts once a choice hinges on one
// (a handle below 2^31 survives being cut to 32 bits). HUSH_MODEL_CALLS overrides the
// number of calls; a failure prints the calls that led to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "hush.h"
#include "reference_model.h"
#include "retired_handles.h"

namespace hush::test {
namespace {

// About 0.3 s natively and under Wine.
constexpr std::uint64_t kDefaultCalls = 1000000;

// A number from the environment (decimal, or hexadecimal with 0x), or `fallback`.
std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback, bool* given = nullptr) {
  const char* text = std::getenv(name);
  if (given != nullptr) *given = text != nullptr && *text != '\0';
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

// Chooses calls with every kind of handle, kind and bit pattern, weighted towards live
// variables so that most calls do real work.
class CallGenerator {
 public:
  explicit CallGenerator(std::uint64_t seed) : random_(seed) {}

  Call Next(const ReferenceModel& model) {
    Call call;
    call.function = PickFunction(model.LiveCount());
    if (call.function == Function::kCreateHushData) {
      call.kind = PickKind();
    } else if (call.function != Function::kReleaseHushDataAll) {
      call.handle = PickHandle(model);
      call.operand = PickOperand(ViewOf(call.function));
    }
    // Remember what is about to be released: stale handles are worth calling with.
    if (call.function == Function::kReleaseHushData && model.IsLive(call.handle)) Retire(call.handle);
    if (call.function == Function::kReleaseHushDataAll) {
      for (const std::int64_t handle : model.LiveHandles()) Retire(handle);
    }
    return call;
  }

 private:
  static constexpr std::size_t kMostLive = 512;

  std::uint64_t Below(std::uint64_t n) { return random_() % n; }
  template <class T, std::size_t N>
  T Among(const T (&table)[N]) {
    return table[Below(N)];
  }

  Function PickFunction(std::size_t live) {
    if (Below(20000) == 0) return Function::kReleaseHushDataAll;
    // Weights by function, in the order of Function; creation thins out as the
    // registry fills, so the population wanders between a few and kMostLive.
    std::array<std::uint64_t, kFunctionCount - 1> weights = {4, 8, 6, 6, 6, 5, 5,
                                                             6, 6, 6, 6, 6, 6, 5};
    weights[0] = live < 16 ? 40 : (live >= kMostLive ? 0 : 4);
    std::uint64_t total = 0;
    for (const std::uint64_t w : weights) total += w;
    std::uint64_t pick = Below(total);
    for (std::size_t f = 0; f < weights.size(); ++f) {
      if (pick < weights[f]) return static_cast<Function>(f);
      pick -= weights[f];
    }
    return Function::kGetHushData;
  }

  std::int32_t PickKind() {
    if (Below(100) < 85) return static_cast<std::int32_t>(1 + Below(3));
    if (Below(4) == 0) {
      const auto kind = static_cast<std::int32_t>(static_cast<std::uint32_t>(random_()));
      if (kind < 1 || kind > 3) return kind;
    }
    return Among(kBadKinds);
  }

  std::int64_t PickHandle(const ReferenceModel& model) {
    const std::vector<std::int64_t>& live = model.LiveHandles();
    const std::uint64_t category = Below(100);
    if (!live.empty() && category < 82) {
      const std::int64_t h = live[Below(live.size())];
      if (category < 60) return h;
      if (category < 65) return h + static_cast<std::int64_t>(Below(7)) - 3;  // neighbours
      if (category < 70) return h + (static_cast<std::int64_t>(1 + Below(3)) << 32);
      if (category < 74) return -h;
      if (category < 78)
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(h) | 0xffffffff00000000ULL);
      // Cut to 32 bits and widened with its sign, as a careless caller would: the
      // same handle below 2^31, a negative number that names nothing above it.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
    }
    if (!retired_.empty() && category < 90) return retired_[Below(retired_.size())];
    if (category < 94) return static_cast<std::int64_t>(1 + Below(ReferenceModel::kLargestHandle));
    if (category < 97) return Among(kUnissuedHandles);
    return static_cast<std::int64_t>(random_());
  }

  std::uint64_t PickOperand(View view) {
    const std::uint64_t category = Below(10);
    switch (view) {
      case View::kInteger:
        if (category < 4) return Among(kIntegerPatterns);
        if (category < 8) return random_();
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Below(2001)) - 1000);
      case View::kDouble:
        if (category < 4) return Among(kDoublePatterns);
        if (category < 7) return random_();
        // Ordinary numbers, whose sums are exact or round in interesting places.
        return std::bit_cast<std::uint64_t>(
            static_cast<double>(static_cast<std::int64_t>(Below(20001)) - 10000) /
            static_cast<double>(std::uint64_t{1} << Below(60)));
      case View::kFloat:
        if (category < 4) return Among(kFloatPatterns);
        if (category < 7) return random_() & 0xffffffffULL;
        return std::bit_cast<std::uint32_t>(
            static_cast<float>(static_cast<std::int32_t>(Below(20001)) - 10000) /
            static_cast<float>(std::uint32_t{1} << Below(30)));
    }
    return 0;
  }

  void Retire(std::int64_t handle) { retired_.Retire(handle); }

  std::mt19937_64 random_;
  RetiredHandles retired_{64};
};

std::size_t RegisteredCount() { return EntriesForTesting(*api::ActiveRegistry()).size(); }

TEST(ApiSequence, RandomCallsAgreeWithTheReferenceModel) {
  bool replay = false;
  const std::uint64_t seed = FromEnvironment("HUSH_MODEL_SEED", std::random_device{}(), &replay);
  const std::uint64_t calls = FromEnvironment("HUSH_MODEL_CALLS", kDefaultCalls);
  std::cout << "reference model: seed " << seed << (replay ? " (given)" : "")
            << "; replay with HUSH_MODEL_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  ASSERT_NE(api::ActiveRegistry(), nullptr);

  ReleaseHushDataAll();  // the model starts from an empty registry
  ReferenceModel model;
  CallGenerator generator(seed);
  std::array<Call, 16> recent{};
  std::uint64_t onLiveVariables = 0;
  const auto start = std::chrono::steady_clock::now();

  for (std::uint64_t i = 0; i < calls; ++i) {
    const Call call = generator.Next(model);
    recent[i % recent.size()] = call;
    if (call.function != Function::kCreateHushData && model.IsLive(call.handle)) ++onLiveVariables;
    const std::string mismatch = CheckCall(model, call);
    if (!mismatch.empty()) {
      std::string history;
      for (std::uint64_t back = std::min<std::uint64_t>(i, recent.size() - 1); back > 0; --back) {
        history += "  " + Describe(recent[(i - back) % recent.size()]) + "\n";
      }
      FAIL() << "call " << i << ": " << mismatch << "\nseed " << seed << "; the calls before it:\n"
             << history;
    }
    if (call.function == Function::kReleaseHushDataAll || i % 4096 == 0) {
      ASSERT_EQ(RegisteredCount(), model.LiveCount()) << "after call " << i << ", seed " << seed;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ReleaseHushDataAll();
  EXPECT_EQ(RegisteredCount(), 0u);
  std::cout << "reference model: " << calls << " calls (" << onLiveVariables
            << " on live variables) in " << seconds << " s" << std::endl;
  RecordProperty("calls", std::to_string(calls));
  EXPECT_GT(onLiveVariables, calls / 2) << "the sequence hardly reached a live variable";
}

// The model's arithmetic against sums worked out by hand from the interface's rules and
// IEEE 754's; a model that computed them wrongly would pass a faulty library or fail a
// sound one. Where the result is a NaN, every word the standard permits is listed.
TEST(ReferenceModelArithmetic, KnownSumsFollowTheViewRules) {
  struct Case {
    View view;
    std::uint64_t stored;
    std::uint64_t x;
    bool subtract;
    std::vector<std::uint64_t> permitted;
    const char* what;
  };
  const Case cases[] = {
      {View::kInteger, 0x7fffffffffffffffULL, 1, false, {0x8000000000000000ULL}, "wraps at 2^63"},
      {View::kInteger, 0x8000000000000000ULL, 1, true, {0x7fffffffffffffffULL}, "and back"},
      {View::kInteger, 10, 3, true, {7}, "stored minus x"},
      {View::kInteger, 0, 0xffffffffffffffffULL, true, {1}, "0 - (-1)"},
      {View::kFloat,
       0x000000013f800000ULL,
       0x3f800000u,
       false,
       {0x40000000u},
       "reads bytes 0..3, writes 4..7 as zero"},
      {View::kFloat, 0x4b800000u, 0x3f800000u, false, {0x4b800000u}, "2^24 + 1 in binary32"},
      {View::kDouble,
       0x4170000000000000ULL,
       0x3ff0000000000000ULL,
       false,
       {0x4170000010000000ULL},
       "2^24 + 1 in binary64"},
      {View::kDouble,
       0x4340000000000000ULL,
       0x3ff0000000000000ULL,
       false,
       {0x4340000000000000ULL},
       "2^53 + 1 in binary64"},
      {View::kDouble,
       0x8000000000000000ULL,
       0x8000000000000000ULL,
       false,
       {0x8000000000000000ULL},
       "-0 + -0"},
      {View::kDouble, 0, 0, true, {0}, "+0 - +0"},
      {View::kFloat, 0x80000000u, 0, true, {0x80000000u}, "-0 - +0"},
      {View::kFloat, 0x0000000000000001ULL, 0x80000001u, false, {0}, "subnormals cancel to +0"},
      {View::kDouble,
       0x7ff0000000000001ULL,
       0x3ff0000000000000ULL,
       false,
       {0x7ff8000000000001ULL, 0xfff8000000000001ULL},
       "a signalling NaN comes out quieted"},
      {View::kDouble,
       0x3ff0000000000000ULL,
       0xfff4000000001234ULL,
       true,
       {0xfffc000000001234ULL, 0x7ffc000000001234ULL},
       "x's payload, either sign"},
      {View::kDouble,
       0x7ff8000000000abcULL,
       0xfff8000000000defULL,
       false,
       {0x7ff8000000000abcULL, 0xfff8000000000abcULL, 0xfff8000000000defULL, 0x7ff8000000000defULL},
       "of two NaNs, either payload"},
      {View::kFloat,
       0xffa01234u,
       0x7fc00abcu,
       true,
       {0xffe01234u, 0x7fe01234u, 0x7fc00abcu, 0xffc00abcu},
       "the same in binary32"},
      {View::kFloat,
       0x000000007f800000ULL,
       0x7f800000u,
       true,
       {0x7fc00000u, 0xffc00000u},
       "inf - inf gives the default NaN"},
  };
  for (const Case& c : cases) {
    WordSet results;
    CombineWord(c.view, c.stored, c.x, c.subtract, results);
    EXPECT_EQ(results.size(), c.permitted.size()) << c.what;
    for (const std::uint64_t word : c.permitted) {
      EXPECT_TRUE(results.Contains(word)) << c.what << ": 0x" << std::hex << word;
    }
  }
}

}  // namespace
}  // namespace hush::test
