// A game keeps its score twice: in a plain field and in a protected variable. Each
// round the score changes and a memory scanner running inside the process searches
// all writable memory for it, narrowing its candidates the way cheat tools do. Then a
// memory editor tries two cheats on both scores: overwriting every location that
// changed with the score, and rolling changed locations back to an earlier snapshot.
//
// Last, a decoy round: the score also held by the C++ wrapper with a decoy, a plain copy
// left where a scanner finds it, so that the cheater's edit becomes the game's
// detection while the true score stays.
//
// Only the public headers and the shipped library are used. The scanner keeps the value
// it looks for XOR-masked, so that it never finds its own copy of it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "hush.h"
#include "hush.hpp"
#include "process_memory.h"

namespace {

constexpr std::uint64_t kMask = 0x9d3b5a17c6e2f481ULL;
const std::int64_t kRounds[] = {48213, 1203450, 1337, 26001, 777, 98765};  // start, then points won
constexpr std::int64_t kCheatValue = 99999999;

struct Player {
  char name[16];
  std::int64_t plainScore;
  std::int64_t protectedScore;  // a handle, not the score
};

// The decoy round's score, on the heap as a game's object would be.
struct DecoyedPlayer {
  hush::Int64 score;
};

// The four ways a scanner reads a number: int32, int64, float and double.
struct Target {
  std::uint64_t masked[4];
  std::size_t bytes[4];
};

Target TargetFor(std::int64_t score) {
  Target t{};
  const auto asInt32 = static_cast<std::uint32_t>(static_cast<std::int32_t>(score));
  const auto asFloat = static_cast<float>(score);
  const auto asDouble = static_cast<double>(score);
  std::uint32_t floatBits = 0;
  std::uint64_t doubleBits = 0;
  std::memcpy(&floatBits, &asFloat, 4);
  std::memcpy(&doubleBits, &asDouble, 8);
  t.masked[0] = asInt32 ^ (kMask & 0xffffffffULL);
  t.masked[1] = static_cast<std::uint64_t>(score) ^ kMask;
  t.masked[2] = floatBits ^ (kMask & 0xffffffffULL);
  t.masked[3] = doubleBits ^ kMask;
  t.bytes[0] = 4;
  t.bytes[1] = 8;
  t.bytes[2] = 4;
  t.bytes[3] = 8;
  return t;
}

bool Matches(const unsigned char* p, const Target& t, int type) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, t.bytes[type]);
  const std::uint64_t mask = t.bytes[type] == 8 ? kMask : (kMask & 0xffffffffULL);
  return (word ^ mask) == t.masked[type];
}

// Cheat-tool style narrowing: the first scan keeps every 4-byte-aligned match, later
// scans keep only the candidates that now hold the new value.
class Scanner {
 public:
  void Scan(const Target& target) {
    std::thread([&] {
      // The scanner's own stack is left out: it holds the (masked) value it looks for.
      const int marker = 0;
      const std::vector<demo::Region> regions = demo::WritableRegions({&marker});
      for (int type = 0; type < 4; ++type) {
        std::vector<unsigned char*>& list = candidates_[type];
        if (!started_) {
          for (const demo::Region& region : regions) {
            for (std::size_t at = 0; at + target.bytes[type] <= region.size; at += 4) {
              if (Matches(region.base + at, target, type)) list.push_back(region.base + at);
            }
          }
        } else {
          std::vector<unsigned char*> kept;
          for (unsigned char* address : list) {
            if (Readable(regions, address, target.bytes[type]) && Matches(address, target, type)) kept.push_back(address);
          }
          list.swap(kept);
        }
      }
    }).join();
    started_ = true;
  }
  // Candidates of the given type at the given address, and elsewhere.
  std::size_t At(int type, const void* address) const {
    std::size_t n = 0;
    for (const unsigned char* c : candidates_[type]) n += c == address ? 1 : 0;
    return n;
  }
  std::size_t Elsewhere(int type, const void* address) const { return candidates_[type].size() - At(type, address); }
  const std::vector<unsigned char*>& Found(int type) const { return candidates_[type]; }

 private:
  static bool Readable(const std::vector<demo::Region>& regions, const unsigned char* p, std::size_t bytes) {
    for (const demo::Region& r : regions) {
      if (p >= r.base && p + bytes <= r.base + r.size) return true;
    }
    return false;
  }
  std::vector<unsigned char*> candidates_[4];
  bool started_ = false;
};

// A copy of the regions that hold the game's heap, to find what a round changed. It
// allocates nothing from the heap it copies, or it would find its own footprints.
class Snapshot {
 public:
  explicit Snapshot(const std::vector<demo::Region>& regions) : regions_(regions) {
    for (const demo::Region& r : regions_) bytes_ += r.size;
    copy_ = static_cast<unsigned char*>(demo::MapScratch(bytes_));
    if (copy_ == nullptr) std::abort();
    std::size_t at = 0;
    for (const demo::Region& r : regions_) {
      std::memcpy(copy_ + at, r.base, r.size);
      at += r.size;
    }
  }
  ~Snapshot() { demo::UnmapScratch(copy_, bytes_); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Addresses of the 8-byte words that differ between two snapshots of the same regions.
  std::vector<std::uint64_t*> ChangedSince(const Snapshot& earlier) const {
    std::vector<std::uint64_t*> changed;
    std::size_t at = 0;
    for (const demo::Region& r : regions_) {
      for (std::size_t offset = 0; offset + 8 <= r.size; offset += 8) {
        if (std::memcmp(copy_ + at + offset, earlier.copy_ + at + offset, 8) != 0) {
          changed.push_back(reinterpret_cast<std::uint64_t*>(r.base + offset));
        }
      }
      at += r.size;
    }
    return changed;
  }
  // The 4-byte and the 8-byte word this snapshot holds for a live address.
  std::uint32_t Word32At(const void* address) const {
    std::uint32_t word = 0;
    std::memcpy(&word, CopyOf(address, 4), 4);
    return word;
  }
  std::uint64_t WordAt(const std::uint64_t* address) const {
    std::uint64_t word = 0;
    std::memcpy(&word, CopyOf(address, 8), 8);
    return word;
  }

 private:
  // Where this snapshot keeps the bytes of a live address; zeros for an address it
  // did not copy.
  const unsigned char* CopyOf(const void* address, std::size_t bytes) const {
    static const unsigned char kNothing[8] = {};
    std::size_t at = 0;
    for (const demo::Region& r : regions_) {
      const auto* p = static_cast<const unsigned char*>(address);
      if (p >= r.base && p + bytes <= r.base + r.size) return copy_ + at + static_cast<std::size_t>(p - r.base);
      at += r.size;
    }
    return kNothing;
  }

  const std::vector<demo::Region>& regions_;
  unsigned char* copy_ = nullptr;
  std::size_t bytes_ = 0;
};

// The regions of the game's heap: those that hold blocks the game allocated. A memory
// editor that wrote all over the process would crash it; cheat tools keep to the heap.
std::vector<demo::Region> HeapRegions(const std::vector<void*>& probes) {
  const int marker = 0;
  std::vector<demo::Region> heap;
  for (const demo::Region& r : demo::WritableRegions({&marker})) {
    for (const void* probe : probes) {
      const auto* p = static_cast<const unsigned char*>(probe);
      if (p >= r.base && p < r.base + r.size) {
        heap.push_back(r);
        break;
      }
    }
  }
  return heap;
}

const char* Verdict(bool readOk, std::int64_t value, std::int64_t truth) {
  if (!readOk) return "caught: the read fails (0)";
  return value == truth ? "no effect" : "CHANGED UNNOTICED";
}

// A protected variable that holds `score`, for one cheat.
std::int64_t ProtectedHolding(std::int64_t score) {
  const std::int64_t handle = CreateHushData(2);
  if (handle == 0 || SetHushData(handle, score) != 1) std::abort();
  return handle;
}

struct OverwriteResult {
  std::size_t words;
  std::int64_t plain, protectedRead, truth;
};

// Overwrites every heap word that changed while both scores moved on.
OverwriteResult OverwriteChanged(Player& player, const std::vector<demo::Region>& heap) {
  const std::int64_t h = ProtectedHolding(player.plainScore);
  std::vector<std::uint64_t*> changed;
  {
    const Snapshot before(heap);
    player.plainScore += 500;
    AddHushData(h, 500);
    const Snapshot after(heap);
    changed = after.ChangedSince(before);
  }
  const std::int64_t truth = player.plainScore;
  for (std::uint64_t* word : changed) *word = static_cast<std::uint64_t>(kCheatValue);
  const OverwriteResult result{changed.size(), player.plainScore, GetHushData(h), truth};
  player.plainScore = truth;
  ReleaseHushData(h);
  return result;
}

struct RollbackResult {
  std::size_t words = 0;
  std::int64_t earlier = 0, later = 0;
  std::int64_t plainSingle = 0;  // the plain score after rolling back its own word
  std::size_t caught = 0, noEffect = 0, changedValue = 0;
  std::int64_t plainAll = 0, protectedAll = 0;
};

// Rolls back what changed during a round to the snapshot taken before it: first one
// word at a time (each put back afterwards), then all of them together.
RollbackResult RollBack(Player& player, const std::vector<demo::Region>& heap) {
  RollbackResult r;
  const std::int64_t h = ProtectedHolding(player.plainScore);
  const Snapshot earlier(heap);
  r.earlier = player.plainScore;
  player.plainScore += 4000;
  AddHushData(h, 4000);
  r.later = player.plainScore;
  const Snapshot later(heap);
  const std::vector<std::uint64_t*> changed = later.ChangedSince(earlier);
  r.words = changed.size();
  auto* plainWord = reinterpret_cast<std::uint64_t*>(&player.plainScore);
  for (std::uint64_t* word : changed) {
    *word = earlier.WordAt(word);
    if (word == plainWord) {
      r.plainSingle = player.plainScore;
    } else {
      const std::int64_t read = GetHushData(h);
      if (read == 0) ++r.caught;
      else if (read == r.later) ++r.noEffect;
      else ++r.changedValue;
    }
    *word = later.WordAt(word);
  }
  for (std::uint64_t* word : changed) *word = earlier.WordAt(word);
  r.plainAll = player.plainScore;
  r.protectedAll = GetHushData(h);
  player.plainScore = r.later;
  ReleaseHushData(h);
  return r;
}

struct IncreaseResult {
  int writes = 0;
  std::size_t atPlain = 0, elsewhere = 0;
  std::size_t caught = 0, noEffect = 0, changedValue = 0;
};

// The "increased by 1" narrowing: the game adds 1 to both scores at every write, and
// the scanner keeps the int32 words of the heap that rose by exactly 1 each time. The
// variable's counter rises by 1 at every write too, so it survives: the scanner has
// located the variable. Then it sets each survivor as a cheat would.
IncreaseResult FollowIncreasesByOne(Player& player, const std::vector<demo::Region>& heap) {
  IncreaseResult r;
  const std::int64_t h = ProtectedHolding(player.plainScore);
  std::size_t words = 0;
  for (const demo::Region& region : heap) words += region.size / 4;
  // One flag per heap word, kept off the heap that is being scanned.
  auto* kept = static_cast<unsigned char*>(demo::MapScratch(words));
  if (kept == nullptr) std::abort();
  std::memset(kept, 1, words);
  auto forEachKept = [&](auto&& visit) {
    std::size_t k = 0;
    for (const demo::Region& region : heap) {
      for (std::size_t offset = 0; offset + 4 <= region.size; offset += 4, ++k) {
        if (kept[k] != 0) visit(region.base + offset, kept[k]);
      }
    }
  };
  for (r.writes = 0; r.writes < 5; ++r.writes) {
    const Snapshot before(heap);
    player.plainScore += 1;
    AddHushData(h, 1);
    const Snapshot after(heap);
    forEachKept([&](unsigned char* address, unsigned char& flag) {
      if (after.Word32At(address) != before.Word32At(address) + 1u) flag = 0;
    });
  }
  const std::int64_t truth = player.plainScore;
  forEachKept([&](unsigned char* address, unsigned char&) {
    if (address == reinterpret_cast<unsigned char*>(&player.plainScore)) {
      ++r.atPlain;
      return;
    }
    ++r.elsewhere;
    std::uint32_t saved;
    std::memcpy(&saved, address, 4);
    const std::uint32_t cheat = saved + 1000u;
    std::memcpy(address, &cheat, 4);
    const std::int64_t read = GetHushData(h);
    if (read == 0) ++r.caught;
    else if (read == truth) ++r.noEffect;
    else ++r.changedValue;
    std::memcpy(address, &saved, 4);
  });
  demo::UnmapScratch(kept, words);
  ReleaseHushData(h);
  return r;
}

// The game's detection handler: counts what the wrapper reports.
std::size_t gDecoyReports = 0;
std::size_t gOtherReports = 0;
void OnDetection(const hush::Detection& detection) noexcept {
  if (detection.operation == hush::Operation::Decoy) {
    ++gDecoyReports;
  } else {
    ++gOtherReports;
  }
}

struct DecoyResult {
  std::size_t atDecoy = 0;
  std::size_t elsewhere = 0;
  bool truthKept = false;
  bool decoyRestored = false;
};

// The scanner finds the decoyed score (one exact scan, then one that follows it after the
// game adds to it), the cheater sets what it found, and the game reads on.
DecoyResult DecoyRound(std::int64_t start) {
  DecoyResult r;
  auto* player = new DecoyedPlayer{hush::Int64(start, hush::withDecoy)};
  const hush::DetectionHandler previous = hush::SetDetectionHandler(&OnDetection);
  Scanner scanner;
  scanner.Scan(TargetFor(start));
  player->score += 250;
  scanner.Scan(TargetFor(start + 250));
  for (int type = 0; type < 4; ++type) {
    for (std::size_t i = 0; i < scanner.Found(type).size(); ++i) {
      const unsigned char* address = scanner.Found(type)[i];
      const auto* object = reinterpret_cast<const unsigned char*>(&player->score);
      const bool inObject = address >= object && address < object + sizeof(player->score);
      // The int64 decoy is also an int32 match at the same address.
      if (!inObject) ++r.elsewhere;
      else if (type == 1) ++r.atDecoy;
    }
  }
  // The cheat: every int64 candidate set to the cheat value.
  for (unsigned char* address : scanner.Found(1)) std::memcpy(address, &kCheatValue, 8);
  r.truthKept = player->score.get() == start + 250;
  std::int64_t decoy = 0;
  if (!scanner.Found(1).empty()) std::memcpy(&decoy, scanner.Found(1)[0], 8);
  r.decoyRestored = decoy == start + 250;
  hush::SetDetectionHandler(previous);
  delete player;
  return r;
}

}  // namespace

int main() {
  auto* player = new Player{"player one", 0, 0};
  player->protectedScore = CreateHushData(1);
  if (player->protectedScore == 0) {
    std::puts("CreateHushData failed");
    return 1;
  }
  const std::int64_t h = player->protectedScore;
  std::vector<void*> probes = {player};
  for (int i = 0; i < 8; ++i) probes.push_back(std::malloc(32));

  std::puts("hush demo: one score in a plain variable, the same score in a protected one.");
  std::puts("Each round a memory scanner searches all writable memory for the score shown on");
  std::puts("screen, as int32, int64, float and double, and keeps the addresses that follow it.\n");
  std::puts("round  score     candidates (int32/int64/float/double)");
  std::puts("                 at the plain score   anywhere else");

  Scanner scanner;
  const void* plainAddress = &player->plainScore;
  std::size_t rounds = 0;
  for (const std::int64_t points : kRounds) {
    player->plainScore += points;
    AddHushData(h, points);
    scanner.Scan(TargetFor(player->plainScore));
    ++rounds;
    std::printf("%5zu  %-8" PRId64 "  %zu/%zu/%zu/%zu              %zu/%zu/%zu/%zu\n", rounds, player->plainScore,
                scanner.At(0, plainAddress), scanner.At(1, plainAddress), scanner.At(2, plainAddress),
                scanner.At(3, plainAddress), scanner.Elsewhere(0, plainAddress), scanner.Elsewhere(1, plainAddress),
                scanner.Elsewhere(2, plainAddress), scanner.Elsewhere(3, plainAddress));
  }
  const bool plainFound = scanner.At(1, plainAddress) == 1;
  std::size_t followers = 0;
  for (int type = 0; type < 4; ++type) followers += scanner.Elsewhere(type, plainAddress);
  const bool protectedRead = GetHushData(h) == player->plainScore;

  const std::vector<demo::Region> heap = HeapRegions(probes);
  const OverwriteResult overwrite = OverwriteChanged(*player, heap);
  const RollbackResult rollback = RollBack(*player, heap);
  const IncreaseResult increase = FollowIncreasesByOne(*player, heap);

  std::printf("\nThe protected score reads back correctly: %s\n\n", protectedRead ? "yes" : "NO");
  std::puts("cheat                                   plain score                    protected score");
  std::printf("follow the score over %zu rounds         %-30s %s\n", rounds,
              plainFound ? "found: 1 address" : "not found",
              followers == 0 ? "never found" : "FOUND");
  std::printf("overwrite the %zu words that changed     %-30s %s\n", overwrite.words,
              overwrite.plain == kCheatValue ? "set to 99999999, unnoticed" : "unchanged",
              Verdict(overwrite.protectedRead != 0, overwrite.protectedRead, overwrite.truth));
  std::printf("roll back one changed word at a time   %-30s %zu of %zu caught, %zu no effect\n",
              rollback.plainSingle == rollback.earlier ? "rolled back, unnoticed" : "unchanged", rollback.caught,
              rollback.words - 1, rollback.noEffect);
  std::printf("roll back all %zu changed words          %-30s %s\n", rollback.words,
              rollback.plainAll == rollback.earlier ? "rolled back, unnoticed" : "unchanged",
              rollback.protectedAll == rollback.earlier ? "rolled back (a whole earlier state)"
              : rollback.protectedAll == 0              ? "caught: the read fails (0)"
                                                        : "CHANGED UNNOTICED");
  char located[64];
  std::snprintf(located, sizeof(located), "located: %zu word%s rose by 1", increase.elsewhere,
                increase.elsewhere == 1 ? "" : "s");
  char label[64];
  std::snprintf(label, sizeof(label), "follow \"increased by 1\" over %d adds", increase.writes);
  std::printf("%-39s%-30s %s; set: %zu caught, %zu no effect\n", label,
              increase.atPlain == 1 ? "found: 1 address" : "not found", located, increase.caught,
              increase.noEffect);
  std::puts("\nA partial change to the protected variable is caught: its next read fails and");
  std::puts("returns 0. Putting back every word the library changed restores an earlier,");
  std::puts("consistent state, which no check inside the process can tell from the past.");
  std::puts("The variable's counter rises by 1 at every write, so a scan for \"increased by 1\"");
  std::puts("finds it when the game adds 1 per write: that locates the variable, and changing");
  std::puts("the counter is caught like any other change.");

  const DecoyResult decoy = DecoyRound(player->plainScore + 1);
  std::puts("\nDecoy round: the score held by hush::Int64 with a decoy (hush::withDecoy).");
  std::printf("%-39s%s\n", "scan for the score, then follow it",
              decoy.atDecoy == 1 && decoy.elsewhere == 0 ? "found: 1 address, the decoy" : "NOT THE DECOY ALONE");
  if (decoy.elsewhere != 0) std::printf("  (%zu candidates elsewhere)\n", decoy.elsewhere);
  std::printf("%-39s%s\n", "set it to 99999999",
              gDecoyReports == 1 && gOtherReports == 0 && decoy.truthKept && decoy.decoyRestored
                  ? "reported once; the score stays, the decoy is set back"
                  : "NOT AS DOCUMENTED");
  std::puts("A decoy is readable by any scanner: use it for values that may be seen, not changed.");

  ReleaseHushDataAll();
  for (std::size_t i = 1; i < probes.size(); ++i) std::free(probes[i]);
  delete player;
  const bool ok = plainFound && followers == 0 && protectedRead && overwrite.protectedRead == 0 &&
                  rollback.changedValue == 0 && increase.atPlain == 1 && increase.changedValue == 0 &&
                  decoy.atDecoy == 1 && decoy.elsewhere == 0 && gDecoyReports == 1 && gOtherReports == 0 &&
                  decoy.truthKept && decoy.decoyRestored;
  return ok ? 0 : 1;
}
