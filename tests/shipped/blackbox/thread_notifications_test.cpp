// Windows only: starting and ending threads must run no code of the library. Two
// mechanisms could run it: the entry routine's thread notifications (switched off with
// DisableThreadLibraryCalls, which the loader records on the module's entry) and TLS
// callbacks, which the loader calls on every thread start and end regardless (the DLL
// must have none).
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <thread>
#include <vector>

#include "hush_library.h"

namespace hush::test {
namespace {

// The loader's flag for "DisableThreadLibraryCalls was called", and where it sits in a
// 64-bit loader entry (the same on Windows and in Wine).
constexpr ULONG kNoThreadCalls = 0x00040000;
constexpr std::size_t kFlagsOffset = 0x68;

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int which) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[which];
}

const PEB* ProcessEnvironment() {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION info{};
  if (query == nullptr ||
      query(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof(info), nullptr) != 0) {
    return nullptr;
  }
  return info.PebBaseAddress;
}

ULONG LoaderFlags(HMODULE module) {
  const PEB* peb = ProcessEnvironment();
  if (peb == nullptr) {
    ADD_FAILURE() << "no process environment block";
    return 0;
  }
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    if (entry->DllBase == module) {
      ULONG flags = 0;
      std::memcpy(&flags, reinterpret_cast<const unsigned char*>(entry) + kFlagsOffset, sizeof(flags));
      return flags;
    }
  }
  ADD_FAILURE() << "the library is not in the loader's module list";
  return 0;
}

TEST(ThreadNotifications, TheLibraryAsksForNoneAndHasNoTlsCallbacks) {
  HushLibrary lib;
  ASSERT_TRUE(lib.Load(ShippedLibraryName())) << lib.error();
  const auto module = static_cast<HMODULE>(lib.module());
  EXPECT_EQ(Directory(module, IMAGE_DIRECTORY_ENTRY_TLS).VirtualAddress, 0u) << "a TLS directory";
  EXPECT_NE(LoaderFlags(module) & kNoThreadCalls, 0u) << "thread notifications still on";

  // Threads come and go, some calling into the library, while a variable lives.
  const std::int64_t h = lib.CreateHushData(1);
  ASSERT_NE(h, 0);
  ASSERT_EQ(lib.SetHushData(h, 123), 1);
  std::vector<std::thread> threads;
  std::vector<std::int64_t> seen(16, 0);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = lib.GetHushData(h); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::int64_t value : seen) EXPECT_EQ(value, 123);
  lib.ReleaseHushDataAll();
}

}  // namespace
}  // namespace hush::test
