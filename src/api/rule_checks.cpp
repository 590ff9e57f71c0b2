// The checks and the misuse reports of the checked build. Compiled only with
// HUSH_CHECK_RULES.
//
// Every running call holds one slot of a fixed table: its function and its handle. A
// call first publishes its slot, then looks at every other published slot and at the
// load state; load and unload first publish the state, then look at the slots. All of
// it is sequentially consistent, so of two calls that overlap at least one sees the
// other, and an overlap that breaks a rule is always reported by one of them. Calls
// that keep the rules only ever see slots that do not conflict with theirs.
#if defined(HUSH_CHECK_RULES)

#include "api/rule_checks.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace hush::api {
namespace {

// Every line the checks write starts with this, and it is what tells a checked library
// from the one that ships: the export check looks for it in the binary.
constexpr char kReportPrefix[] = "hush checked build (HUSH_CHECK_RULES): ";

// What the list says of each function, by its Function number.
struct Facts {
  const char* name;
  bool draws;
  bool hasHandle;
};
constexpr bool kDraws = true, kDrawsNothing = false;
constexpr bool kTakesHandle = true, kNoHandle = false;
constexpr Facts kFacts[] = {
#define HUSH_FACTS(name, operation, type, draws, handle) {#name, k##draws, k##handle},
    HUSH_EXPORTED_FUNCTIONS(HUSH_FACTS)
#undef HUSH_FACTS
};

const char* NameOf(Function function) { return kFacts[static_cast<std::size_t>(function)].name; }
bool Draws(Function function) { return kFacts[static_cast<std::size_t>(function)].draws; }
bool HasHandle(Function function) { return kFacts[static_cast<std::size_t>(function)].hasHandle; }

// More calls than this at once go unchecked (their slots cannot be had); far more than
// the threads of a game.
constexpr std::size_t kSlots = 256;

// A slot's state: free, claimed while its fields are written, or published (the
// function's number + 2). Only published slots are compared.
constexpr int kFree = 0;
constexpr int kClaimed = 1;
constexpr int kPublishedBase = 2;

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<std::int64_t> handle{0};
  std::atomic<bool> holdsHandle{false};  // false for calls without one, and after HandleLeaves()
};

std::array<Slot, kSlots> gSlots;

enum Phase : int { kNotLoaded, kLoading, kLoaded, kUnloading };
std::atomic<int> gPhase{kNotLoaded};

std::atomic<InsideCallHook> gInsideCallHook{nullptr};

// Set by the first call that finds a broken rule. Both calls of an overlap may find it
// (each sees the other's slot), and so may every later call while the first one writes
// its line: the first alone reports.
std::atomic<bool> gStopping{false};

// Writes the one line of a broken rule and stops the process. A call that finds the
// process already stopping writes nothing and waits for the first one's abort.
template <class... Args>
[[noreturn]] void Stop(const char* format, Args... args) {
  if (gStopping.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  std::fprintf(stderr, "%s%s\n", kReportPrefix, line);
  std::fflush(stderr);
  std::abort();
}

// What a published slot says of its call.
struct Running {
  Function function;
  bool holdsHandle;
  std::int64_t handle;
};

// The rule that `starting` breaks against `running`, if any, with both names in the line.
void CheckPair(Function starting, std::int64_t handle, const Running& other) {
  const Function running = other.function;
  const char* const a = NameOf(starting);
  const char* const b = NameOf(running);
  // A release of everything may overlap creations (whose new variables it may take out
  // too) and other releases of everything: only calls on handles are refused. A
  // ReleaseHushData whose entry is out already holds none.
  if ((starting == Function::kReleaseHushDataAll && other.holdsHandle) ||
      (running == Function::kReleaseHushDataAll && HasHandle(starting))) {
    Stop("rule 3 broken: %s started while %s runs (ReleaseHushDataAll overlaps a call on a handle)", a, b);
  }
  const bool sameHandle = HasHandle(starting) && other.holdsHandle && handle == other.handle;
  if (sameHandle && (starting == Function::kReleaseHushData || running == Function::kReleaseHushData)) {
    Stop("rule 3 broken: %s started while %s runs on the same handle %lld (a release of a handle in use)",
             a, b, static_cast<long long>(handle));
  }
  if (sameHandle) {
    Stop("rule 2 broken: %s started while %s runs on the same handle %lld (two calls on one handle)", a, b,
             static_cast<long long>(handle));
  }
  if (Draws(starting) && Draws(running)) {
    Stop("rule 1 broken: %s started while %s runs (two drawing calls at once)", a, b);
  }
}

const char* PhaseText(int phase) {
  return phase == kUnloading ? "unloaded" : "loaded";
}

// The call running on this thread, for the misuse reports of the work it calls.
thread_local RuleCheck* tRunning = nullptr;

}  // namespace

RuleCheck::RuleCheck(Function function, std::int64_t handle) noexcept
    : function_(function), argument_(handle), slot_(-1) {
  tRunning = this;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kClaimed)) {
      slot_ = static_cast<int>(i);
      break;
    }
  }
  if (slot_ >= 0) {
    Slot& own = gSlots[static_cast<std::size_t>(slot_)];
    own.handle.store(handle);
    own.holdsHandle.store(HasHandle(function));
    own.state.store(kPublishedBase + static_cast<int>(function));
  }
  const int phase = gPhase.load();
  if (phase != kLoaded) {
    Stop("rule 4 broken: %s called while the library is being %s", NameOf(function), PhaseText(phase));
  }
  if (slot_ >= 0) {
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (static_cast<int>(i) == slot_) continue;
      const int state = gSlots[i].state.load();
      if (state < kPublishedBase) continue;
      const Running other{static_cast<Function>(state - kPublishedBase), gSlots[i].holdsHandle.load(),
                          gSlots[i].handle.load()};
      CheckPair(function, handle, other);
    }
  }
  const InsideCallHook hook = gInsideCallHook.load();
  if (hook != nullptr) hook(NameOf(function));
}

void RuleCheck::HandleLeaves() noexcept {
  if (slot_ >= 0) gSlots[static_cast<std::size_t>(slot_)].holdsHandle.store(false);
}

RuleCheck::~RuleCheck() {
  tRunning = nullptr;
  if (slot_ >= 0) gSlots[static_cast<std::size_t>(slot_)].state.store(kFree);
}

// Misuse, not a broken rule: a handle used after its release is a bug for QA to find,
// and the call fails harmlessly, so the process goes on.
void ReportNotFound() noexcept {
  RuleCheck* const running = tRunning;
  if (running == nullptr || running->reported_) return;
  running->reported_ = true;
  const long long argument = static_cast<long long>(running->argument_);
  if (running->function_ == Function::kCreateHushData) {
    std::fprintf(stderr, "%smisuse: CreateHushData(%lld): not a kind (1, 2 or 3); it returns 0\n",
                 kReportPrefix, argument);
  } else {
    std::fprintf(stderr,
                 "%smisuse: %s(%lld): the handle names no variable (never issued, or released); the call "
                 "fails\n",
                 kReportPrefix, NameOf(running->function_), argument);
  }
  std::fflush(stderr);
}

void RulesLoadStarts() noexcept { gPhase.store(kLoading); }

void RulesLoadEnds() noexcept { gPhase.store(kLoaded); }

void RulesUnloadStarts() noexcept {
  gPhase.store(kUnloading);
  for (const Slot& slot : gSlots) {
    const int state = slot.state.load();
    if (state >= kPublishedBase) {
      Stop("rule 4 broken: the library is being unloaded while %s runs",
           NameOf(static_cast<Function>(state - kPublishedBase)));
    }
  }
}

void SetInsideCallHookForTesting(InsideCallHook hook) noexcept { gInsideCallHook.store(hook); }

}  // namespace hush::api

#endif
