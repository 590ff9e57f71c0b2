#include "api/process_state.h"

#include "random/process_random.h"

namespace hush::api {

std::optional<registry::HandleRegistry> gRegistry;

bool StartProcessState() noexcept {
  try {
    random::MakeMixTable();
    random::MakeSlotRandom();
    gRegistry.emplace();
    return true;
  } catch (...) {
    StopProcessState();
    return false;
  }
}

void StopProcessState() noexcept {
  gRegistry.reset();
  random::TakeDownSlotRandom();
  random::TakeDownMixTable();
}

}  // namespace hush::api
