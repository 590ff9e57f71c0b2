/*
 * hush: numeric values kept out of plain sight in the process's own memory.
 * SPDX-License-Identifier: MIT (the LICENSE file that comes with hush).
 *
 * Create a protected variable, keep the 64-bit handle it returns, and read, write, add
 * to and subtract from it only through these functions, as a 64-bit integer, a double
 * or a float. These are three views of the same 8 bytes: what one view writes, another
 * reads back as the same bytes (a float lives in bytes 0..3, bytes 4..7 zero). A value
 * changed behind the library's back makes the next read fail.
 *
 * Failures are reported in the result alone: a handle of 0, a value of 0 (or +0.0), a
 * flag of 0. A failed read cannot be told from a stored 0.
 *
 * Rules callers keep (the library does not enforce them; its checked build, for QA,
 * stops at the first call that breaks one, and reports each call on a handle that
 * names no variable; the C++ and C# wrappers keep them):
 *  1. CreateHushData and every Set/Add/Sub call, on any handles, draw random numbers:
 *     never run two of them at the same time.
 *  2. Never run two calls on the same handle at the same time, reads included.
 *  3. Never release a handle while another call on it runs, and never run
 *     ReleaseHushDataAll while a call on any handle runs. A CreateHushData may
 *     overlap it; the variable it makes may then be released by it too.
 *  4. Make no call while the library is being loaded or unloaded.
 * Everything else may overlap: reads of different variables on any threads, and with
 * creations, writes and releases of other handles.
 *
 * Handles are good from the CreateHushData that returned them until their release;
 * keep all 64 bits (a handle cut to 32 bits and sign-extended is not found). Variables
 * still live when the library is unloaded are not destroyed: call ReleaseHushDataAll
 * first.
 */
#ifndef HUSH_H
#define HUSH_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(HUSH_BUILDING_LIBRARY)
#define HUSH_API __declspec(dllexport)
#else
#define HUSH_API __declspec(dllimport)
#endif
#else
#define HUSH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A new variable of kind 1, 2 or 3 holding 0: its handle, in 1 .. 2^32-1. 0 on failure
 * (any other kind, no memory). */
HUSH_API int64_t CreateHushData(int32_t kind);

/* The value as a 64-bit integer (all 8 bytes). 0 on failure. */
HUSH_API int64_t GetHushData(int64_t handle);
/* The value as a double (all 8 bytes). +0.0 on failure. */
HUSH_API double GetHushDataDouble(int64_t handle);
/* The value as a float (bytes 0..3). +0.0 on failure. */
HUSH_API float GetHushDataFloat(int64_t handle);

/* Stores the 8 bytes of value. 1 on success, 0 on failure. */
HUSH_API uint8_t SetHushData(int64_t handle, int64_t value);
/* Stores the 8 bytes of value. 1 on success, 0 on failure. */
HUSH_API uint8_t SetHushDataDouble(int64_t handle, double value);
/* Stores value in bytes 0..3 and zero in bytes 4..7. 1 on success, 0 on failure. */
HUSH_API uint8_t SetHushDataFloat(int64_t handle, float value);

/* Stores stored + x, wrapping modulo 2^64. A failed read counts as 0. 1, or 0 on failure. */
HUSH_API uint8_t AddHushData(int64_t handle, int64_t x);
/* Stores stored + x in binary64. A failed read counts as +0.0. 1, or 0 on failure. */
HUSH_API uint8_t AddHushDataDouble(int64_t handle, double x);
/* Stores stored + x in binary32. A failed read counts as +0.0. 1, or 0 on failure. */
HUSH_API uint8_t AddHushDataFloat(int64_t handle, float x);

/* Stores stored - x, wrapping modulo 2^64. A failed read counts as 0. 1, or 0 on failure. */
HUSH_API uint8_t SubHushData(int64_t handle, int64_t x);
/* Stores stored - x in binary64. A failed read counts as +0.0. 1, or 0 on failure. */
HUSH_API uint8_t SubHushDataDouble(int64_t handle, double x);
/* Stores stored - x in binary32. A failed read counts as +0.0. 1, or 0 on failure. */
HUSH_API uint8_t SubHushDataFloat(int64_t handle, float x);

/* Ends the handle and destroys its variable, unless the variable's memory was changed
 * where a destruction would follow it (its class word or a block reference): such a
 * variable is left allocated and unwritten. Does nothing for a handle that names none. */
HUSH_API void ReleaseHushData(int64_t handle);
/* Ends every handle, in ascending order, and destroys each variable as ReleaseHushData
 * does (one whose class word or block references were changed is left allocated). */
HUSH_API void ReleaseHushDataAll(void);

#ifdef __cplusplus
}
#endif

#endif /* HUSH_H */
