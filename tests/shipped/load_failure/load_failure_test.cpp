// The random device failing while the library starts at load, seen as a game sees it:
// test-only variants of the shared library, built from the shipped sources with a
// device that always throws, loaded through the real loader. Windows refuses the load
// (LoadLibrary returns NULL); a shared object cannot refuse its load, so on Linux the
// library stays loaded and every call fails. Either way the process goes on, and the
// shipped library still loads and works beside or after it.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "hush_library.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace hush::test {
namespace {

struct FaultyLibrary {
  const char* thrown;
  const char* fileName;
};

const std::vector<FaultyLibrary>& FaultyLibraries() {
  static const std::vector<FaultyLibrary> libraries = {
      {"std::runtime_error", HUSH_FAULTY_DEVICE_RUNTIME_ERROR},
      {"std::system_error", HUSH_FAULTY_DEVICE_SYSTEM_ERROR},
      {"std::bad_alloc", HUSH_FAULTY_DEVICE_BAD_ALLOC},
  };
  return libraries;
}

// The shipped library, loaded afresh, does its work.
void ExpectShippedLibraryWorks(const std::string& after) {
  HushLibrary shipped;
  ASSERT_TRUE(shipped.Load(ShippedLibraryName())) << after << ": " << shipped.error();
  const std::int64_t handle = shipped.CreateHushData(2);
  ASSERT_NE(handle, 0) << after;
  ASSERT_EQ(shipped.SetHushDataDouble(handle, 2.5), 1);
  ASSERT_EQ(shipped.AddHushDataDouble(handle, 0.5), 1);
  EXPECT_EQ(shipped.GetHushDataDouble(handle), 3.0) << after;
  shipped.ReleaseHushDataAll();
}

#if defined(_WIN32)

TEST(DeviceFailureAtLoad, RefusesTheLoadAndTheProcessGoesOn) {
  for (const FaultyLibrary& faulty : FaultyLibraries()) {
    // Refused by the entry routine, not for a file the loader could not find or map.
    const std::string path = HushLibrary::ExecutableDirectory() + "\\" + faulty.fileName;
    SetLastError(ERROR_SUCCESS);
    const HMODULE module = LoadLibraryA(path.c_str());
    const DWORD reason = GetLastError();
    EXPECT_EQ(module, nullptr) << faulty.thrown;
    EXPECT_EQ(reason, static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << faulty.thrown;
    if (module != nullptr) FreeLibrary(module);

    HushLibrary library;
    EXPECT_FALSE(library.Load(faulty.fileName)) << faulty.thrown << ": the load was not refused";
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(HushLibrary::IsMapped(faulty.fileName)) << faulty.thrown << ": a refused DLL stays mapped";
    ExpectShippedLibraryWorks(std::string("a load refused after ") + faulty.thrown);
  }
}

#else

TEST(DeviceFailureAtLoad, LeavesTheLibraryLoadedWithEveryCallFailing) {
  const std::vector<std::int64_t> handles = {1, 2, 0x7fffffff, 0xffffffffLL, 0, -1, INT64_MIN, INT64_MAX};
  for (const FaultyLibrary& faulty : FaultyLibraries()) {
    HushLibrary library;
    ASSERT_TRUE(library.Load(faulty.fileName)) << faulty.thrown << ": " << library.error();
    for (const std::int32_t kind : {1, 2, 3, 0, 4, -1}) {
      EXPECT_EQ(library.CreateHushData(kind), 0) << faulty.thrown << ", kind " << kind;
    }
    for (const std::int64_t h : handles) {
      EXPECT_EQ(library.GetHushData(h), 0) << faulty.thrown << ", handle " << h;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(library.GetHushDataDouble(h)), 0u) << faulty.thrown;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(library.GetHushDataFloat(h)), 0u) << faulty.thrown;
      EXPECT_EQ(library.SetHushData(h, 5), 0) << faulty.thrown;
      EXPECT_EQ(library.SetHushDataDouble(h, 5.0), 0) << faulty.thrown;
      EXPECT_EQ(library.SetHushDataFloat(h, 5.0f), 0) << faulty.thrown;
      EXPECT_EQ(library.AddHushData(h, 1), 0) << faulty.thrown;
      EXPECT_EQ(library.AddHushDataDouble(h, 1.0), 0) << faulty.thrown;
      EXPECT_EQ(library.AddHushDataFloat(h, 1.0f), 0) << faulty.thrown;
      EXPECT_EQ(library.SubHushData(h, 1), 0) << faulty.thrown;
      EXPECT_EQ(library.SubHushDataDouble(h, 1.0), 0) << faulty.thrown;
      EXPECT_EQ(library.SubHushDataFloat(h, 1.0f), 0) << faulty.thrown;
      library.ReleaseHushData(h);
    }
    library.ReleaseHushDataAll();
    // Each library keeps its own state: the shipped one works while this one is loaded.
    ExpectShippedLibraryWorks(std::string("loading the library whose device throws ") + faulty.thrown);
    EXPECT_EQ(library.CreateHushData(1), 0) << faulty.thrown;
    library.Unload();
    EXPECT_FALSE(HushLibrary::IsMapped(faulty.fileName)) << faulty.thrown << ": unloading did not unload";
  }
}

#endif

}  // namespace
}  // namespace hush::test
