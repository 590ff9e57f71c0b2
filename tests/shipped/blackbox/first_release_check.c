/* The first release of a process, in a game written in C that has made no allocation
 * through the C++ runtime before: nothing the release wrote stays in the stack deeper
 * than the clearing covers. The C++ runtime's own calls of malloc and free are bound
 * lazily, so this is where the dynamic linker's resolver would run, saving the freed
 * block's address far below the call, if the library did not have it run at load. C, so
 * that nothing in this program calls the C++ runtime's allocator first (a C++ test's
 * framework has, long before any test).
 * Exit 0: nothing left; 1: bytes left, printed; 2: the library made no variable. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "hush.h"

enum { kDepth = 16384, kCleared = 1024 };

/* Both frames lie where the release's frames will and did, below main's. */
__attribute__((noinline)) static void ZeroTheStackBelow(void) {
  volatile unsigned char area[kDepth];
  for (size_t i = 0; i < kDepth; ++i) area[i] = 0;
}

/* Bytes that are not zero deeper than kCleared below this frame's top, and how deep the
 * deepest lies. */
__attribute__((noinline)) static size_t BytesLeftBelow(size_t* deepest) {
  volatile unsigned char area[kDepth];
  size_t left = 0;
  *deepest = 0;
  for (size_t i = 0; i + kCleared < kDepth; ++i) {
    if (area[i] != 0) {
      if (left++ == 0) *deepest = kDepth - i;
    }
  }
  return left;
}

int main(void) {
  /* The first creation reads the random device, far deeper than any clearing: made
   * before the stack is zeroed, and only the release is looked at. */
  const int64_t handle = CreateHushData(1);
  if (handle == 0) return 2;
  ZeroTheStackBelow();
  ReleaseHushData(handle);
  size_t deepest = 0;
  const size_t left = BytesLeftBelow(&deepest);
  if (left != 0) {
    printf("the first release left %zu bytes more than %d below the call, the deepest %zu below\n", left,
           kCleared, deepest);
    return 1;
  }
  printf("the first release left nothing deeper than %d bytes below the call\n", kCleared);
  return 0;
}
