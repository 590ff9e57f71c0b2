// hush::Protected<T> for every family of value types against the shipped library: round
// trips of edge values, wrapping at each width, the words a value spans and their
// encoding against the known-answer table both wrappers read, a changed word of a
// multi-word value, the handle words bound to their object, and the decoys.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "detection_log.h"
#include "hush.hpp"

namespace {

struct Vec3 {
  float x, y, z;
};
struct Pose {  // with a constructor, and no default one: still trivially copyable
  Pose(double a, double b) : position(a), angle(b) {}
  double position, angle;
};
struct Inventory {
  std::uint32_t counts[16];
};
enum class Class : std::uint8_t { Warrior = 1, Mage = 2, Rogue = 200 };
enum Level : std::int32_t { kLevelOne = 1, kLevelLast = 0x7FFFFFFF };

static_assert(hush::Int8::kVariables == 1 && hush::Double::kVariables == 1);
static_assert(hush::Protected<Vec3>::kVariables == 2 && hush::Protected<Inventory>::kVariables == 8);
static_assert(std::is_same_v<hush::UInt16, hush::Protected<std::uint16_t>> &&
              std::is_same_v<hush::Bool, hush::Protected<bool>> &&
              std::is_same_v<hush::unlocked::Int32, hush::Protected<std::int32_t, hush::CallerLocks>>);
static_assert(std::is_same_v<hush::Variable<double>, hush::Double>, "the first releases' name stays");

// Arithmetic for numbers only; a struct from itself. Which operands each type takes,
// and the refusals, are in wrapper_operands_test.cpp and wrapper_refusals.cpp.
template <typename V, typename = void>
struct IncrementCompiles : std::false_type {};
template <typename V>
struct IncrementCompiles<V, std::void_t<decltype(++std::declval<V&>())>> : std::true_type {};
static_assert(!IncrementCompiles<hush::Bool>::value && !IncrementCompiles<hush::Protected<Vec3>>::value &&
              !IncrementCompiles<hush::Protected<Class>>::value && IncrementCompiles<hush::UInt8>::value);
static_assert(std::is_convertible_v<Level, hush::Protected<Level>>);
static_assert(std::is_convertible_v<Vec3, hush::Protected<Vec3>>);

std::vector<hush::Detection>& Detections() { return hush::test::DetectionLog::log(); }

class WrapperTypes : public ::testing::Test {
 protected:
  const hush::test::DetectionLog detections_;
};

template <typename T>
std::vector<std::uint64_t> WordsOf(const T& value) {
  std::vector<std::uint64_t> words((sizeof(T) + 7) / 8, 0);
  std::memcpy(words.data(), &value, sizeof(T));
  return words;
}
template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every word as the integer view shows it: the word's bits plus the key of its handle.
template <typename P>
void ExpectEncodedWords(const P& object, const typename P::value_type& value) {
  const std::vector<std::uint64_t> words = WordsOf(value);
  for (std::size_t i = 0; i < P::kVariables; ++i) {
    const std::int64_t handle = object.handle(i);
    EXPECT_EQ(static_cast<std::uint64_t>(GetHushData(handle)), words[i] + hush::KeyFor(handle)) << "word " << i;
  }
}

// Stores each value, reads it back byte for byte, checks every word's encoding.
template <typename P>
void ExpectRoundTrips(const std::vector<typename P::value_type>& values) {
  for (const auto& value : values) {
    P object(value);
    ASSERT_TRUE(object.valid());
    const auto read = object.try_get();
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(SameBytes(*read, value));
    ExpectEncodedWords(object, value);
    P other;
    ASSERT_TRUE(other.set(value));
    EXPECT_TRUE(SameBytes(other.get(), value));
  }
}

// ---- One table per family ------------------------------------------------------------

template <typename T>
std::vector<T> IntegerEdges() {
  using L = std::numeric_limits<T>;
  return {T{0}, T{1}, static_cast<T>(L::max()), static_cast<T>(L::min()), static_cast<T>(L::max() - 1),
          static_cast<T>(L::min() + 1), static_cast<T>(~T{0})};
}

TEST_F(WrapperTypes, IntegersOfEveryWidthAndSignRoundTripTheirEdges) {
  ExpectRoundTrips<hush::Int8>(IntegerEdges<std::int8_t>());
  ExpectRoundTrips<hush::Int16>(IntegerEdges<std::int16_t>());
  ExpectRoundTrips<hush::Int32>(IntegerEdges<std::int32_t>());
  ExpectRoundTrips<hush::Int64>(IntegerEdges<std::int64_t>());
  ExpectRoundTrips<hush::UInt8>(IntegerEdges<std::uint8_t>());
  ExpectRoundTrips<hush::UInt16>(IntegerEdges<std::uint16_t>());
  ExpectRoundTrips<hush::UInt32>(IntegerEdges<std::uint32_t>());
  ExpectRoundTrips<hush::UInt64>(IntegerEdges<std::uint64_t>());
  EXPECT_TRUE(Detections().empty());
}

// max + 1 is min and min - 1 is max at each width, by every arithmetic call.
template <typename P>
void ExpectWrapping() {
  using T = typename P::value_type;
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  P counter(kMax);
  ASSERT_TRUE(counter.add(T{1}));
  EXPECT_EQ(counter.get(), kMin);
  ASSERT_TRUE(counter.sub(T{1}));
  EXPECT_EQ(counter.get(), kMax);
  ++counter;
  EXPECT_EQ(counter.get(), kMin);
  EXPECT_EQ(counter--, kMin);
  EXPECT_EQ(counter.get(), kMax);
  using U = std::make_unsigned_t<T>;
  counter += kMax;  // max + max: 2^n - 2 modulo 2^n, as unsigned arithmetic gives it
  EXPECT_EQ(counter.get(), static_cast<T>(static_cast<U>(static_cast<U>(kMax) + static_cast<U>(kMax))));
  ExpectEncodedWords(counter, counter.get());
}

TEST_F(WrapperTypes, IntegersWrapAtTheirOwnWidth) {
  ExpectWrapping<hush::Int8>();
  ExpectWrapping<hush::Int16>();
  ExpectWrapping<hush::Int32>();
  ExpectWrapping<hush::Int64>();
  ExpectWrapping<hush::UInt8>();
  ExpectWrapping<hush::UInt16>();
  ExpectWrapping<hush::UInt32>();
  ExpectWrapping<hush::UInt64>();
  hush::UInt8 small(std::uint8_t{250});
  small += std::uint8_t{10};
  EXPECT_EQ(small.get(), 4);
  hush::Int16 signedSmall(std::int16_t{-32768});
  signedSmall -= std::int16_t{1};
  EXPECT_EQ(signedSmall.get(), 32767);
  EXPECT_TRUE(Detections().empty());
}

TEST_F(WrapperTypes, FloatingValuesRoundTripEveryBitPattern) {
  std::vector<double> doubles;
  for (const std::uint64_t bits : {0ULL, 1ULL << 63, 0x7FF8DEADBEEF0001ULL, 0x7FF0000000000001ULL,
                                   0xFFF4000000001234ULL, 0x7FF0000000000000ULL, 0xFFF0000000000000ULL, 1ULL,
                                   0x7FEFFFFFFFFFFFFFULL}) {
    doubles.push_back(std::bit_cast<double>(bits));
  }
  std::vector<float> floats;
  for (const std::uint32_t bits :
       {0u, 0x80000000u, 0x7FC0BEEFu, 0x7F800001u, 0xFFA01234u, 0x7F800000u, 0xFF800000u, 1u, 0x7F7FFFFFu}) {
    floats.push_back(std::bit_cast<float>(bits));
  }
  ExpectRoundTrips<hush::Double>(doubles);
  ExpectRoundTrips<hush::Float>(floats);
  hush::Float single(16777216.0f);
  ASSERT_TRUE(single.add(1.0f));
  EXPECT_EQ(single.get(), 16777216.0f) << "binary32 arithmetic, never through double";
  EXPECT_TRUE(Detections().empty());
}

TEST_F(WrapperTypes, FlagsAndEnumsRoundTripAndRefuseWordsNoWriteLeaves) {
  ExpectRoundTrips<hush::Bool>({false, true});
  ExpectRoundTrips<hush::Protected<Class>>({Class::Warrior, Class::Mage, Class::Rogue});
  ExpectRoundTrips<hush::Protected<Level>>({kLevelOne, kLevelLast});
  EXPECT_TRUE(Detections().empty());

  // A bool's word holding 2, or a byte above an 8-bit value, was never written.
  hush::Bool premium(true);
  ASSERT_EQ(SetHushData(premium.handle(), static_cast<std::int64_t>(2 + hush::KeyFor(premium.handle()))), 1);
  EXPECT_FALSE(premium.try_get().has_value());
  hush::UInt8 level(std::uint8_t{3});
  ASSERT_EQ(SetHushData(level.handle(), static_cast<std::int64_t>(0x103 + hush::KeyFor(level.handle()))), 1);
  EXPECT_FALSE(level.try_get().has_value());
  ASSERT_EQ(Detections().size(), 2u);
  EXPECT_EQ(Detections()[0].variable, &premium);
  EXPECT_EQ(Detections()[1].variable, &level);
}

TEST_F(WrapperTypes, StructsSpanOneVariablePerWordAndRoundTrip) {
  ExpectRoundTrips<hush::Protected<Vec3>>({Vec3{0, 0, 0}, Vec3{1.5f, -2.25f, 3e38f},
                                           Vec3{-0.0f, std::bit_cast<float>(0x7FC0BEEFu), 1e-45f}});
  Inventory full{};
  for (std::uint32_t i = 0; i < 16; ++i) full.counts[i] = 0xFFFFFFFFu - i * 0x01010101u;
  ExpectRoundTrips<hush::Protected<Inventory>>({Inventory{}, full});
  hush::Protected<Pose> pose(Pose(12.5, -0.75));
  EXPECT_EQ(pose.get().position, 12.5);
  EXPECT_EQ(pose.get().angle, -0.75);
  hush::Protected<Vec3> position(Vec3{1, 2, 3});
  std::vector<std::int64_t> handles;
  for (std::size_t i = 0; i < position.kVariables; ++i) handles.push_back(position.handle(i));
  EXPECT_NE(handles[0], handles[1]) << "each word in a variable of its own";
  position.reset();
  for (const std::int64_t handle : handles) EXPECT_EQ(SetHushData(handle, 1), 0) << "reset released every word";
  EXPECT_TRUE(Detections().empty());
}

// ---- A changed word of a multi-word value ------------------------------------------------

TEST_F(WrapperTypes, AChangedWordOfAMultiWordValueIsReportedOnceAndNothingIsReturned) {
  Inventory stored{};
  for (std::uint32_t i = 0; i < 16; ++i) stored.counts[i] = i * 7 + 1;
  for (std::size_t word = 0; word < hush::Protected<Inventory>::kVariables; ++word) {
    Detections().clear();
    hush::Protected<Inventory> bag(stored);
    // A word whose variable no longer reads (the memory changed behind the library's
    // back: tests/internal/wrapper changes each byte; here it is released behind it).
    ReleaseHushData(bag.handle(word));
    EXPECT_FALSE(bag.try_get().has_value()) << "word " << word;
    const Inventory zero = bag.get();
    EXPECT_TRUE(SameBytes(zero, Inventory{})) << "get() gives nothing of the value";
    ASSERT_EQ(Detections().size(), 2u) << "one report per failed read";
    EXPECT_EQ(Detections()[0].operation, hush::Operation::Read);
    EXPECT_EQ(Detections()[0].handle, bag.handle(0));
  }
  Detections().clear();
  hush::Protected<Vec3> position(Vec3{1, 2, 3});
  ReleaseHushData(position.handle(1));
  EXPECT_FALSE(position.set(Vec3{4, 5, 6})) << "a word that cannot be written fails the write";
  ASSERT_EQ(Detections().size(), 1u);
  EXPECT_EQ(Detections()[0].operation, hush::Operation::Set);
}

// ---- The handle words, bound to their object --------------------------------------------

// The object's memory as an editor who knows the layout sees it: the handle words
// follow the lock.
template <typename P>
std::uint64_t* HandleWords(P& object) {
  auto* bytes = reinterpret_cast<unsigned char*>(&object);
  return reinterpret_cast<std::uint64_t*>(bytes + ((sizeof(std::mutex) + 7) & ~std::size_t{7}));
}

TEST_F(WrapperTypes, SwappedHandleWordsNameNoVariableAndAreReported) {
  hush::Int64 gold(1000);
  hush::Int64 silver(5);
  std::uint64_t* a = HandleWords(gold);
  std::uint64_t* b = HandleWords(silver);
  std::swap(*a, *b);
  EXPECT_FALSE(gold.try_get().has_value()) << "gold would read silver's value";
  EXPECT_FALSE(silver.try_get().has_value());
  EXPECT_FALSE(gold.add(1));
  ASSERT_EQ(Detections().size(), 3u);
  EXPECT_EQ(Detections()[0].handle, 0) << "the word names no variable";
  std::swap(*a, *b);
  EXPECT_EQ(gold.get(), 1000) << "nothing was written through the swapped words";
  EXPECT_EQ(silver.get(), 5);
}

TEST_F(WrapperTypes, ACopiedHandleWordSharesNoVariableAndIsReported) {
  std::int64_t released = 0;
  {
    hush::Int64 original(42);
    hush::Int64 copy(7);
    released = copy.handle();
    *HandleWords(copy) = *HandleWords(original);
    EXPECT_FALSE(copy.try_get().has_value());
    EXPECT_FALSE(copy.set(9));
    ASSERT_EQ(Detections().size(), 2u);
    EXPECT_EQ(original.get(), 42) << "the copy wrote nothing into the original's variable";
  }
  EXPECT_EQ(Detections().size(), 2u) << "destroying both reported nothing more";
  EXPECT_EQ(GetHushData(released), static_cast<std::int64_t>(7 + hush::KeyFor(released)))
      << "the copy's own variable is left to the game's ReleaseHushDataAll, never freed twice";
  ReleaseHushData(released);
}

TEST_F(WrapperTypes, AMovedObjectRebindsItsHandleWords) {
  hush::Protected<Vec3> first(Vec3{1, 2, 3});
  const std::int64_t handle = first.handle(1);
  hush::Protected<Vec3> second(std::move(first));
  EXPECT_EQ(second.handle(1), handle);
  EXPECT_TRUE(SameBytes(second.get(), Vec3{1, 2, 3}));
  hush::Protected<Vec3> third;
  third = std::move(second);
  EXPECT_TRUE(SameBytes(third.get(), Vec3{1, 2, 3}));
  EXPECT_FALSE(second.valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(Detections().empty());
}

// The attack on an invertible binding: one handle that leaked (from dead stack, a
// register, a report), with its object's word and address, solved for the module's
// key, and the key used to rebind another object's words. Each row guesses the key
// as one invertible mix of the address would give it; with every such guess, the
// rebound word must name no variable and the read must be reported.
std::uint64_t UndoXorShift(std::uint64_t z, int shift) {
  std::uint64_t x = z;
  for (int i = 0; i < 64 / shift + 1; ++i) x = z ^ (x >> shift);
  return x;
}
std::uint64_t OddInverse(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
std::uint64_t InverseKeyFor(std::uint64_t key) {  // public arithmetic: KeyFor undone
  std::uint64_t z = UndoXorShift(key, 31) * OddInverse(0x94D049BB133111EBULL);
  z = UndoXorShift(z, 27) * OddInverse(0xBF58476D1CE4E5B9ULL);
  return UndoXorShift(z, 30) - 0x9E3779B97F4A7C15ULL;
}

TEST_F(WrapperTypes, OneLeakedHandleGivesNoKeyThatRebindsAnotherObject) {
  struct Guess {
    const char* how;
    // The key solved from binding b of an object at address a (index 0), and the
    // binding it predicts for an object at address a2, index i.
    std::uint64_t (*solve)(std::uint64_t b, std::uint64_t a);
    std::uint64_t (*predict)(std::uint64_t key, std::uint64_t a2, std::size_t i);
  };
  const Guess guesses[] = {
      {"KeyFor((address ^ key) + index)",
       [](std::uint64_t b, std::uint64_t a) { return InverseKeyFor(b) ^ a; },
       [](std::uint64_t key, std::uint64_t a2, std::size_t i) {
         return hush::KeyFor(static_cast<std::int64_t>((a2 ^ key) + i));
       }},
      {"KeyFor((address + index) ^ key)",
       [](std::uint64_t b, std::uint64_t a) { return InverseKeyFor(b) ^ a; },
       [](std::uint64_t key, std::uint64_t a2, std::size_t i) {
         return hush::KeyFor(static_cast<std::int64_t>((a2 + i) ^ key));
       }},
      {"KeyFor(address + index) ^ key",
       [](std::uint64_t b, std::uint64_t a) { return b ^ hush::KeyFor(static_cast<std::int64_t>(a)); },
       [](std::uint64_t key, std::uint64_t a2, std::size_t i) {
         return hush::KeyFor(static_cast<std::int64_t>(a2 + i)) ^ key;
       }},
  };
  for (const Guess& guess : guesses) {
    SCOPED_TRACE(guess.how);
    Detections().clear();
    hush::Int64 a(std::int64_t{100});
    hush::Protected<Vec3> b(Vec3{999999.0f, 5.0f, 6.0f});
    const std::int64_t leaked = a.handle();
    const auto addressA = reinterpret_cast<std::uintptr_t>(&a);
    const auto addressB = reinterpret_cast<std::uintptr_t>(&b);
    const std::uint64_t key = guess.solve(*HandleWords(a) ^ static_cast<std::uint64_t>(leaked), addressA);
    // What the key says b's second handle is, and the word that names it in a.
    const std::uint64_t handleB = HandleWords(b)[1] ^ guess.predict(key, addressB, 1);
    EXPECT_NE(handleB, static_cast<std::uint64_t>(b.handle(1))) << "the key gave another object's handle";
    const std::uint64_t saved = *HandleWords(a);
    // a's own binding the key predicts by construction: what it must not give is b's.
    *HandleWords(a) = handleB ^ guess.predict(key, addressA, 0);
    EXPECT_FALSE(a.try_get().has_value()) << "a read through a word rebound with the solved key";
    ASSERT_EQ(Detections().size(), 1u);
    EXPECT_EQ(Detections()[0].handle, 0) << "the rebound word names no variable";
    *HandleWords(a) = saved;
    EXPECT_EQ(a.get(), 100);
  }
}

// ---- Decoys ----------------------------------------------------------------------------

// Where the decoy lies: the one place in the object that holds the value's bytes.
template <typename P>
unsigned char* DecoyOf(P& object, const typename P::value_type& value) {
  auto* bytes = reinterpret_cast<unsigned char*>(&object);
  for (std::size_t at = 0; at + sizeof(value) <= sizeof(P); ++at) {
    if (std::memcmp(bytes + at, &value, sizeof(value)) == 0) return bytes + at;
  }
  return nullptr;
}

TEST_F(WrapperTypes, ADecoyHoldsThePlainValueWhereAScanFindsIt) {
  hush::Int64 plain(std::int64_t{0x5EC0DE5EC0DE});
  EXPECT_EQ(DecoyOf(plain, std::int64_t{0x5EC0DE5EC0DE}), nullptr) << "no decoy unless asked for";
  hush::Int64 gold(std::int64_t{0x5EC0DE5EC0DE}, hush::withDecoy);
  ASSERT_TRUE(gold.has_decoy());
  ASSERT_NE(DecoyOf(gold, std::int64_t{0x5EC0DE5EC0DE}), nullptr);
  gold += 1;
  EXPECT_NE(DecoyOf(gold, std::int64_t{0x5EC0DE5EC0DF}), nullptr) << "the decoy follows every write";
  EXPECT_TRUE(Detections().empty());
}

// The decoy changed by a cheater: each call through the object reports it once, sets it
// back, and works on the true value.
TEST_F(WrapperTypes, AChangedDecoyIsReportedOnceRestoredAndTheTruthKept) {
  struct Step {
    const char* call;
    bool (*make)(hush::Int32&);
    std::int32_t expected;
  };
  const Step steps[] = {
      {"get", [](hush::Int32& v) { return v.get() == 500; }, 500},
      {"try_get", [](hush::Int32& v) { return v.try_get() == std::optional<std::int32_t>(500); }, 500},
      {"add", [](hush::Int32& v) { return v.add(std::int32_t{5}); }, 505},
      {"sub", [](hush::Int32& v) { return v.sub(std::int32_t{5}); }, 495},
      {"set", [](hush::Int32& v) { return v.set(std::int32_t{7}); }, 7},
  };
  for (const Step& step : steps) {
    Detections().clear();
    hush::Int32 score(std::int32_t{500}, hush::withDecoy);
    unsigned char* decoy = DecoyOf(score, std::int32_t{500});
    ASSERT_NE(decoy, nullptr);
    const std::int32_t cheat = 999999;
    std::memcpy(decoy, &cheat, sizeof cheat);
    EXPECT_TRUE(step.make(score)) << step.call;
    ASSERT_EQ(Detections().size(), 1u) << step.call;
    EXPECT_EQ(Detections()[0].operation, hush::Operation::Decoy);
    EXPECT_EQ(Detections()[0].variable, &score);
    std::int32_t now = 0;
    std::memcpy(&now, decoy, sizeof now);
    EXPECT_EQ(now, step.expected) << step.call << ": the decoy is set back to the true value";
    EXPECT_EQ(score.get(), step.expected);
    EXPECT_EQ(Detections().size(), 1u) << step.call << ": reported once";
  }
}

TEST_F(WrapperTypes, AChangedDecoyOfAStructIsRestored) {
  hush::Protected<Vec3> position(Vec3{1, 2, 3}, hush::withDecoy);
  unsigned char* decoy = DecoyOf(position, Vec3{1, 2, 3});
  ASSERT_NE(decoy, nullptr);
  const Vec3 teleport{100, 200, 300};
  std::memcpy(decoy, &teleport, sizeof teleport);
  EXPECT_TRUE(SameBytes(position.get(), Vec3{1, 2, 3}));
  ASSERT_EQ(Detections().size(), 1u);
  EXPECT_EQ(Detections()[0].operation, hush::Operation::Decoy);
  EXPECT_NE(DecoyOf(position, Vec3{1, 2, 3}), nullptr);
}

// ---- The known answers both wrappers read -------------------------------------------------

std::uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// The first word the wrapper makes of a value of T whose word has these bits.
template <typename T>
std::uint64_t FirstWordOf(std::uint64_t bits) {
  T value;
  std::memcpy(&value, &bits, sizeof(T));
  hush::detail::Words<T> words;
  words.From(&value);
  return words.bits[0];
}

std::optional<std::uint64_t> StoredWordOf(const std::string& type, std::uint64_t bits) {
  using Convert = std::uint64_t (*)(std::uint64_t);
  static const std::map<std::string, Convert> kTypes = {
      {"int64", FirstWordOf<std::int64_t>},   {"uint64", FirstWordOf<std::uint64_t>},
      {"int32", FirstWordOf<std::int32_t>},   {"uint32", FirstWordOf<std::uint32_t>},
      {"int16", FirstWordOf<std::int16_t>},   {"uint16", FirstWordOf<std::uint16_t>},
      {"int8", FirstWordOf<std::int8_t>},     {"uint8", FirstWordOf<std::uint8_t>},
      {"bool", FirstWordOf<bool>},            {"double", FirstWordOf<double>},
      {"float", FirstWordOf<float>},
  };
  const auto found = kTypes.find(type);
  if (found == kTypes.end()) return std::nullopt;
  return found->second(bits);
}

TEST(WrapperKnownAnswers, KeysAndStoredWordsMatchTheSharedTableWordForWord) {
  std::ifstream table(HUSH_WRAPPER_KNOWN_ANSWERS);
  ASSERT_TRUE(table.is_open()) << HUSH_WRAPPER_KNOWN_ANSWERS;
  std::size_t keys = 0;
  std::size_t words = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string kind;
    if (!(fields >> kind) || kind[0] == '#') continue;
    if (kind == "key") {
      std::string handle, key;
      fields >> handle >> key;
      EXPECT_EQ(hush::KeyFor(static_cast<std::int64_t>(Hex(handle))), Hex(key)) << line;
      ++keys;
    } else if (kind == "word") {
      std::string type, handleText, bitsText, wordText;
      fields >> type >> handleText >> bitsText >> wordText;
      const auto handle = static_cast<std::int64_t>(Hex(handleText));
      const std::uint64_t bits = Hex(bitsText);
      // The wrapper's own conversion of a value of the row's type into its word, then
      // its own encoding of that word under the row's handle.
      const auto stored = StoredWordOf(type, bits);
      if (!stored) {
        ADD_FAILURE() << "unknown type in " << line;
        continue;
      }
      EXPECT_EQ(hush::detail::Encode(handle, *stored), Hex(wordText)) << line;
      ++words;
    } else {
      ADD_FAILURE() << "unknown line: " << line;
    }
  }
  EXPECT_GE(keys, 7u);
  EXPECT_GE(words, 80u);
}

}  // namespace
