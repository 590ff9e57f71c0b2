// The checked build's checks: every rule that callers keep, broken on purpose, stops the
// process with the line that names the rule and both functions; every overlap the rules
// allow runs in silence; a call on a handle that names no variable, or of no kind, is
// reported in one line and fails, and the process goes on.
//
// The overlap is made certain, not hoped for: one thread's call is held open inside the
// library (the checks' test door, or the random device during a load) and this thread
// makes the second call only once the first is known to be inside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/process_state.h"
#include "api/rule_checks.h"
#include "held_random_device.h"
#include "hush.h"

namespace {

#if !defined(HUSH_CHECK_RULES)
#error "the checked_rules suite tests the checked build (HUSH_CHECK_RULES)"
#endif

thread_local bool tHeldHere = false;
std::atomic<bool> gInside{false};
std::atomic<bool> gHold{false};

// The test door: the call of the thread that asked for it stops inside the library
// until it is let go.
void HoldHere(const char*) {
  if (!tHeldHere) return;
  gInside.store(true);
  while (gHold.load()) std::this_thread::yield();
}

// Runs `held` on a thread of its own until it is inside the library, then `second` on
// this thread, then lets `held` finish.
void Overlap(const std::function<void()>& held, const std::function<void()>& second) {
  gInside.store(false);
  gHold.store(true);
  hush::api::SetInsideCallHookForTesting(&HoldHere);
  std::thread first([&] {
    tHeldHere = true;
    held();
  });
  while (!gInside.load()) std::this_thread::yield();
  second();
  gHold.store(false);
  first.join();
  hush::api::SetInsideCallHookForTesting(nullptr);
}

class CheckedRules : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    a_ = CreateHushData(1);
    b_ = CreateHushData(2);
    ASSERT_NE(a_, 0);
    ASSERT_NE(b_, 0);
    ASSERT_NE(a_, b_);
  }
  void TearDown() override {
    ReleaseHushData(a_);
    ReleaseHushData(b_);
  }
  std::int64_t a_ = 0;
  std::int64_t b_ = 0;
};

struct Violation {
  const char* what;
  std::function<void(std::int64_t a, std::int64_t b)> held;
  std::function<void(std::int64_t a, std::int64_t b)> second;
  const char* line;  // the report, as a regular expression
};

TEST_F(CheckedRules, EveryBrokenRuleStopsTheProcessWithTheLineThatNamesIt) {
  const Violation violations[] = {
      {"two drawing calls on different handles",
       [](std::int64_t a, std::int64_t) { SetHushData(a, 5); },
       [](std::int64_t, std::int64_t b) { AddHushDataDouble(b, 1.0); },
       "rule 1 broken: AddHushDataDouble started while SetHushData runs \\(two drawing calls at once\\)"},
      {"a creation during a subtraction",
       [](std::int64_t a, std::int64_t) { SubHushDataFloat(a, 1.0f); },
       [](std::int64_t, std::int64_t) { CreateHushData(3); },
       "rule 1 broken: CreateHushData started while SubHushDataFloat runs"},
      {"two reads of one handle",
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       [](std::int64_t a, std::int64_t) { GetHushDataFloat(a); },
       "rule 2 broken: GetHushDataFloat started while GetHushData runs on the same handle"},
      {"a write during a read of its handle",
       [](std::int64_t a, std::int64_t) { GetHushDataDouble(a); },
       [](std::int64_t a, std::int64_t) { SetHushData(a, 1); },
       "rule 2 broken: SetHushData started while GetHushDataDouble runs on the same handle"},
      {"a release of a handle being read",
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       [](std::int64_t a, std::int64_t) { ReleaseHushData(a); },
       "rule 3 broken: ReleaseHushData started while GetHushData runs on the same handle [0-9]+ \\(a release of a "
       "handle in use\\)"},
      {"a read of a handle being released",
       [](std::int64_t a, std::int64_t) { ReleaseHushData(a); },
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       "rule 3 broken: GetHushData started while ReleaseHushData runs on the same handle"},
      {"a release of everything during a read",
       [](std::int64_t, std::int64_t b) { GetHushDataFloat(b); },
       [](std::int64_t, std::int64_t) { ReleaseHushDataAll(); },
       "rule 3 broken: ReleaseHushDataAll started while GetHushDataFloat runs \\(ReleaseHushDataAll overlaps a "
       "call on a handle\\)"},
      {"a release of everything during the release of one handle",
       [](std::int64_t a, std::int64_t) { ReleaseHushData(a); },
       [](std::int64_t, std::int64_t) { ReleaseHushDataAll(); },
       "rule 3 broken: ReleaseHushDataAll started while ReleaseHushData runs \\(ReleaseHushDataAll overlaps"},
      {"a write during a release of everything",
       [](std::int64_t, std::int64_t) { ReleaseHushDataAll(); },
       [](std::int64_t a, std::int64_t) { SetHushDataDouble(a, 1.0); },
       "rule 3 broken: SetHushDataDouble started while ReleaseHushDataAll runs"},
      {"a read during a release of everything",
       [](std::int64_t, std::int64_t) { ReleaseHushDataAll(); },
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       "rule 3 broken: GetHushData started while ReleaseHushDataAll runs"},
      {"an unload during a call",
       [](std::int64_t a, std::int64_t) { AddHushData(a, 1); },
       [](std::int64_t, std::int64_t) { hush::api::StopProcessState(); },
       "rule 4 broken: the library is being unloaded while AddHushData runs"},
  };
  for (const Violation& v : violations) {
    EXPECT_DEATH(Overlap([&] { v.held(a_, b_); }, [&] { v.second(a_, b_); }), v.line) << v.what;
  }
}

// Matches a death's output that holds `line` and no other report of a broken rule.
class OneReport : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit OneReport(std::string line) : line_(std::move(line)) {}
  bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener* listener) const override {
    std::size_t reports = 0;
    for (std::size_t at = output.find(" broken: "); at != std::string::npos;
         at = output.find(" broken: ", at + 1)) {
      ++reports;
    }
    *listener << reports << " reports of a broken rule";
    return reports == 1 && output.find(line_) != std::string::npos;
  }
  void DescribeTo(std::ostream* os) const override { *os << "one report of a broken rule: " << line_; }

 private:
  std::string line_;
};

// Every call that overlaps another drawing call finds rule 1 broken: both calls of an
// overlap may find it, and so may each call that starts while the first report is
// being written. One call is held open inside the library, and several writers start
// at once against it, each certain to find the rule broken: the process still stops
// with one line.
TEST_F(CheckedRules, ManyCallsFindingARuleBrokenAtOnceStopTheProcessWithOneLine) {
  constexpr int kWriters = 8;
  std::int64_t handles[kWriters];
  for (std::int64_t& handle : handles) {
    handle = CreateHushData(1);
    ASSERT_NE(handle, 0);
  }
  const ::testing::Matcher<const std::string&> oneReport(
      new OneReport("rule 1 broken: SetHushData started while SetHushData runs (two drawing calls at once)"));
  // Whether a second report gets written before the first one's abort is a race: ten
  // runs, each of which ends in a second line about half the time when nothing stops it.
  for (int run = 0; run < 10; ++run) {
    EXPECT_DEATH(
        {
          gInside.store(false);
          gHold.store(true);
          hush::api::SetInsideCallHookForTesting(&HoldHere);
          std::thread held([this] {
            tHeldHere = true;
            SetHushData(a_, 1);
          });
          while (!gInside.load()) std::this_thread::yield();
          std::atomic<bool> go{false};
          std::vector<std::thread> writers;
          for (const std::int64_t handle : handles) {
            writers.emplace_back([&go, handle] {
              while (!go.load()) std::this_thread::yield();
              SetHushData(handle, 2);
            });
          }
          go.store(true);
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        oneReport)
        << "run " << run;
  }
  for (const std::int64_t handle : handles) ReleaseHushData(handle);
}

TEST_F(CheckedRules, ACallAfterTheUnloadBeganStopsTheProcess) {
  EXPECT_DEATH(
      {
        hush::api::StopProcessState();
        GetHushData(a_);
      },
      "rule 4 broken: GetHushData called while the library is being unloaded");
}

TEST_F(CheckedRules, ACallDuringTheLoadStopsTheProcess) {
  EXPECT_DEATH(
      {
        hush::api::StopProcessState();
        hush::test::HoldNextDeviceRead();
        std::thread loader([] { hush::api::StartProcessState(); });
        while (!hush::test::DeviceReadIsHeld()) std::this_thread::yield();
        SetHushDataDouble(a_, 2.0);
        loader.detach();
      },
      "rule 4 broken: SetHushDataDouble called while the library is being loaded");
}

struct Allowed {
  const char* what;
  std::function<void(std::int64_t a, std::int64_t b)> held;
  std::function<bool(std::int64_t a, std::int64_t b)> second;  // true when it did its work
};

TEST_F(CheckedRules, EveryOverlapTheRulesAllowRunsInSilence) {
  ASSERT_EQ(SetHushData(b_, 40), 1);
  // Variables of their own for the releases of other handles, made beforehand: a
  // creation beside a write would itself break rule 1.
  const std::int64_t spare[] = {CreateHushData(3), CreateHushData(1)};
  ASSERT_NE(spare[0], 0);
  ASSERT_NE(spare[1], 0);
  const Allowed allowed[] = {
      {"reads of different handles",
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       [](std::int64_t, std::int64_t b) { return GetHushData(b) == 40 && GetHushDataFloat(b) != 1.0f; }},
      {"a write beside a read of another handle",
       [](std::int64_t a, std::int64_t) { GetHushDataDouble(a); },
       [](std::int64_t, std::int64_t b) { return SetHushData(b, 41) == 1 && SubHushData(b, 1) == 1; }},
      {"a read beside a write of another handle",
       [](std::int64_t a, std::int64_t) { AddHushData(a, 2); },
       [](std::int64_t, std::int64_t b) { return GetHushData(b) == 40; }},
      {"a creation and a release beside a read",
       [](std::int64_t a, std::int64_t) { GetHushData(a); },
       [](std::int64_t, std::int64_t) {
         const std::int64_t c = CreateHushData(1);
         ReleaseHushData(c);
         return c != 0;
       }},
      {"a release of another handle beside a write",
       [](std::int64_t a, std::int64_t) { SetHushDataFloat(a, 1.5f); },
       [&](std::int64_t, std::int64_t) {
         ReleaseHushData(spare[0]);
         return true;
       }},
      {"a read beside a creation",
       [](std::int64_t, std::int64_t) { ReleaseHushData(CreateHushData(2)); },
       [](std::int64_t, std::int64_t b) { return GetHushDataDouble(b) != 1.0; }},
      {"a read and a write beside a release of another handle",
       [&](std::int64_t, std::int64_t) { ReleaseHushData(spare[1]); },
       [](std::int64_t, std::int64_t b) { return GetHushData(b) == 40 && AddHushData(b, 0) == 1; }},
  };
  for (const Allowed& a : allowed) {
    bool worked = false;
    ::testing::internal::CaptureStderr();
    Overlap([&] { a.held(a_, b_); }, [&] { worked = a.second(a_, b_); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << a.what;
    EXPECT_TRUE(worked) << a.what;
  }
  EXPECT_EQ(GetHushData(b_), 40);
}

// The rule forbids calls on handles during a release of everything, nothing else: a
// creation may overlap one (and its variable may be taken out by it, if it is
// registered before the release finds the registry empty), and so may another release
// of everything.
TEST_F(CheckedRules, CreationsAndReleasesOfEverythingMayOverlapInSilence) {
  struct Case {
    const char* what;
    std::function<void()> held;
    std::function<void()> second;
  };
  std::atomic<std::int64_t> created{0};
  const Case cases[] = {
      {"a creation during a release of everything", [] { ReleaseHushDataAll(); },
       [&] { created.store(CreateHushData(2)); }},
      {"a release of everything during a creation", [&] { created.store(CreateHushData(3)); },
       [] { ReleaseHushDataAll(); }},
      {"two releases of everything", [] { ReleaseHushDataAll(); }, [] { ReleaseHushDataAll(); }},
  };
  for (const Case& c : cases) {
    created.store(0);
    ::testing::internal::CaptureStderr();
    Overlap(c.held, c.second);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    ReleaseHushDataAll();
  }
  // The fixture's variables went with the first release of everything.
  a_ = CreateHushData(1);
  b_ = CreateHushData(2);
  EXPECT_NE(a_, 0);
  EXPECT_NE(b_, 0);
}

// The checked build's misuse reports: a call the library refuses for its argument writes
// one line naming the function and the argument, fails as it does in every build, and
// the process goes on.
class CheckedMisuse : public CheckedRules {
 protected:
  // Runs `call` and returns what it wrote on stderr.
  static std::string StderrOf(const std::function<void()>& call) {
    ::testing::internal::CaptureStderr();
    call();
    return ::testing::internal::GetCapturedStderr();
  }
};

// The line a misuse report of `function`(`argument`) writes, ending in `outcome`.
std::string MisuseLine(const char* function, std::int64_t argument, const char* outcome) {
  std::ostringstream line;
  line << "hush checked build (HUSH_CHECK_RULES): misuse: " << function << '(' << argument << "): " << outcome
       << '\n';
  return line.str();
}

TEST_F(CheckedMisuse, ACreationOfNoKindIsReportedInOneLineAndReturnsZero) {
  for (const std::int32_t kind : {0, 4, -1, 0x7FFFFFFF}) {
    std::int64_t handle = -1;
    const std::string report = StderrOf([&] { handle = CreateHushData(kind); });
    EXPECT_EQ(handle, 0) << kind;
    EXPECT_EQ(report, MisuseLine("CreateHushData", kind, "not a kind (1, 2 or 3); it returns 0"));
  }
}

TEST_F(CheckedMisuse, EveryCallOnAHandleThatNamesNoVariableIsReportedInOneLineAndFails) {
  const std::int64_t released = CreateHushData(2);
  ASSERT_NE(released, 0);
  ReleaseHushData(released);
  // Never issued (handles lie in 1 .. 2^32-1), and released.
  const std::int64_t handles[] = {0, -1, std::int64_t{1} << 40, released};
  struct Call {
    const char* function;
    std::function<bool(std::int64_t)> failed;  // true when the call gave its failure result
  };
  const Call calls[] = {
      {"GetHushData", [](std::int64_t h) { return GetHushData(h) == 0; }},
      {"GetHushDataDouble", [](std::int64_t h) { return GetHushDataDouble(h) == 0.0; }},
      {"GetHushDataFloat", [](std::int64_t h) { return GetHushDataFloat(h) == 0.0f; }},
      {"SetHushData", [](std::int64_t h) { return SetHushData(h, 7) == 0; }},
      {"SetHushDataDouble", [](std::int64_t h) { return SetHushDataDouble(h, 7.0) == 0; }},
      {"SetHushDataFloat", [](std::int64_t h) { return SetHushDataFloat(h, 7.0f) == 0; }},
      // Two registry visits find nothing; the call is reported once.
      {"AddHushData", [](std::int64_t h) { return AddHushData(h, 7) == 0; }},
      {"AddHushDataDouble", [](std::int64_t h) { return AddHushDataDouble(h, 7.0) == 0; }},
      {"AddHushDataFloat", [](std::int64_t h) { return AddHushDataFloat(h, 7.0f) == 0; }},
      {"SubHushData", [](std::int64_t h) { return SubHushData(h, 7) == 0; }},
      {"SubHushDataDouble", [](std::int64_t h) { return SubHushDataDouble(h, 7.0) == 0; }},
      {"SubHushDataFloat", [](std::int64_t h) { return SubHushDataFloat(h, 7.0f) == 0; }},
      {"ReleaseHushData", [](std::int64_t h) {
         ReleaseHushData(h);
         return true;
       }},
  };
  for (const Call& call : calls) {
    for (const std::int64_t handle : handles) {
      bool failed = false;
      const std::string report = StderrOf([&] { failed = call.failed(handle); });
      EXPECT_TRUE(failed) << call.function << "(" << handle << ")";
      EXPECT_EQ(report, MisuseLine(call.function, handle,
                                   "the handle names no variable (never issued, or released); the call fails"));
    }
  }
  // The variables that exist were not touched.
  EXPECT_EQ(GetHushData(a_), 0);
  EXPECT_EQ(SetHushData(b_, 3), 1);
  EXPECT_EQ(GetHushData(b_), 3);
}

TEST_F(CheckedMisuse, CallsThatNameTheirVariablesReportNothing) {
  const std::string report = StderrOf([&] {
    const std::int64_t c = CreateHushData(3);
    EXPECT_EQ(SetHushDataDouble(c, 2.5), 1);
    EXPECT_EQ(AddHushDataDouble(c, 1.0), 1);
    EXPECT_EQ(SubHushData(a_, 1), 1);
    EXPECT_EQ(GetHushDataDouble(c), 3.5);
    EXPECT_EQ(GetHushDataFloat(b_), 0.0f);
    ReleaseHushData(c);
    ReleaseHushDataAll();
  });
  EXPECT_EQ(report, "");
  a_ = CreateHushData(1);
  b_ = CreateHushData(2);
}

}  // namespace
