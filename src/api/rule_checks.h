// The checked build (HUSH_CHECK_RULES): every rule that callers keep, checked at every
// call, for a game's QA builds. A call that breaks one stops the process with one line
// on stderr naming the rule and the functions involved. A call the library refuses for
// its argument (a kind that names none, a handle that names no variable) is reported in
// one line too, and the process goes on: the call fails as it does in every build.
//
// In every other build RuleCheck is an empty object whose constructor does nothing, and
// rule_checks.cpp is not compiled: the shipped library carries no check and no flag.
#pragma once

#include <cstdint>

#include "api/exported_functions.h"

namespace hush::api {

// The fifteen functions, for the checks' reports: kCreateHushData and so on.
enum class Function : std::uint8_t {
#define HUSH_ENUMERATOR(name, operation, type, draws, handle) k##name,
  HUSH_EXPORTED_FUNCTIONS(HUSH_ENUMERATOR)
#undef HUSH_ENUMERATOR
};

#if defined(HUSH_CHECK_RULES)

// Marks one exported call as running for its lifetime, after checking that its start
// breaks no rule. `handle` is the kind for CreateHushData, and ignored for
// ReleaseHushDataAll.
class RuleCheck {
 public:
  RuleCheck(Function function, std::int64_t handle) noexcept;
  ~RuleCheck();
  RuleCheck(const RuleCheck&) = delete;
  RuleCheck& operator=(const RuleCheck&) = delete;

  // For ReleaseHushData, right before it takes the entry out: from then on the number
  // may be issued again, and calls on the new variable it names break no rule. A call
  // on the handle that starts before this is reported (by the release's own start, or
  // by the call's); one that starts in the instant after it goes unseen.
  void HandleLeaves() noexcept;

 private:
  friend void ReportNotFound() noexcept;
  Function function_;
  std::int64_t argument_;
  bool reported_ = false;
  int slot_;  // -1 when every slot was taken: the call goes unchecked
};

// Load and unload, for rule 4: calls are refused from the start of StartProcessState to
// its end, and from the start of StopProcessState on; StopProcessState itself stops
// the process if a call is running when it starts.
void RulesLoadStarts() noexcept;
void RulesLoadEnds() noexcept;
void RulesUnloadStarts() noexcept;

// Reports the call running on this thread as misuse: its handle names no variable
// (never issued, or released already), or, for CreateHushData, its kind names none.
// One line per call, however many of its registry visits find nothing.
void ReportNotFound() noexcept;

// Called by every checked call once it is marked as running, with the function's
// name; null for none. Lets a test hold one call open while another thread makes the
// call that breaks a rule, so that the overlap is certain.
using InsideCallHook = void (*)(const char* function);
void SetInsideCallHookForTesting(InsideCallHook hook) noexcept;

#else

class RuleCheck {
 public:
  constexpr RuleCheck(Function, std::int64_t) noexcept {}
  void HandleLeaves() noexcept {}
};

inline void ReportNotFound() noexcept {}

inline void RulesLoadStarts() noexcept {}
inline void RulesLoadEnds() noexcept {}
inline void RulesUnloadStarts() noexcept {}

#endif

}  // namespace hush::api
