/* A C program built with nothing but the flags `pkg-config --cflags --libs hush`
 * gives. Exits 0 when every check passes and names each one that fails. */
#include <hush.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

/* Records a failure without stopping, so one run reports each broken check; main turns the count
   into the exit code. */
static void check(int passed, const char* what) {
  if (!passed) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  const int64_t gold = CreateHushData(1);
  const int64_t speed = CreateHushData(2);
  float half = 0.5f;
  uint32_t halfBits = 0;

  check(gold != 0 && speed != 0, "variables are created");
  check(CreateHushData(4) == 0, "kind 4 is refused");

  /* The && chain fixes the order and stops at the first failed call: 40, then 45, then 42. */
  check(SetHushData(gold, 40) == 1 && AddHushData(gold, 5) == 1 && SubHushData(gold, 3) == 1,
        "integer set, add and subtract succeed");
  check(GetHushData(gold) == 42, "40 + 5 - 3 reads 42");

  check(SetHushDataFloat(speed, half) == 1, "float write");
  /* Copies the bit pattern, where a cast would convert the number: 0.5f gives 0x3F000000. Widening
     it to int64_t also requires the upper four bytes to read zero. */
  memcpy(&halfBits, &half, sizeof(halfBits));
  check(GetHushData(speed) == (int64_t)halfBits, "the integer view sees the float's bytes");
  /* 1.0 is 0x3FF0000000000000, so its low 32 bits are zero. */
  check(SetHushDataDouble(speed, 1.0) == 1 && GetHushDataFloat(speed) == 0.0f,
        "the float view of the double 1.0 is its zero low half");

  ReleaseHushData(gold);
  check(GetHushData(gold) == 0 && SetHushData(gold, 1) == 0, "a released handle fails");
  /* Must follow the checks on speed, which is still live here. */
  ReleaseHushDataAll();
  check(SetHushData(speed, 1) == 0, "ReleaseHushDataAll releases every variable");

  if (failures == 0) puts("hush C consumer: all checks passed");
  return failures == 0 ? 0 : 1;
}
