#include "api/process_state.h"

#include "api/rule_checks.h"
#include "random/process_random.h"
#include "value/check_state.h"

namespace hush::api {

std::optional<registry::HandleRegistry> gRegistry;

bool StartProcessState() noexcept {
  RulesLoadStarts();
  try {
    random::MakeMixTable();
    // From the table's digest: new with every load, and no draw.
    if (random::gMixTable->HasEntries()) value::PrepareLoadKeys(random::TheMixTable().Digest());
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
  value::WipeLoadKeys();
  random::TakeDownMixTable();
}

}  // namespace hush::api
