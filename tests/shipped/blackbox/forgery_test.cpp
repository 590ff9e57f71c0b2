// A memory editor that knows the shipped library's layout and formulas, against the
// library loaded as a game loads it: it finds a variable through its registry entry in
// the heap (the handle, then the expected word, then the masked address; the mask is
// the build's constant), reads and writes the variable's memory, and never reads the
// library's own data. Its forgeries are those the check word allowed when each guarded
// field was XORed with a key of the variable's own: a copy of another variable's state
// with the keys re-chosen, and a chosen value written in place with its key re-chosen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "hush_library.h"

namespace hush::test {
namespace {

// The variable's object, as the tool knows it: its words by byte offset.
constexpr std::size_t kSlotsAt = 8;        // three slot references
constexpr std::size_t kIndexWordAt = 32;   // the index word's reference
constexpr std::size_t kCounterAt = 40;     // counter (4 bytes), then keyTail
constexpr std::size_t kCheckKeysAt = 56;   // the check state's four keys, after its class pointer
constexpr std::size_t kObjectBytes = 96;   // with the check state's last word
constexpr std::uint64_t kAddressMask = HUSH_ADDRESS_MASK;

struct Region {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// The process's private writable memory: where the heap is. Regions larger than 1 GiB
// are left out (a sanitizer's shadow, reserved and never touched).
std::vector<Region> WritableRegions() {
  constexpr std::uintptr_t kLargest = std::uintptr_t{1} << 30;
  std::vector<Region> regions;
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info;
  for (auto* at = static_cast<unsigned char*>(nullptr); VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<unsigned char*>(info.BaseAddress) + info.RegionSize) {
    const auto begin = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && info.Protect == PAGE_READWRITE &&
        info.RegionSize <= kLargest) {
      regions.push_back({begin, begin + info.RegionSize});
    }
    if (begin + info.RegionSize < begin) break;
  }
#else
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return regions;
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long long begin = 0, end = 0;
    char permissions[8] = {};
    int nameAt = 0;
    if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &begin, &end, permissions, &nameAt) < 3) continue;
    const char* name = line + nameAt;
    const bool anonymous = *name == '\n' || *name == '\0' || std::strncmp(name, "[heap]", 6) == 0;
    if (std::strncmp(permissions, "rw-p", 4) == 0 && anonymous && end - begin <= kLargest) {
      regions.push_back({static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(end)});
    }
  }
  std::fclose(maps);
#endif
  return regions;
}

bool Inside(const std::vector<Region>& regions, std::uintptr_t address, std::size_t bytes) {
  for (const Region& r : regions) {
    if (address >= r.begin && address + bytes <= r.end) return true;
  }
  return false;
}

// Words the scan reads may be a sanitizer's red zones: read them uninstrumented.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "thread")))
#endif
std::uint64_t Peek(std::uintptr_t address) {
  return *reinterpret_cast<const volatile std::uint64_t*>(address);
}

// A variable's registry entry: the one place in the heap whose three words are the
// handle, an expected word equal to it (a new variable's first check word is its
// handle) and a masked address that names an object whose block references all lie in
// the heap. Found once, when the variable is new; the entry stays where it is.
std::uintptr_t FindEntry(std::int64_t handle) {
  const std::vector<Region> regions = WritableRegions();
  const auto word = static_cast<std::uint64_t>(handle);
  std::vector<std::uintptr_t> found;
  for (const Region& r : regions) {
    for (std::uintptr_t at = r.begin; at + 24 <= r.end; at += 8) {
      if (Peek(at) != word || Peek(at + 8) != word) continue;
      const std::uintptr_t object = static_cast<std::uintptr_t>(Peek(at + 16) ^ kAddressMask);
      if (object % 8 != 0 || !Inside(regions, object, kObjectBytes)) continue;
      bool blocks = true;
      for (std::size_t s = 0; s < 4; ++s) blocks = blocks && Inside(regions, static_cast<std::uintptr_t>(Peek(object + kSlotsAt + 8 * s)), 8);
      if (blocks) found.push_back(at);
    }
  }
  return found.size() == 1 ? found[0] : 0;
}

std::uint64_t& WordAt(std::uintptr_t address) { return *reinterpret_cast<std::uint64_t*>(address); }

// One variable as the tool sees it: its object, its blocks, and which slot is active
// (the one whose live word is not its filler).
struct Variable {
  std::uintptr_t entry = 0;
  std::uintptr_t object = 0;

  std::uint64_t& Expected() const { return WordAt(entry + 8); }
  std::uint64_t& Word(std::size_t at) const { return WordAt(object + at); }
  std::uintptr_t Slot(int s) const { return static_cast<std::uintptr_t>(Word(kSlotsAt + 8 * static_cast<std::size_t>(s))); }
  std::uint64_t& Live(int s) const { return WordAt(Slot(s)); }
  std::uint64_t& Filler(int s) const { return WordAt(Slot(s) + 8); }
  std::uint64_t& IndexWord() const { return WordAt(static_cast<std::uintptr_t>(Word(kIndexWordAt))); }
  std::uint64_t& Key(int i) const { return Word(kCheckKeysAt + 8 * static_cast<std::size_t>(i)); }
  int ActiveSlot() const {
    int active = -1;
    for (int s = 0; s < 3; ++s) {
      if (Live(s) != Filler(s)) active = active == -1 ? s : -2;
    }
    return active;
  }
};

// Everything of a variable the tool copies: the object but its block references, and
// the blocks' contents.
struct State {
  std::uint64_t object[kObjectBytes / 8];
  std::uint64_t live[3], filler[3];
  std::uint64_t indexWord;
  explicit State(const Variable& v) {
    for (std::size_t w = 0; w < kObjectBytes / 8; ++w) object[w] = v.Word(8 * w);
    for (int s = 0; s < 3; ++s) {
      live[s] = v.Live(s);
      filler[s] = v.Filler(s);
    }
    indexWord = v.IndexWord();
  }
  void CopyOnto(const Variable& v) const {
    for (std::size_t w = 0; w < kObjectBytes / 8; ++w) {
      if (8 * w >= kSlotsAt && 8 * w < kIndexWordAt + 8) continue;
      v.Word(8 * w) = object[w];
    }
    for (int s = 0; s < 3; ++s) {
      v.Live(s) = live[s];
      v.Filler(s) = filler[s];
    }
    v.IndexWord() = indexWord;
  }
};

class ShippedLibraryForgery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error(); }
  void TearDown() override {
    if (lib.loaded()) lib.ReleaseHushDataAll();
  }
  // A new variable found in memory, then holding `value`.
  Variable NewHolding(std::int64_t& handle, std::int64_t value) {
    handle = lib.CreateHushData(1);
    Variable v;
    EXPECT_NE(handle, 0);
    v.entry = FindEntry(handle);
    EXPECT_NE(v.entry, 0u) << "the tool finds the entry of handle " << handle;
    if (v.entry == 0) return v;
    v.object = static_cast<std::uintptr_t>(WordAt(v.entry + 16) ^ kAddressMask);
    EXPECT_EQ(lib.SetHushData(handle, value), 1);
    EXPECT_GE(v.ActiveSlot(), 0) << "one slot holds the value";
    return v;
  }
  HushLibrary lib;
};

// The tool's layout is the library's: each word it takes for a key enters the check
// word (a change to it alone fails the read, and undone the read verifies again).
TEST_F(ShippedLibraryForgery, TheWordsTheToolTakesForKeysAreGuarded) {
  std::int64_t handle = 0;
  const Variable v = NewHolding(handle, 31337);
  ASSERT_NE(v.object, 0u);
  for (int i = 0; i < 4; ++i) {
    v.Key(i) ^= 0x100;
    EXPECT_EQ(lib.GetHushData(handle), 0) << "key " << i;
    v.Key(i) ^= 0x100;
    EXPECT_EQ(lib.GetHushData(handle), 31337) << "key " << i;
  }
}

// A's whole state copied onto B, B's keys re-chosen so that each field XORed with its
// key gives what B's did: key' = B's key ^ B's field ^ A's field. The tool cannot
// decode the slot index, so the table entry in the counter's word is unknown: it tries
// every difference two entries can have (they lie in 1..1024), 2048 reads. None may
// read A's value; beside them the verbatim copy, and B's own state put back, which
// reads B's value again.
TEST_F(ShippedLibraryForgery, ACopyWithReChosenCheckKeysNeverReadsTheCopiedValue) {
  std::int64_t a = 0, b = 0;
  const Variable from = NewHolding(a, 999999);
  const Variable onto = NewHolding(b, 5);
  ASSERT_NE(from.object, 0u);
  ASSERT_NE(onto.object, 0u);
  const State own(onto);
  const int ownSlot = onto.ActiveSlot(), fromSlot = from.ActiveSlot();
  const std::uint64_t ownFields[3] = {onto.IndexWord(), onto.Live(ownSlot), onto.Word(kCounterAt) & 0xffffffffu};
  const std::uint64_t fromFields[3] = {from.IndexWord(), from.Live(fromSlot), from.Word(kCounterAt) & 0xffffffffu};
  std::uint64_t ownKeys[4];
  for (int i = 0; i < 4; ++i) ownKeys[i] = onto.Key(i);

  State(from).CopyOnto(onto);
  EXPECT_EQ(lib.GetHushData(b), 0) << "verbatim copy";
  onto.Key(0) = ownKeys[0] ^ ownFields[0] ^ fromFields[0];
  onto.Key(1) = ownKeys[1] ^ ownFields[1] ^ fromFields[1];
  onto.Key(3) = ownKeys[3];
  const std::uint64_t slotDifference = static_cast<std::uint64_t>(ownSlot ^ fromSlot) << 48;
  int copiedReads = 0;
  for (std::uint64_t entryDifference = 0; entryDifference < 2048; ++entryDifference) {
    onto.Key(2) = ownKeys[2] ^ ownFields[2] ^ fromFields[2] ^ (entryDifference << 32) ^ slotDifference;
    copiedReads += lib.GetHushData(b) == 999999;
  }
  EXPECT_EQ(copiedReads, 0) << "a copy with re-chosen keys read the copied value";
  own.CopyOnto(onto);
  EXPECT_EQ(lib.GetHushData(b), 5) << "B's own state verifies again";
  EXPECT_EQ(lib.GetHushData(a), 999999);
}

// In place: the live word XORed with the difference of the shown and the chosen value
// (byte-reversed, as the scrambling lays them), the live word's key re-chosen to give
// its old input. Beside it the same write with the key left alone.
TEST_F(ShippedLibraryForgery, AChosenValueWithReChosenCheckKeyReadsZero) {
  constexpr std::int64_t kShown = 5;
  constexpr std::int64_t kChosen = 123456789;
  for (const bool reChosen : {false, true}) {
    std::int64_t b = 0;
    const Variable v = NewHolding(b, kShown);
    ASSERT_NE(v.object, 0u);
    const int s = v.ActiveSlot();
    const std::uint64_t live = v.Live(s);
    const std::uint64_t forged = live ^ __builtin_bswap64(static_cast<std::uint64_t>(kShown ^ kChosen));
    v.Live(s) = forged;
    if (reChosen) v.Key(1) ^= live ^ forged;
    EXPECT_EQ(lib.GetHushData(b), 0) << (reChosen ? "key re-chosen" : "the live word alone");
    v.Live(s) = live;
    if (reChosen) v.Key(1) ^= live ^ forged;
    EXPECT_EQ(lib.GetHushData(b), kShown) << "put back, it verifies again";
  }
}

}  // namespace
}  // namespace hush::test
