// After any call of the shipped library returns, no register but the result register
// may hold the plain value the call handled (the value it read, its argument, its
// result): whatever runs next in the thread can read them. Every register is read
// right after each call, on a variable that holds 0 and on one that holds a value.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hush_library.h"
#include "register_probe.h"

namespace hush::test {
namespace {

// Every register that carries no argument starts the call holding this.
constexpr std::uint64_t kFiller = 0x5aa5c33c96692dd2ULL;

enum class Kind { kGet, kSet, kAdd, kSub };
enum class Type { kInt64, kDouble, kFloat };

struct Call {
  const char* name;
  Kind kind;
  Type type;
  Function function;
};

// The twelve functions that handle a value, from the library's list.
std::vector<Call> EveryValueFunction() {
  std::vector<Call> calls;
  for (const Function f : EveryFunction()) {
    Kind kind = Kind::kGet;
    switch (OperationOf(f)) {
      case Operation::kGet: kind = Kind::kGet; break;
      case Operation::kSet: kind = Kind::kSet; break;
      case Operation::kAdd: kind = Kind::kAdd; break;
      case Operation::kSub: kind = Kind::kSub; break;
      default: continue;
    }
    const Type type = ViewOf(f) == View::kDouble ? Type::kDouble : ViewOf(f) == View::kFloat ? Type::kFloat : Type::kInt64;
    calls.push_back({NameOf(f), kind, type, f});
  }
  return calls;
}

// Distinctive values, none of whose 32-bit halves is 0 or the filler's.
struct Values {
  std::uint64_t stored;
  std::uint64_t argument;
};
Values DistinctiveValues(Type type) {
  switch (type) {
    case Type::kInt64: return {0x3c2d1e0f4b5a6978ULL, 0x0102030405060708ULL};
    case Type::kDouble: return {std::bit_cast<std::uint64_t>(6172.8125 + 1.0 / 3.0), std::bit_cast<std::uint64_t>(98.3515625 + 1.0 / 7.0)};
    case Type::kFloat: return {std::bit_cast<std::uint32_t>(4243.75f), std::bit_cast<std::uint32_t>(17.125f)};
  }
  return {};
}

std::uint64_t Combine(Type type, Kind kind, std::uint64_t a, std::uint64_t b) {
  const bool add = kind == Kind::kAdd;
  switch (type) {
    case Type::kInt64: return add ? a + b : a - b;
    case Type::kDouble: {
      const double x = std::bit_cast<double>(a), y = std::bit_cast<double>(b);
      return std::bit_cast<std::uint64_t>(add ? x + y : x - y);
    }
    case Type::kFloat: {
      const float x = std::bit_cast<float>(static_cast<std::uint32_t>(a));
      const float y = std::bit_cast<float>(static_cast<std::uint32_t>(b));
      return std::bit_cast<std::uint32_t>(add ? x + y : x - y);
    }
  }
  return 0;
}

// Where any of `plain` lies in the registers, as a 64-bit word or as the low 32 bits
// of one (an int32 or float), but for `allowed` (the result register). Empty when
// nowhere.
std::string Findings(const RegisterFile& after, const std::vector<std::uint64_t>& plain,
                     const std::uint64_t* allowed) {
  std::ostringstream found;
  auto look = [&](const std::uint64_t& lane, const std::string& where) {
    if (&lane == allowed) return;
    for (const std::uint64_t word : plain) {
      const auto low = static_cast<std::uint32_t>(word);
      if (word != 0 && lane == word) {
        found << where << " holds 0x" << std::hex << word << std::dec << "; ";
      } else if (low != 0 && (static_cast<std::uint32_t>(lane) == low ||
                              static_cast<std::uint32_t>(lane >> 32) == low)) {
        found << where << " holds the 32 bits 0x" << std::hex << low << std::dec << "; ";
      }
    }
  };
  for (int r = 0; r < kGeneralRegisterCount; ++r) look(after.general[r], kGeneralRegisterNames[r]);
  for (int x = 0; x < kVectorRegisterCount; ++x) {
    look(after.xmm[x][0], VectorLaneName(x, 0));
    look(after.xmm[x][1], VectorLaneName(x, 1));
  }
  return found.str();
}

// The callee-saved registers of the convention, which the call must give back: on
// AArch64 x19-x28 and the low halves of v8-v15, the high halves being scratch.
std::string CalleeSavedChanged(const RegisterFile& after) {
#if defined(__aarch64__)
  const char* const kSaved[] = {"x19", "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28"};
  constexpr int kFirstSavedXmm = 8, kLastSavedXmm = 15, kSavedHalves = 1;
#elif defined(_WIN32)
  const char* const kSaved[] = {"rbx", "rsi", "rdi", "r12", "r13", "r14", "r15"};
  constexpr int kFirstSavedXmm = 6, kLastSavedXmm = 15, kSavedHalves = 2;
#else
  const char* const kSaved[] = {"rbx", "r12", "r13", "r14", "r15"};
  constexpr int kFirstSavedXmm = 16, kLastSavedXmm = 15, kSavedHalves = 2;
#endif
  std::string changed;
  for (int r = 0; r < kGeneralRegisterCount; ++r) {
    for (const char* name : kSaved) {
      if (std::strcmp(name, kGeneralRegisterNames[r]) == 0 && after.general[r] != kFiller) changed += std::string(name) + " ";
    }
  }
  for (int x = kFirstSavedXmm; x <= kLastSavedXmm; ++x) {
    for (int half = 0; half < kSavedHalves; ++half) {
      if (after.xmm[x][half] != kFiller) changed += VectorLaneName(x, half) + " ";
    }
  }
  return changed;
}

class ShippedLibraryRegisters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error(); }

  const void* FunctionOf(const Call& call) const {
    switch (call.function) {
#define HUSH_ADDRESS(name, operation, valueType, draws, handle) \
  case Function::k##name: return reinterpret_cast<const void*>(lib.name);
      HUSH_EXPORTED_FUNCTIONS(HUSH_ADDRESS)
#undef HUSH_ADDRESS
    }
    return nullptr;
  }

  // Stores the value's bits through the set function of its view.
  bool Store(std::int64_t handle, Type type, std::uint64_t bits) const {
    switch (type) {
      case Type::kInt64: return lib.SetHushData(handle, static_cast<std::int64_t>(bits)) == 1;
      case Type::kDouble: return lib.SetHushDataDouble(handle, std::bit_cast<double>(bits)) == 1;
      case Type::kFloat: return lib.SetHushDataFloat(handle, std::bit_cast<float>(static_cast<std::uint32_t>(bits))) == 1;
    }
    return false;
  }
  std::uint64_t Stored(std::int64_t handle, Type type) const {
    switch (type) {
      case Type::kInt64: return static_cast<std::uint64_t>(lib.GetHushData(handle));
      case Type::kDouble: return std::bit_cast<std::uint64_t>(lib.GetHushDataDouble(handle));
      case Type::kFloat: return std::bit_cast<std::uint32_t>(lib.GetHushDataFloat(handle));
    }
    return 0;
  }

  HushLibrary lib;
};

TEST_F(ShippedLibraryRegisters, NoValueCallLeavesAPlainValueInAnyRegisterButTheResult) {
  const std::vector<Call> calls = EveryValueFunction();
  ASSERT_EQ(calls.size(), 12u);
  for (const Call& call : calls) {
    const Values distinctive = DistinctiveValues(call.type);
    for (const std::uint64_t stored : {std::uint64_t{0}, distinctive.stored}) {
      const std::int64_t handle = lib.CreateHushData(call.type == Type::kInt64 ? 1 : call.type == Type::kDouble ? 2 : 3);
      ASSERT_NE(handle, 0);
      ASSERT_TRUE(Store(handle, call.type, stored));
      const std::uint64_t argument = call.kind == Kind::kGet ? kFiller : distinctive.argument;
      const std::uint64_t result = call.kind == Kind::kGet   ? stored
                                   : call.kind == Kind::kSet ? argument
                                                             : Combine(call.type, call.kind, stored, argument);
      const ProbedCall probed = CallOf(FunctionOf(call), handle, argument, call.type != Type::kInt64, kFiller);
      RegisterFile after{};
      hush_probe_call(&probed, &after);
      const std::string what = std::string(call.name) + " on a variable holding " + (stored == 0 ? "0" : "a value");

      // The result register: the value read for a get, the success flag otherwise.
      const std::uint64_t* allowed = nullptr;
      if (call.kind == Kind::kGet) {
        allowed = call.type == Type::kInt64 ? &after.general[kRaxAt] : &after.xmm[0][0];
        const std::uint64_t mask = call.type == Type::kFloat ? 0xffffffffULL : ~std::uint64_t{0};
        EXPECT_EQ(*allowed & mask, stored) << what << ": the result register holds the value read";
      } else {
        EXPECT_EQ(after.general[kRaxAt] & 0xff, 1u) << what << " succeeded";
        EXPECT_EQ(Stored(handle, call.type), result) << what << " stored its result";
      }
      std::vector<std::uint64_t> plain = {result};
      if (stored != 0) plain.push_back(stored);
      if (call.kind != Kind::kGet) plain.push_back(argument);
      EXPECT_EQ(Findings(after, plain, allowed), "") << what;
      EXPECT_EQ(CalleeSavedChanged(after), "") << what << ": the callee-saved registers come back";
      lib.ReleaseHushData(handle);
    }
  }
}

// The probe finds what a call leaves: a function that returns at once leaves its
// arguments where the caller put them.
TEST_F(ShippedLibraryRegisters, TheProbeFindsAValueLeftInARegister) {
  constexpr std::uint64_t kValue = 0x3c2d1e0f4b5a6978ULL;
  for (const bool floating : {false, true}) {
    const ProbedCall probed = CallOf(reinterpret_cast<const void*>(&hush_probe_return_at_once), 7, kValue, floating, kFiller);
    RegisterFile after{};
    hush_probe_call(&probed, &after);
    const std::string found = Findings(after, {kValue}, nullptr);
#if defined(__aarch64__)
    const char* const where = floating ? "v0 (low)" : "x1";
#elif defined(_WIN32)
    const char* const where = floating ? "xmm1 (low)" : "rdx";
#else
    const char* const where = floating ? "xmm0 (low)" : "rsi";
#endif
    EXPECT_NE(found.find(std::string(where) + " holds"), std::string::npos) << found;
    EXPECT_EQ(Findings(after, {kValue >> 32}, nullptr).find("holds 0x"), std::string::npos)
        << "a value nowhere in the registers is not found";
    EXPECT_EQ(CalleeSavedChanged(after), "");
  }
}

}  // namespace
}  // namespace hush::test
