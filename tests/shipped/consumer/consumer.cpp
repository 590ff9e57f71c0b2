// A game's use of hush through the C++ header, installed or embedded. Exits 0 when
// every check passes and names each one that fails.
#include <hush.hpp>

#include <cstdio>
#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#include <winver.h>

#include <cwchar>
#include <vector>
#else
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#endif

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so one run can report several failures; main
// turns the count into the exit code.
void Check(bool passed, const char* what) {
  if (!passed) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

#if defined(_WIN32)
// The library this process runs must be the hush.dll beside the executable, carrying
// the package's version in its version resource.
void CheckLoadedLibrary() {
  const HMODULE module = GetModuleHandleW(L"hush.dll");
  Check(module != nullptr, "hush.dll is loaded");
  if (module == nullptr) return;
  wchar_t library[MAX_PATH] = {};
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(module, library, MAX_PATH);
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  wchar_t* librarySlash = std::wcsrchr(library, L'\\');
  wchar_t* programSlash = std::wcsrchr(program, L'\\');
  // Equal slash offsets plus an equal prefix mean the same directory. For C:\game\hush.dll and
  // C:\game\app.exe both last slashes are at index 7, and the first 7 characters are compared
  // without regard to case. The null tests come first because the offsets need both pointers.
  Check(librarySlash != nullptr && programSlash != nullptr &&
            librarySlash - library == programSlash - program &&
            _wcsnicmp(library, program, static_cast<size_t>(librarySlash - library)) == 0,
        "hush.dll is loaded from beside the executable");

  const DWORD size = GetFileVersionInfoSizeW(library, nullptr);
  Check(size != 0, "hush.dll has a version resource");
  if (size == 0) return;
  std::vector<unsigned char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The order matters: the block is filled before it is queried, and fixed is read only once the
  // query has succeeded with a large enough size. fixed points into data, so data must outlive the
  // checks below.
  const bool read = GetFileVersionInfoW(library, 0, size, data.data()) &&
                    VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
                    fixedSize >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD;
  Check(read, "the version resource reads");
  if (!read) return;
  // Each 32-bit half packs two 16-bit parts: version 1.2.3 has 0x00010002 in the MS half and 3 in
  // the high word of the LS half. The low word of LS is not compared here.
  Check(HIWORD(fixed->dwFileVersionMS) == HUSH_EXPECTED_MAJOR &&
            LOWORD(fixed->dwFileVersionMS) == HUSH_EXPECTED_MINOR &&
            HIWORD(fixed->dwFileVersionLS) == HUSH_EXPECTED_PATCH,
        "the file version is the package's version");
  Check(fixed->dwProductVersionMS == fixed->dwFileVersionMS &&
            fixed->dwProductVersionLS == fixed->dwFileVersionLS,
        "the product version is the file version");
}
#else
// The library this process runs must be the one the program was linked with.
void CheckLoadedLibrary() {
  Dl_info info{};
  Check(dladdr(reinterpret_cast<void*>(&CreateHushData), &info) != 0 && info.dli_fname != nullptr,
        "dladdr finds CreateHushData");
  if (info.dli_fname == nullptr) return;
  char loaded[PATH_MAX];
  char linked[PATH_MAX];
  // Both paths are resolved first, so a symbolic link and the file it leads to compare equal.
  // strcmp runs only after both calls have filled their buffers.
  Check(realpath(info.dli_fname, loaded) != nullptr &&
            realpath(HUSH_LINKED_LIBRARY, linked) != nullptr &&
            std::strcmp(loaded, linked) == 0,
        "the loaded library is the linked " HUSH_LINKED_LIBRARY);
}
#endif

}  // namespace

int main() {
  hush::Int64 gold;
  Check(gold.valid(), "a variable is created");
  gold += 50;
  Check(!(gold.get() >= 100), "50 gold is less than 100");
  gold += 50;
  Check(gold.get() >= 100, "100 gold is at least 100");
  // Read through the C function, the variable shows 100 plus the key for its handle, while
  // gold.get() gives the bare 100.
  Check(static_cast<std::uint64_t>(GetHushData(gold.handle())) == 100 + hush::KeyFor(gold.handle()),
        "the C function reads what the wrapper wrote: the value plus the handle's key");

  // These operands and results are exact in binary (1.5 - 0.25 = 1.25, 100 - 12.5 = 87.5), so
  // comparing with == is sound.
  hush::Float speed(1.5f, hush::Kind::Two);
  speed -= 0.25f;
  Check(speed.get() == 1.25f, "float arithmetic");
  hush::Double health(100.0, hush::Kind::Three);
  Check(health.sub(12.5) && health.get() == 87.5, "double arithmetic");

  hush::Int64 bank(std::move(gold));
  Check(!gold.valid() && !gold.try_get().has_value() && bank.get() == 100,  // NOLINT(bugprone-use-after-move)
        "a move hands the variable over");
  // The handle is copied out before the reset so that the C call below can still name the released
  // variable; its 0 result shows that the set was refused.
  const std::int64_t handle = bank.handle();
  bank.reset();
  Check(SetHushData(handle, 1) == 0, "reset releases the variable");

  CheckLoadedLibrary();

  if (failures == 0) std::puts("hush consumer: all checks passed");
  return failures == 0 ? 0 : 1;
}
