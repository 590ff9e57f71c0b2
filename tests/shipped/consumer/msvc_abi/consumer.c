/* A C program built as an MSVC user builds one: clang in MSVC mode (_MSC_VER defined,
 * so hush.h's MSVC branch is what compiles), linked by lld-link against the installed
 * hush.lib. No MSVC runtime exists on the build machines, so the program is
 * freestanding: its own entry point, and three kernel32 functions declared here.
 * Calls every one of the fifteen functions, checks each result, names each check that
 * fails on standard output and exits with the number of failures. */
#include <hush.h>

#include <stdint.h>

#if !defined(_MSC_VER) || !defined(_WIN64)
#error "built as a 64-bit MSVC program, or it proves nothing"
#endif

/* The C runtime defines this when floating point is used; there is none here. */
int _fltused;

__declspec(dllimport) void* __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

#define STD_OUTPUT_HANDLE ((uint32_t)-11)

static uint32_t failures;

static uint32_t Length(const char* text) {
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static void Print(const char* text) {
  uint32_t written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, Length(text), &written, 0);
}

static void Check(int passed, const char* what) {
  if (!passed) {
    Print("FAILED: ");
    Print(what);
    Print("\n");
    ++failures;
  }
}

static int SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

/* The bit patterns, without memcpy (there is no C library to provide it). */
typedef union {
  double value;
  int64_t bits;
} DoubleBits;
typedef union {
  float value;
  uint32_t bits;
} FloatBits;

static int64_t BitsOfDouble(double value) {
  DoubleBits word;
  word.value = value;
  return word.bits;
}

static double DoubleOfBits(int64_t bits) {
  DoubleBits word;
  word.bits = bits;
  return word.value;
}

static int64_t BitsOfFloat(float value) {
  FloatBits word;
  word.value = value;
  return (int64_t)word.bits; /* bytes 4..7 zero, as the integer view sees a float */
}

static float FloatOfBits(uint32_t bits) {
  FloatBits word;
  word.bits = bits;
  return word.value;
}

#define STRINGIFY(x) #x
#define EXPANDED(x) STRINGIFY(x)

static void CheckEveryFunction(void) {
  const int64_t gold = CreateHushData(1);
  const int64_t health = CreateHushData(2);
  const int64_t speed = CreateHushData(3);
  const int64_t nan = (int64_t)0x7FF80000DEADBEEFull;
  const uint32_t floatNan = 0x7FA01234u;

  Check(SameText(EXPANDED(HUSH_API), "__declspec(dllimport)"), "hush.h declares the functions dllimport");
  Check(gold > 0 && gold <= 0xFFFFFFFFll && health > 0 && speed > 0, "CreateHushData gives handles of kinds 1, 2, 3");
  Check(CreateHushData(0) == 0 && CreateHushData(4) == 0 && CreateHushData(-1) == 0, "other kinds are refused");
  Check(GetHushData(gold) == 0 && GetHushDataDouble(health) == 0.0 && GetHushDataFloat(speed) == 0.0f,
        "new variables read 0 in every view");

  Check(SetHushData(gold, 40) == 1 && AddHushData(gold, 5) == 1 && SubHushData(gold, 3) == 1,
        "integer set, add and subtract succeed");
  Check(GetHushData(gold) == 42, "40 + 5 - 3 reads 42");
  /* Negative operands: a 64-bit argument passed as a 32-bit one would arrive without
   * its sign. */
  Check(AddHushData(gold, -50) == 1 && GetHushData(gold) == -8 && SubHushData(gold, -10) == 1 &&
            GetHushData(gold) == 2,
        "negative operands keep their sign");
  Check(SetHushData(gold, -4294967296ll) == 1 && GetHushData(gold) == -4294967296ll,
        "all 64 bits of an argument and a result pass");
  Check(SetHushData(gold, INT64_MAX) == 1 && AddHushData(gold, 1) == 1 && GetHushData(gold) == INT64_MIN,
        "the integer add wraps modulo 2^64");

  Check(SetHushDataDouble(health, 100.0) == 1 && SubHushDataDouble(health, 12.5) == 1 &&
            AddHushDataDouble(health, 0.25) == 1,
        "double set, subtract and add succeed");
  Check(GetHushDataDouble(health) == 87.75, "100 - 12.5 + 0.25 reads 87.75");
  Check(SetHushDataDouble(health, DoubleOfBits(nan)) == 1 && BitsOfDouble(GetHushDataDouble(health)) == nan &&
            GetHushData(health) == nan,
        "a double NaN payload passes in both directions");

  Check(SetHushDataFloat(speed, 1.5f) == 1 && AddHushDataFloat(speed, 0.25f) == 1 &&
            SubHushDataFloat(speed, 0.5f) == 1,
        "float set, add and subtract succeed");
  Check(GetHushDataFloat(speed) == 1.25f, "1.5 + 0.25 - 0.5 reads 1.25f");
  Check(GetHushData(speed) == BitsOfFloat(1.25f), "the integer view sees the float's bits, zero above them");
  Check(SetHushDataFloat(speed, 16777216.0f) == 1 && AddHushDataFloat(speed, 1.0f) == 1 &&
            GetHushDataFloat(speed) == 16777216.0f,
        "the float add is one binary32 addition");
  Check(SetHushDataFloat(speed, FloatOfBits(floatNan)) == 1 && GetHushData(speed) == (int64_t)floatNan,
        "a float NaN payload passes");

  ReleaseHushData(gold);
  Check(GetHushData(gold) == 0 && SetHushData(gold, 1) == 0 && AddHushData(gold, 1) == 0,
        "a released handle fails");
  ReleaseHushData(gold);
  ReleaseHushDataAll();
  Check(SetHushDataDouble(health, 1.0) == 0 && SetHushDataFloat(speed, 1.0f) == 0 && GetHushDataDouble(health) == 0.0 &&
            GetHushDataFloat(speed) == 0.0f,
        "ReleaseHushDataAll releases every variable");
  Check(AddHushDataDouble(health, 1.0) == 0 && SubHushDataFloat(speed, 1.0f) == 0 && SubHushData(gold, 1) == 0 &&
            AddHushDataFloat(speed, 1.0f) == 0 && SubHushDataDouble(health, 1.0) == 0,
        "adds and subtracts on released handles fail");
}

void __stdcall start(void) {
  CheckEveryFunction();
  if (failures == 0) Print("hush MSVC-ABI consumer: all checks passed\n");
  ExitProcess(failures);
}
