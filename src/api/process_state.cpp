#include "api/process_state.h"

#include "api/rule_checks.h"
#include "random/process_random.h"

namespace hush::api {

std::optional<registry::HandleRegistry> gRegistry;

bool StartProcessState() noexcept {
  RulesLoadStarts();
  try {
    random::MakeMixTable();
    random::MakeSlotRandom();
    gRegistry.emplace();
    RulesLoadEnds();
    return true;
  } catch (...) {
    StopProcessState();
    // A library whose start failed stays loaded, and every call on it fails.
    RulesLoadEnds();
    return false;
  }
}

void StopProcessState() noexcept {
  RulesUnloadStarts();
  gRegistry.reset();
  random::TakeDownSlotRandom();
  random::TakeDownMixTable();
}

}  // namespace hush::api
