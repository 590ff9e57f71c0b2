// Tampering, counted: variables of every kind in many random states, every bit of their
// guarded state flipped in turn and read through GetHushData. A read must fail or give
// the true value; a success with another value is allowed only where the tampered
// state genuinely yields the expected check word (about 2^-32 per change), and then it
// must be exactly what that state decodes to. The observed detection rate is printed.
// HUSH_TAMPER_STATES overrides the number of states.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "library_doors.h"
#include "api/process_state.h"
#include "hush.h"
#include "reference_model.h"
#include "registry/handle_registry.h"
#include "value/encoding.h"
#include "value/read_write.h"

namespace hush::test {
namespace {

using value::ProtectedValue;

// 256 guarded bits a state: just over 10^6 flips.
constexpr std::uint64_t kDefaultStates = 3912;

std::uint64_t StatesFromEnvironment() {
  const char* text = std::getenv("HUSH_TAMPER_STATES");
  if (text == nullptr || *text == '\0') return kDefaultStates;
  return std::strtoull(text, nullptr, 0);
}

// The guarded state of one variable, in the order it is swept.
enum Field { kIndexWord, kLiveWord, kCounter, kKeyTail, kExpectedWord, kFieldCount };
const char* const kFieldNames[kFieldCount] = {"indexWord", "active liveWord", "counter", "keyTail",
                                              "expected check word"};

struct Tally {
  std::uint64_t flips = 0;
  std::uint64_t detected = 0;
  std::uint64_t trueValue = 0;   // undetected, and the read gave the true value
  std::uint64_t collisions = 0;  // undetected, and the tampered state genuinely verifies
};

// A variable made through the exported functions, with its internals and its registry
// entry in reach.
class Subject {
 public:
  explicit Subject(std::int32_t kind) : handle_(CreateHushData(kind)) {
    if (handle_ == 0) return;
    entry_ = EntriesForTesting(*api::ActiveRegistry()).at(handle_);
    std::uint64_t expected = 0;
    api::ActiveRegistry()->Lookup(handle_, expected, variable_);
  }
  ~Subject() { ReleaseHushData(handle_); }
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  bool valid() const { return handle_ != 0 && variable_ != nullptr; }
  std::int64_t handle() const { return handle_; }
  ProtectedValue& variable() const { return *variable_; }
  registry::RegistryEntry& entry() const { return *entry_; }

  value::Slot& ActiveSlot() const {
    return *variable_->slots[value::SlotOf(value::DecodeIndex(*variable_))];
  }

  // The bytes of a guarded field. The active slot is the one named before any flip.
  unsigned char* Bytes(Field field, std::size_t& size) const {
    switch (field) {
      case kIndexWord: size = 8; return reinterpret_cast<unsigned char*>(variable_->indexWord);
      case kLiveWord: size = 8; return reinterpret_cast<unsigned char*>(&ActiveSlot().liveWord);
      case kCounter: size = 4; return reinterpret_cast<unsigned char*>(&variable_->counter);
      case kKeyTail: size = 4; return reinterpret_cast<unsigned char*>(&variable_->keyTail);
      case kExpectedWord:
        size = 8;
        return reinterpret_cast<unsigned char*>(&entry_->expectedCheckWord);
      case kFieldCount: break;
    }
    size = 0;
    return nullptr;
  }

  // Whether the state as it now stands verifies against the registry's word, and if
  // so what a read would give.
  bool Verifies(std::uint64_t& word) const {
    const std::int32_t index = value::DecodeIndex(*variable_);
    if (index == 0) return false;
    const std::uint32_t slot = value::SlotOf(index);
    if (value::ComputeCheckWord(*variable_, value::KeyEntry(index), slot) !=
        entry_->expectedCheckWord) {
      return false;
    }
    word = value::UnscrambleValue(index, variable_->slots[slot]->liveWord);
    return true;
  }

 private:
  std::int64_t handle_;
  ProtectedValue* variable_ = nullptr;
  registry::RegistryEntry* entry_ = nullptr;
};

class TamperStatistics : public ::testing::Test {
 protected:
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }

  // A word that is never 0 in the view it is written in, so that a read of 0 can only
  // be a failure and a true-value read cannot be mistaken for one.
  std::uint64_t TrueWord(View view) {
    std::uint64_t word = 0;
    while (ReadBits(view, word) == 0) {
      switch (view) {
        case View::kInteger:
          word = Below(2) ? random_() : kIntegerPatterns[Below(std::size(kIntegerPatterns))];
          break;
        case View::kDouble:
          word = Below(2) ? random_() : kDoublePatterns[Below(std::size(kDoublePatterns))];
          break;
        case View::kFloat:
          word = Below(2) ? random_() & 0xffffffffULL
                          : kFloatPatterns[Below(std::size(kFloatPatterns))];
          break;
      }
    }
    return word;
  }

  // Writes `word` through the view's set function; the word read back is the word.
  static bool Store(std::int64_t handle, View view, std::uint64_t word) {
    switch (view) {
      case View::kInteger: return SetHushData(handle, std::bit_cast<std::int64_t>(word)) == 1;
      case View::kDouble: return SetHushDataDouble(handle, std::bit_cast<double>(word)) == 1;
      case View::kFloat:
        return SetHushDataFloat(handle, std::bit_cast<float>(static_cast<std::uint32_t>(word))) ==
               1;
    }
    return false;
  }

  // A random history: a few writes, sometimes a counter far from its start (negative,
  // or about to wrap), then the true value. Returns that value's word.
  std::uint64_t RandomState(const Subject& subject) {
    for (std::uint64_t w = Below(6); w > 0; --w) {
      const View view = static_cast<View>(Below(3));
      EXPECT_TRUE(Store(subject.handle(), view, TrueWord(view)));
    }
    if (Below(2) == 0) {
      static constexpr std::int32_t kEdges[] = {INT32_MAX, INT32_MIN, -1, 0, 55, 56, -56};
      // Unsigned arithmetic: stepping back from INT32_MIN wraps instead of overflowing.
      const std::uint32_t target =
          Below(2) ? static_cast<std::uint32_t>(random_())
                   : static_cast<std::uint32_t>(kEdges[Below(std::size(kEdges))]) -
                         static_cast<std::uint32_t>(Below(3));
      // Re-encode the current index one step before the target; the write that
      // follows does not verify, so it brings the registry's word up to date.
      ProtectedValue& variable = subject.variable();
      const std::int32_t index = value::DecodeIndex(variable);
      variable.counter = static_cast<std::int32_t>(target - 1u);
      value::EncodeIndex(variable, index);
    }
    const View view = static_cast<View>(Below(3));
    const std::uint64_t word = TrueWord(view);
    EXPECT_TRUE(Store(subject.handle(), view, word));
    return SetWord(view, word);
  }

  void SweepGuardedBits(const Subject& subject, std::uint64_t truth) {
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const auto field = static_cast<Field>(f);
      std::size_t size = 0;
      unsigned char* bytes = subject.Bytes(field, size);
      for (std::size_t bit = 0; bit < size * 8; ++bit) {
        const auto mask = static_cast<unsigned char>(1u << (bit % 8));
        bytes[bit / 8] ^= mask;
        const auto got = static_cast<std::uint64_t>(GetHushData(subject.handle()));
        Tally& tally = tallies_[f];
        ++tally.flips;
        std::uint64_t decoded = 0;
        if (got == 0) {
          ++tally.detected;
        } else if (got == truth) {
          ++tally.trueValue;
        } else if (subject.Verifies(decoded) && decoded == got) {
          ++tally.collisions;
        } else {
          ADD_FAILURE() << "flipping bit " << bit << " of " << kFieldNames[f] << " gave 0x"
                        << std::hex << got << " for a true value of 0x" << truth;
        }
        bytes[bit / 8] ^= mask;
        ASSERT_EQ(static_cast<std::uint64_t>(GetHushData(subject.handle())), truth)
            << "restoring bit " << bit << " of " << kFieldNames[f]
            << " did not restore the variable";
      }
    }
  }

  // Inactive slots and every filler word, changed in any way: reads go on giving the
  // true value, and a later write and read work.
  void ChangeUnguardedWords(const Subject& subject, std::uint64_t truth) {
    ProtectedValue& variable = subject.variable();
    const std::uint32_t active = value::SlotOf(value::DecodeIndex(variable));
    const std::uint64_t activeLive = variable.slots[active]->liveWord;
    for (std::uint32_t s = 0; s < 3; ++s) {
      value::Slot& slot = *variable.slots[s];
      const std::uint64_t changes[] = {random_(), ~slot.fillerWord, activeLive, 0,
                                       slot.liveWord ^ (1ULL << Below(64))};
      if (s != active) {
        slot.liveWord = changes[Below(std::size(changes))];
        ++unguardedChanges_;
        EXPECT_EQ(static_cast<std::uint64_t>(GetHushData(subject.handle())), truth)
            << "an inactive liveWord was guarded";
      }
      slot.fillerWord = changes[Below(std::size(changes))];
      ++unguardedChanges_;
      EXPECT_EQ(static_cast<std::uint64_t>(GetHushData(subject.handle())), truth)
          << "a fillerWord was guarded (slot " << s << (s == active ? ", active)" : ")");
    }
    const View view = static_cast<View>(Below(3));
    const std::uint64_t next = TrueWord(view);
    ASSERT_TRUE(Store(subject.handle(), view, next));
    EXPECT_EQ(static_cast<std::uint64_t>(GetHushData(subject.handle())), SetWord(view, next));
  }

  // One bit of a random guarded field flipped, then calls checked against the model:
  // a variable whose check fails takes writes (an add starts from 0), one whose index
  // no longer decodes takes none. Where no write succeeded the bit is put back.
  void WriteAfterAFailedCheck(const Subject& subject) {
    ReferenceModel model;
    ASSERT_EQ(model.Created(1, subject.handle()), "");
    ASSERT_EQ(CheckCall(model, {Function::kSetHushData, 0, subject.handle(), TrueWord(View::kInteger)}),
              "");

    const auto field = static_cast<Field>(Below(kFieldCount));
    std::size_t size = 0;
    unsigned char* bytes = subject.Bytes(field, size);
    const std::size_t bit = Below(size * 8);
    const auto mask = static_cast<unsigned char>(1u << (bit % 8));

    bytes[bit / 8] ^= mask;
    std::uint64_t decoded = 0;
    if (subject.Verifies(decoded)) {  // the ~2^-32 case: nothing to learn here
      bytes[bit / 8] ^= mask;
      return;
    }
    // Where the rules promise an undecodable index (keyTail, index word bytes 0..6) it
    // must be so; elsewhere the tampered state decides.
    const bool promisedUndecodable = field == kKeyTail || (field == kIndexWord && bit / 8 < 7);
    const bool decodes = value::DecodeIndex(subject.variable()) != 0;
    if (promisedUndecodable) {
      EXPECT_FALSE(decodes) << "bit " << bit << " of " << kFieldNames[field];
    }
    // An expected word flipped to 0 (one with a single bit set) refuses writes as an
    // undecodable index does: a write needs a stored word.
    const bool takesWrites = decodes && subject.entry().expectedCheckWord != 0;
    model.SetHealth(subject.handle(), takesWrites ? ReferenceModel::Health::kCheckFails
                                                  : ReferenceModel::Health::kUndecodable);
    ++(takesWrites ? writesAfterFailedCheck_ : writesAfterUndecodable_);

    static constexpr Function kChanges[] = {
        Function::kAddHushData, Function::kAddHushDataDouble, Function::kAddHushDataFloat,
        Function::kSubHushData, Function::kSubHushDataDouble, Function::kSubHushDataFloat,
        Function::kSetHushData, Function::kSetHushDataDouble, Function::kSetHushDataFloat};
    static constexpr Function kReads[] = {Function::kGetHushData, Function::kGetHushDataDouble,
                                          Function::kGetHushDataFloat};
    // Adds first and most often: the case the rules single out.
    const Function change = Below(2) ? kChanges[Below(3)] : kChanges[Below(std::size(kChanges))];
    std::array<Call, 3> calls = {Call{kReads[Below(3)], 0, subject.handle(), 0},
                                 Call{change, 0, subject.handle(), 0},
                                 Call{kReads[Below(3)], 0, subject.handle(), 0}};
    calls[1].operand = TrueWord(ViewOf(change));
    for (const Call& call : calls) {
      EXPECT_EQ(CheckCall(model, call), "")
          << "after flipping bit " << bit << " of " << kFieldNames[field];
    }
    if (model.HealthOf(subject.handle()) != ReferenceModel::Health::kSound) {
      bytes[bit / 8] ^= mask;
      model.SetHealth(subject.handle(), ReferenceModel::Health::kSound);
    }
    EXPECT_EQ(CheckCall(model, {Function::kGetHushData, 0, subject.handle(), 0}), "")
        << "after bit " << bit << " of " << kFieldNames[field] << " and a " << NameOf(change)
        << ", the variable does not read as the model says";
  }

  std::mt19937_64 random_{std::random_device{}()};
  std::array<Tally, kFieldCount> tallies_{};
  std::uint64_t unguardedChanges_ = 0;
  std::uint64_t writesAfterFailedCheck_ = 0;
  std::uint64_t writesAfterUndecodable_ = 0;
};

TEST_F(TamperStatistics, EveryGuardedBitFlipFailsTheReadOrGivesTheTrueValue) {
  ASSERT_NE(api::ActiveRegistry(), nullptr);
  const std::uint64_t states = StatesFromEnvironment();
  for (std::uint64_t state = 0; state < states; ++state) {
    const auto kind = static_cast<std::int32_t>(1 + state % 3);
    const Subject subject(kind);
    ASSERT_TRUE(subject.valid()) << "kind " << kind;
    const std::uint64_t truth = RandomState(subject);
    ASSERT_EQ(static_cast<std::uint64_t>(GetHushData(subject.handle())), truth);
    ASSERT_NO_FATAL_FAILURE(SweepGuardedBits(subject, truth))
        << "kind " << kind << ", state " << state;
    ASSERT_NO_FATAL_FAILURE(ChangeUnguardedWords(subject, truth));
    ASSERT_NO_FATAL_FAILURE(WriteAfterAFailedCheck(subject));
  }

  Tally total;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const Tally& t = tallies_[f];
    total.flips += t.flips;
    total.detected += t.detected;
    total.trueValue += t.trueValue;
    total.collisions += t.collisions;
    std::cout << "  " << kFieldNames[f] << ": " << t.detected << " of " << t.flips
              << " flips detected, " << t.trueValue << " gave the true value, " << t.collisions
              << " check collisions" << std::endl;
  }
  const double rate = static_cast<double>(total.detected) / static_cast<double>(total.flips);
  std::cout << "tampering: " << total.flips << " flips over " << states
            << " states, detection rate " << rate << " (" << total.flips - total.detected
            << " undetected); " << unguardedChanges_
            << " changes to unguarded words; writes after a failed check: "
            << writesAfterFailedCheck_ << " taken, " << writesAfterUndecodable_
            << " refused (index undecodable)" << std::endl;
  RecordProperty("flips", std::to_string(total.flips));
  RecordProperty("detected", std::to_string(total.detected));
  RecordProperty("detection_rate", std::to_string(rate));
  if (states >= 64) {
    EXPECT_GT(writesAfterFailedCheck_, 0u) << "no write met a failed check whose index decodes";
    EXPECT_GT(writesAfterUndecodable_, 0u) << "no write met an undecodable index";
  }
}

}  // namespace
}  // namespace hush::test
