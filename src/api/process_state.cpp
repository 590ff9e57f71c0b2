#include "api/process_state.h"

#include "api/rule_checks.h"
#include "random/process_random.h"
#include "value/check_state.h"

namespace hush::api {

std::optional<registry::HandleRegistry> gRegistry;

namespace {

// Variables come from the C++ runtime's allocator, whose own calls of malloc and free
// the dynamic linker may bind lazily: the game's -z now binds the game's calls, and the
// C++ runtime is not linked to bind at load. The first free of a process would then run
// the linker's resolver inside the first release, which saves the registers it was
// entered with, the freed block's address among them, a kilobyte and more below the
// release, where its clearing does not reach. One allocation and release here, before
// any variable exists, has the resolver run for both now, and for the sized release
// (which calls the unsized one through the runtime's own table) that deleting a
// variable uses.
void BindTheAllocatorNow() {
  void* volatile block = ::operator new(1);
  ::operator delete(block);
#if defined(__cpp_sized_deallocation)
  void* volatile sized = ::operator new(1);
  ::operator delete(sized, 1);
#endif
  // Without sized releases (clang's default for MinGW), deleting a variable calls the
  // unsized one, bound above.
}

}  // namespace

bool StartProcessState() noexcept {
  RulesLoadStarts();
  try {
    random::MakeMixTable();
    // From the table's digest: new with every load, and no draw.
    if (random::gMixTable->HasEntries()) value::PrepareLoadKeys(random::TheMixTable().Digest());
    random::MakeSlotRandom();
    BindTheAllocatorNow();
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
