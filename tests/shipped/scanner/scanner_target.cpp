// A game for the memory-scanner test. It keeps scores, plain ones in fields of its own
// and protected ones through the shipped library, and changes them on command while the
// test drives scanmem against this process, as a cheater drives a game.
//
// Commands arrive on stdin, one a line, and each gets one reply line on stdout:
//   new ID plain|protected int|double|float   ok RANGES   (the score, holding 0)
//   set|add|sub ID MASKED                      ok
//   get ID                                     ok MASKED   (what the score reads back)
//   free ID                                    ok
//   ping                                       ok          (a round without a write)
//   decoyed ID                                 ok RANGE    (a hush::Int64 with a decoy,
//                                                           holding 0: the object's memory)
//   dset|dadd|dsub ID MASKED                   ok          (through the wrapper object)
//   dget ID                                    ok MASKED   (the object's get())
//   dreports ID                                ok DECOYS OTHERS  (reports for the object)
//   dfree ID                                   ok
// A value is the score's 8-byte value word (a float in bytes 0..3), XORed with
// kValueMask and written in hexadecimal. Neither the command text nor a parsed argument
// is ever the plain value, so a protected score's value can only be found where the
// library leaves it. RANGES lists the score's memory as ADDRESS+BYTES,... in hexadecimal,
// for the test's report only: the plain field, or for a protected score the words that
// its own writes change (found by comparing this process's memory before and after).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hush.h"
#include "hush.hpp"
#include "process_memory.h"

namespace {

// Read at run time, so that the compiler cannot fold a mask and a masked constant into
// the plain value.
volatile std::uint64_t kValueMask = 0x9d3b5a17c6e2f481ULL;

enum class View { kInt, kDouble, kFloat };

struct Score {
  bool plain = false;
  View view = View::kInt;
  std::int64_t handle = 0;  // protected
  union Field {
    std::int64_t i;
    double d;
    float f;
  };
  volatile Field* field = nullptr;  // plain: on the heap, where a game keeps its state
};

double AsDouble(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float AsFloat(std::uint64_t bits) {
  const auto low = static_cast<std::uint32_t>(bits);
  float f;
  std::memcpy(&f, &low, 4);
  return f;
}

// The words of writable memory that differ between two moments. The copy and the list
// of changed words live outside the memory compared, and nothing is allocated between
// the two moments.
class Snapshot {
 public:
  Snapshot() {
    const int marker = 0;  // this thread's stack holds only the snapshot's own frames
    regions_ = demo::WritableRegions({&marker});
    for (const demo::Region& r : regions_) bytes_ += r.size;
    copy_ = static_cast<unsigned char*>(demo::MapScratch(bytes_));
    changed_ = static_cast<std::uintptr_t*>(demo::MapScratch(kMostChanged * sizeof(std::uintptr_t)));
    if (copy_ == nullptr || changed_ == nullptr) std::abort();
  }
  ~Snapshot() {
    demo::UnmapScratch(copy_, bytes_);
    demo::UnmapScratch(changed_, kMostChanged * sizeof(std::uintptr_t));
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  void Take() {
    std::size_t at = 0;
    for (const demo::Region& r : regions_) {
      std::memcpy(copy_ + at, r.base, r.size);
      at += r.size;
    }
  }
  // Adds the addresses of the 8-byte words that changed since Take() to `changed`.
  void Changed(std::set<std::uintptr_t>& changed) const {
    std::size_t count = 0, at = 0;
    for (const demo::Region& r : regions_) {
      for (std::size_t offset = 0; offset + 8 <= r.size && count < kMostChanged; offset += 8) {
        if (std::memcmp(copy_ + at + offset, r.base + offset, 8) != 0) {
          changed_[count++] = reinterpret_cast<std::uintptr_t>(r.base + offset);
        }
      }
      at += r.size;
    }
    changed.insert(changed_, changed_ + count);
  }

 private:
  static constexpr std::size_t kMostChanged = 1 << 16;
  std::vector<demo::Region> regions_;
  unsigned char* copy_ = nullptr;
  std::uintptr_t* changed_ = nullptr;
  std::size_t bytes_ = 0;
};

// The words that writes of 0 to `handle` change, over enough writes that each of the
// three slots has been written. A write during which the slot random source refills its
// state changes hundreds of words more; such a write is left out and another one made.
std::set<std::uintptr_t> WordsWritesChange(std::int64_t handle) {
  constexpr int kWrites = 6;
  constexpr std::size_t kMostWordsOfOneWrite = 32;
  std::set<std::uintptr_t> changed;
  Snapshot snapshot;
  for (int kept = 0, made = 0; kept < kWrites && made < 2 * kWrites; ++made) {
    std::set<std::uintptr_t> now;
    snapshot.Take();
    SetHushData(handle, 0);
    snapshot.Changed(now);
    if (now.size() > kMostWordsOfOneWrite) continue;
    changed.insert(now.begin(), now.end());
    ++kept;
  }
  return changed;
}

std::string Ranges(const std::set<std::uintptr_t>& words) {
  std::string out;
  char item[64];
  for (const std::uintptr_t word : words) {
    std::snprintf(item, sizeof(item), "%s%" PRIxPTR "+8", out.empty() ? "" : ",", word);
    out += item;
  }
  return out.empty() ? "none" : out;
}

// The protected scores' values exist in this program only inside the two functions
// below, which unmask and make the one library call (or make it and mask its result) and
// return. Kept out of line, so that the plain value is never live across a call in the
// caller: a compiler that inlines the unmasking keeps it in a callee-saved register (r14
// under clang -O2 with LTO) across the library call and on, and the next C runtime
// function that saves that register (msvcrt's _write under Wine) writes it into dead
// stack, where a scan that stops the game at the right moment finds it. The scans would
// then measure this program's copy, not the library.
[[gnu::noinline]] int WriteProtected(std::int64_t h, View view, char op, std::uint64_t masked) {
  switch (view) {
    case View::kInt: {
      const auto x = static_cast<std::int64_t>(masked ^ kValueMask);
      return op == 's' ? SetHushData(h, x) : op == 'a' ? AddHushData(h, x) : SubHushData(h, x);
    }
    case View::kDouble: {
      const double x = AsDouble(masked ^ kValueMask);
      return op == 's' ? SetHushDataDouble(h, x) : op == 'a' ? AddHushDataDouble(h, x) : SubHushDataDouble(h, x);
    }
    case View::kFloat: {
      const float x = AsFloat(masked ^ kValueMask);
      return op == 's' ? SetHushDataFloat(h, x) : op == 'a' ? AddHushDataFloat(h, x) : SubHushDataFloat(h, x);
    }
  }
  return 0;
}

// The read's result arrives in a scratch register (rax, or xmm0 for the floating views),
// which no callee saves; the floating result is cleared once masked, so that nothing
// this program calls next can find it in xmm0.
[[gnu::noinline]] std::uint64_t ReadProtected(std::int64_t h, View view) {
  std::uint64_t bits = 0;
  if (view == View::kInt) {
    bits = static_cast<std::uint64_t>(GetHushData(h));
  } else if (view == View::kDouble) {
    const double d = GetHushDataDouble(h);
    std::memcpy(&bits, &d, 8);
  } else {
    const float f = GetHushDataFloat(h);
    std::memcpy(&bits, &f, 4);
  }
  const std::uint64_t masked = bits ^ kValueMask;
#if defined(__x86_64__)
  __asm__ volatile("pxor %%xmm0, %%xmm0" ::: "xmm0");
#endif
  return masked;
}

class Game {
 public:
  // Words that writes to any variable change (the slot random source, the registry's
  // mutex): found through a variable of the game's own, and left out of every score's
  // memory.
  Game() {
    shared_ = CreateHushData(1);
    if (shared_ == 0) std::abort();
    sharedWords_ = WordsWritesChange(shared_);
  }

  std::string New(int id, bool plain, View view) {
    Score& s = scores_[id];
    s.plain = plain;
    s.view = view;
    if (plain) {
      s.field = new Score::Field{};
      char range[64];
      std::snprintf(range, sizeof(range), "%" PRIxPTR "+8", reinterpret_cast<std::uintptr_t>(s.field));
      return range;
    }
    s.handle = CreateHushData(view == View::kInt ? 1 : view == View::kDouble ? 2 : 3);
    if (s.handle == 0) return "";
    std::set<std::uintptr_t> words = WordsWritesChange(s.handle);
    for (const std::uintptr_t shared : sharedWords_) words.erase(shared);
    return Ranges(words);
  }

  // op: 's' set, 'a' add, 'u' subtract. The plain argument exists only as the call's
  // argument, never in a named local of this program.
  bool Write(int id, char op, std::uint64_t masked) {
    const auto found = scores_.find(id);
    if (found == scores_.end()) return false;
    Score& s = found->second;
    if (s.plain) {
      switch (s.view) {
        case View::kInt: {
          const std::uint64_t x = masked ^ kValueMask;
          const auto now = static_cast<std::uint64_t>(s.field->i);
          s.field->i = static_cast<std::int64_t>(op == 's' ? x : op == 'a' ? now + x : now - x);
          break;
        }
        case View::kDouble: {
          const double x = AsDouble(masked ^ kValueMask);
          s.field->d = op == 's' ? x : op == 'a' ? s.field->d + x : s.field->d - x;
          break;
        }
        case View::kFloat: {
          const float x = AsFloat(masked ^ kValueMask);
          s.field->f = op == 's' ? x : op == 'a' ? s.field->f + x : s.field->f - x;
          break;
        }
      }
      return true;
    }
    return WriteProtected(s.handle, s.view, op, masked) == 1;
  }

  // The score's value word as read back, masked; false for an unknown id.
  bool Get(int id, std::uint64_t& masked) {
    const auto found = scores_.find(id);
    if (found == scores_.end()) return false;
    const Score& s = found->second;
    if (s.plain) {
      std::uint64_t bits = 0;
      if (s.view == View::kFloat) {
        const float f = s.field->f;
        std::memcpy(&bits, &f, 4);
      } else {
        const std::int64_t i = s.field->i;
        std::memcpy(&bits, &i, 8);
      }
      masked = bits ^ kValueMask;
    } else {
      masked = ReadProtected(s.handle, s.view);
    }
    return true;
  }

  void Free(int id) {
    const auto found = scores_.find(id);
    if (found == scores_.end()) return;
    Score& s = found->second;
    if (s.plain) {
      s.field->i = 0;  // a freed block keeps its content: no later row may find this one
      delete s.field;
    } else {
      ReleaseHushData(s.handle);
    }
    scores_.erase(found);
  }

 private:
  std::int64_t shared_ = 0;
  std::set<std::uintptr_t> sharedWords_;
  std::map<int, Score> scores_;
};

// The decoyed scores: C++ wrapper objects on the heap, each with a decoy, and the reports
// the detection handler received for each.
struct DecoyReports {
  unsigned decoys = 0;
  unsigned others = 0;
};
std::map<const void*, DecoyReports>& ReportsByObject() {
  static std::map<const void*, DecoyReports> reports;
  return reports;
}
void OnDetection(const hush::Detection& detection) noexcept {
  DecoyReports& r = ReportsByObject()[detection.variable];
  ++(detection.operation == hush::Operation::Decoy ? r.decoys : r.others);
}

class DecoyedScores {
 public:
  DecoyedScores() { hush::SetDetectionHandler(&OnDetection); }
  std::string New(int id) {
    hush::Int64*& object = objects_[id];
    object = new hush::Int64(0, hush::withDecoy);
    if (!object->valid()) return "";
    char range[64];
    std::snprintf(range, sizeof(range), "%" PRIxPTR "+%zx", reinterpret_cast<std::uintptr_t>(object),
                  sizeof(hush::Int64));
    return range;
  }
  // op: 's' set, 'a' add, 'u' subtract. The plain argument exists only as the call's.
  // Out of line for the reason WriteProtected is: the decoy rows must find the decoy
  // alone, not this program's copy.
  [[gnu::noinline]] bool Write(int id, char op, std::uint64_t masked) {
    hush::Int64* object = Find(id);
    if (object == nullptr) return false;
    return op == 's'   ? object->set(static_cast<std::int64_t>(masked ^ kValueMask))
           : op == 'a' ? object->add(static_cast<std::int64_t>(masked ^ kValueMask))
                       : object->sub(static_cast<std::int64_t>(masked ^ kValueMask));
  }
  [[gnu::noinline]] bool Get(int id, std::uint64_t& masked) {
    hush::Int64* object = Find(id);
    if (object == nullptr) return false;
    masked = static_cast<std::uint64_t>(object->get()) ^ kValueMask;
    return true;
  }
  bool Reports(int id, DecoyReports& reports) {
    hush::Int64* object = Find(id);
    if (object == nullptr) return false;
    reports = ReportsByObject()[object];
    return true;
  }
  void Free(int id) {
    hush::Int64* object = Find(id);
    if (object == nullptr) return;
    ReportsByObject().erase(object);
    delete object;
    objects_.erase(id);
  }

 private:
  hush::Int64* Find(int id) {
    const auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second;
  }
  std::map<int, hush::Int64*> objects_;
};

bool ParseView(const char* text, View& view) {
  if (std::strcmp(text, "int") == 0) view = View::kInt;
  else if (std::strcmp(text, "double") == 0) view = View::kDouble;
  else if (std::strcmp(text, "float") == 0) view = View::kFloat;
  else return false;
  return true;
}

}  // namespace

int main() {
  Game game;
  DecoyedScores decoyed;
  char line[256];
  std::puts("ready");
  std::fflush(stdout);
  while (std::fgets(line, sizeof(line), stdin) != nullptr) {
    char verb[16] = {}, a[32] = {}, b[32] = {}, c[32] = {};
    const int fields = std::sscanf(line, "%15s %31s %31s %31s", verb, a, b, c);
    const std::string command = verb;
    const int id = fields >= 2 ? std::atoi(a) : -1;
    std::string reply = "error";
    View view;
    if (fields == 1 && command == "ping") {
      reply = "ok";
    } else if (fields == 4 && command == "new" && ParseView(c, view)) {
      const std::string ranges = game.New(id, std::strcmp(b, "plain") == 0, view);
      if (!ranges.empty()) reply = "ok " + ranges;
    } else if (fields == 3 && (command == "set" || command == "add" || command == "sub")) {
      const std::uint64_t masked = std::strtoull(b, nullptr, 16);
      if (game.Write(id, command == "sub" ? 'u' : command[0], masked)) reply = "ok";
    } else if (fields == 2 && command == "get") {
      std::uint64_t masked = 0;
      if (game.Get(id, masked)) {
        char text[32];
        std::snprintf(text, sizeof(text), "ok %016" PRIx64, masked);
        reply = text;
      }
    } else if (fields == 2 && command == "free") {
      game.Free(id);
      reply = "ok";
    } else if (fields == 2 && command == "decoyed") {
      const std::string range = decoyed.New(id);
      if (!range.empty()) reply = "ok " + range;
    } else if (fields == 3 && (command == "dset" || command == "dadd" || command == "dsub")) {
      const std::uint64_t masked = std::strtoull(b, nullptr, 16);
      if (decoyed.Write(id, command == "dsub" ? 'u' : command[1], masked)) reply = "ok";
    } else if (fields == 2 && command == "dget") {
      std::uint64_t masked = 0;
      if (decoyed.Get(id, masked)) {
        char text[32];
        std::snprintf(text, sizeof(text), "ok %016" PRIx64, masked);
        reply = text;
      }
    } else if (fields == 2 && command == "dreports") {
      DecoyReports reports;
      if (decoyed.Reports(id, reports)) reply = "ok " + std::to_string(reports.decoys) + " " + std::to_string(reports.others);
    } else if (fields == 2 && command == "dfree") {
      decoyed.Free(id);
      reply = "ok";
    }
    std::puts(reply.c_str());
    std::fflush(stdout);
  }
  return 0;
}
