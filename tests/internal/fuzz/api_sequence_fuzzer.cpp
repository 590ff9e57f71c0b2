// libFuzzer target: each input is a sequence of calls to the fifteen exported functions,
// every result checked against the reference model. A disagreement traps, so libFuzzer
// keeps the input; the sanitizers catch what the model cannot see.
//
// Input format, one call after another until the bytes run out:
//   function byte          its value mod 15 picks the function, in the order of Function
//   CreateHushData:        kind byte: below 0xc0 gives 1 + value mod 3; otherwise a bad
//                          kind from a table, or (0xff) four raw bytes
//   other calls:           handle byte (below), then for sets, adds and subtracts an
//                          operand byte: below 0x80 picks a bit pattern of the view from
//                          the model's tables; otherwise raw bytes follow (8, or 4 for a
//                          float)
//   handle byte h:         h < 0x80: live handle number h (mod the live count)
//                          0x80..0x9f: a released handle
//                          0xa0..0xbf: a live handle (next byte) changed: its
//                                      neighbours, plus 2^32, negated, high half set,
//                                      cut to 32 bits and sign-extended
//                          0xc0..0xdf: a constant (0, -1, 2^32, INT64_MIN, ...)
//                          0xe0..0xff: eight raw bytes
// Missing bytes read as zero. Every input starts and ends with an empty registry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "library_doors.h"
#include "api/process_state.h"
#include "hush.h"
#include "reference_model.h"
#include "retired_handles.h"

namespace {

using hush::test::Call;
using hush::test::Function;
using hush::test::ReferenceModel;
using hush::test::View;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint64_t Raw(int bytes) {
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value |= static_cast<std::uint64_t>(Byte()) << (8 * k);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

[[noreturn]] void Disagree(const std::string& what) {
  std::fprintf(stderr, "the library and the model disagree: %s\n", what.c_str());
  __builtin_trap();
}

std::size_t RegisteredCount() { return EntriesForTesting(*hush::api::ActiveRegistry()).size(); }

class Decoder {
 public:
  Decoder(Input& input, const ReferenceModel& model) : input_(input), model_(model) {}

  Call Next() {
    Call call;
    call.function = static_cast<Function>(input_.Byte() % hush::test::kFunctionCount);
    if (call.function == Function::kCreateHushData) {
      call.kind = Kind();
    } else if (call.function != Function::kReleaseHushDataAll) {
      call.handle = Handle();
      if (TakesOperand(call.function)) call.operand = Operand(hush::test::ViewOf(call.function));
    }
    if (call.function == Function::kReleaseHushData && model_.IsLive(call.handle)) Retire(call.handle);
    if (call.function == Function::kReleaseHushDataAll) {
      for (const std::int64_t handle : model_.LiveHandles()) Retire(handle);
    }
    return call;
  }

 private:
  static bool TakesOperand(Function function) {
    switch (function) {
      case Function::kGetHushData:
      case Function::kGetHushDataDouble:
      case Function::kGetHushDataFloat:
      case Function::kReleaseHushData: return false;
      default: return true;
    }
  }

  std::int32_t Kind() {
    const std::uint8_t k = input_.Byte();
    if (k < 0xc0) return 1 + k % 3;
    if (k == 0xff) return static_cast<std::int32_t>(static_cast<std::uint32_t>(input_.Raw(4)));
    return hush::test::kBadKinds[k % std::size(hush::test::kBadKinds)];
  }

  std::int64_t Handle() {
    const std::uint8_t h = input_.Byte();
    const std::vector<std::int64_t>& live = model_.LiveHandles();
    if (h < 0x80) return live.empty() ? 0 : live[h % live.size()];
    if (h < 0xa0) return retired_.empty() ? h : retired_[h % retired_.size()];
    if (h < 0xc0) {
      const std::int64_t base = live.empty() ? 1 : live[input_.Byte() % live.size()];
      switch (h % 7) {
        case 0: return base + 1;
        case 1: return base - 1;
        case 2: return base + (std::int64_t{1} << 32);
        case 3: return -base;
        case 4:
          return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) |
                                           0xffffffff00000000ULL);
        default: return static_cast<std::int32_t>(static_cast<std::uint32_t>(base));
      }
    }
    if (h < 0xe0) return hush::test::kUnissuedHandles[h % std::size(hush::test::kUnissuedHandles)];
    return static_cast<std::int64_t>(input_.Raw(8));
  }

  std::uint64_t Operand(View view) {
    const std::uint8_t v = input_.Byte();
    switch (view) {
      case View::kInteger:
        return v < 0x80 ? hush::test::kIntegerPatterns[v % std::size(hush::test::kIntegerPatterns)]
                        : input_.Raw(8);
      case View::kDouble:
        return v < 0x80 ? hush::test::kDoublePatterns[v % std::size(hush::test::kDoublePatterns)]
                        : input_.Raw(8);
      case View::kFloat:
        return v < 0x80 ? hush::test::kFloatPatterns[v % std::size(hush::test::kFloatPatterns)]
                        : input_.Raw(4);
    }
    return 0;
  }

  void Retire(std::int64_t handle) { retired_.Retire(handle); }

  Input& input_;
  const ReferenceModel& model_;
  hush::test::RetiredHandles retired_{32};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (hush::api::ActiveRegistry() == nullptr) Disagree("the library did not start");
  ReleaseHushDataAll();
  ReferenceModel model;
  Input input(data, size);
  Decoder decoder(input, model);
  while (!input.empty()) {
    const Call call = decoder.Next();
    const std::string mismatch = hush::test::CheckCall(model, call);
    if (!mismatch.empty()) Disagree(mismatch);
    if (call.function == Function::kReleaseHushDataAll && RegisteredCount() != 0) {
      Disagree("ReleaseHushDataAll left variables registered");
    }
  }
  if (RegisteredCount() != model.LiveCount())
    Disagree("the registry and the model hold different counts");
  ReleaseHushDataAll();  // nothing may stay allocated between inputs
  return 0;
}
