// A game's own check, built in the game's configuration (a Debug game: no optimisation
// of its code), of the library it embeds: no call leaves a plain value in the stack
// below it, and every byte a call writes there is 0 again. The scan is the test
// suite's, compiled optimised so that its frames are the ones it expects.
#include <cstdio>
#include <random>

#include "dead_stack.h"
#include "hush.h"

int main() {
  using namespace hush::test;
  HushFunctions lib;
#define HUSH_LINK(name, operation, valueType, draws, handle) lib.name = &name;
  HUSH_EXPORTED_FUNCTIONS(HUSH_LINK)
#undef HUSH_LINK

  int failures = 0;
  if (!ScanFindsAPlantedValue()) {
    std::printf("the scan misses a value left behind on purpose\n");
    ++failures;
  }
  for (const StackCase& c : EveryValueCall()) {
    const std::string left = LeftInDeadStack(lib, c);
    if (!left.empty()) {
      std::printf("%s: %s\n", Describe(c).c_str(), left.c_str());
      ++failures;
    }
  }
  // The first creation reads the random device, far deeper than any clearing.
  ReleaseHushData(CreateHushData(1));
  for (const Function f : EveryFunction()) {
    // More draws in a row than the engine's state holds: a refill happens inside one.
    const Footprint footprint = FootprintOfCall(lib, f, static_cast<int>(std::mt19937::state_size) + 16);
    if (!footprint.left.empty() || footprint.reached == 0) {
      std::printf("%s: %s\n", NameOf(f),
                  footprint.reached == 0 ? "the probe saw no call" : footprint.left.c_str());
      ++failures;
    }
  }
  if (failures == 0) std::printf("no call left anything in the stack it wrote\n");
  return failures == 0 ? 0 : 1;
}
