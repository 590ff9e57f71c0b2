// Looks for plain values that a call into the library left in the stack below its
// caller: the value it read, its argument and its result, in every view.
//
// The call runs on a fresh thread whose stack was zeroed first, from a frame deep
// enough that the scanner's own frame (which lies where that frame lay) cannot cover
// what the library's frames left, and the scan starts above the library's shallowest
// frame. The values searched for are kept masked, so the scanner never holds them in
// plain form in the memory it scans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hush.h"
#include "reference_model.h"

namespace hush::test {

// The fifteen functions, however the test binary reaches them: linked directly, or
// resolved from the shipped library at load time (so that no lazy binding resolver
// runs during a probed call and leaves the arguments in frames of its own).
struct HushFunctions {
#define HUSH_MEMBER(name, operation, valueType, draws, handle) decltype(&::name) name = nullptr;
  HUSH_EXPORTED_FUNCTIONS(HUSH_MEMBER)
#undef HUSH_MEMBER
};

// One probed call: a get, set, add or subtract on a variable that holds `stored`, with
// `argument` (both as the bits of the function's view; a float's in the low four bytes).
struct StackCase {
  Function function;
  std::uint64_t stored;
  std::uint64_t argument;
};

// Every call that handles a value, in every view, on a variable holding 0 (the start
// of every counter, and what a failed read yields) and one holding a distinctive
// value, with a distinctive argument.
std::vector<StackCase> EveryValueCall();
std::string Describe(const StackCase& c);

// Creates a variable through `functions`, stores the case's value, makes the call on a
// fresh thread and scans the dead stack below it. Returns what was found where ("the
// result 24 bytes below the call"), or an empty string when nothing was.
std::string LeftInDeadStack(const HushFunctions& functions, const StackCase& c);

// What the dead stack holds depends on the code the compiler made. Sanitizers add
// frames, redzones and runtime calls of their own below the call, which keep copies
// the shipped code never makes: the scan measures uninstrumented builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kStackScanMeasuresThisBuild = false;
#else
inline constexpr bool kStackScanMeasuresThisBuild = true;
#endif
inline constexpr const char* kStackScanSkipReason =
    "skipped in sanitized builds: the sanitizers' own frames, redzones and runtime calls keep "
    "copies below the call that the shipped code never makes, so the scan measures "
    "uninstrumented builds only";

// The same scan for a call made some other way (through a wrapper): `probe` makes the
// call, reading what it needs from globals of its own, and the scan looks for the plain
// values that the case's call handles (`c.stored` being what the variable holds).
using Probe = void (*)();
std::string LeftInDeadStackAfter(Probe probe, const StackCase& c);

// What calls wrote in the stack below their caller, seen by filling that stack with a
// fill of known bytes before each call: how deep the deepest of them reached, and
// what the first to leave anything left there other than zeros (the return addresses
// in the probe's own frames, right below the call, aside). The honest form of the scan
// for every secret a call handles, named or not: addresses, keys, pads, values.
struct Footprint {
  std::size_t reached = 0;  // bytes below the call, down to the deepest byte written
  std::string left;         // empty when every byte written is 0 again
  std::vector<std::uint64_t> leftWords;  // the stack-aligned words the first such call left
};

// Makes the probe's call `calls` times on one fresh thread, refilling the stack below
// before each call; `beforeEach` (if any) runs before each fill, outside the probe.
Footprint FootprintOf(Probe probe, int calls, void (*beforeEach)() = nullptr);

// The fifteen functions, creation and release included.
std::vector<Function> EveryFunction();

// The footprint of `calls` calls of `function` through `functions`: creations of kind
// 2 (released again afterwards); releases of variables that hold a value, made before
// each call (three of the three kinds for ReleaseHushDataAll, which releases every
// variable there is); the value functions on one variable holding a value.
Footprint FootprintOfCall(const HushFunctions& functions, Function function, int calls,
                          void (*beforeEach)() = nullptr);

// Guards the scan itself: a probe that leaves a value behind on purpose must be found.
bool ScanFindsAPlantedValue();

}  // namespace hush::test
