// Runs in a process of its own: its one test makes the process's first creation, which
// makes CounterRandom.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "api/process_state.h"
#include "dead_stack.h"
#include "hush.h"
#include "value/encoding.h"
#include "value/protected_value.h"

namespace hush {
namespace {

// The first creation reads the random device to make CounterRandom, and the device's
// frames reach deeper than any clearing: what they leave must hold none of the new
// variable's secrets (its counter start is in its memory in plain anyway). Searched for
// as the stack-aligned words that the compiler's saves and spills write.
TEST(FirstCreation, LeavesNoneOfTheVariablesSecretsInTheDevicesFrames) {
  if (!test::kStackScanMeasuresThisBuild) GTEST_SKIP() << test::kStackScanSkipReason;
  static std::int64_t created = 0;
  const test::Footprint footprint = test::FootprintOf([] { created = CreateHushData(2); }, 1);
  ASSERT_NE(created, 0);
  std::uint64_t expected = 0;
  value::ProtectedValue* variable = nullptr;
  ASSERT_TRUE(api::ActiveRegistry()->Lookup(created, expected, variable));
  std::vector<std::pair<const char*, std::uint64_t>> secrets = {
      {"the variable's address", reinterpret_cast<std::uintptr_t>(variable)},
      {"the index word's address", reinterpret_cast<std::uintptr_t>(variable->indexWord)},
      {"the index word", *variable->indexWord},
      {"the index pad", value::IndexPad(*variable)},
      {"the value pad", value::ValuePad(value::DecodeIndex(*variable))}};
  for (const value::Slot* slot : variable->slots) {
    secrets.push_back({"a slot's address", reinterpret_cast<std::uintptr_t>(slot)});
    secrets.push_back({"a slot's live word", slot->liveWord});
    secrets.push_back({"a slot's filler", slot->fillerWord});
  }
  // The check keys: the check state's bytes after its virtual table reference.
  const auto* state = reinterpret_cast<const unsigned char*>(&variable->checkState);
  for (std::size_t at = sizeof(void*); at + 8 <= sizeof(value::CheckState); at += 8) {
    std::uint64_t key = 0;
    std::memcpy(&key, state + at, 8);
    secrets.push_back({"a check key", key});
  }
  for (const std::uint64_t word : footprint.leftWords) {
    for (const auto& [what, secret] : secrets) EXPECT_NE(word, secret) << what;
    EXPECT_NE(static_cast<std::uint32_t>(word), variable->keyTail) << "keyTail";
    EXPECT_NE(static_cast<std::uint32_t>(word >> 32), variable->keyTail) << "keyTail";
  }
  ReleaseHushData(created);
}

}  // namespace
}  // namespace hush
