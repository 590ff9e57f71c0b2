// SPDX-License-Identifier: MIT
// hush for C#: the fifteen functions of hush.h, and owners of protected variables over
// them. One file, C# 7.3, no packages: a Unity project takes it as it is (for example
// as Assets/Scripts/Hush.cs, with hush.dll in Assets/Plugins/x86_64).
//
//   HushInt gold;
//   if (!HushInt.TryCreate(100, out gold)) { /* no variable: no library, or out of memory */ }
//   gold.Add(50);                        // a verified add
//   int now;
//   if (!gold.TryGet(out now)) { /* tampered with: also raised as HushLibrary.Detected */ }
//   gold.Dispose();                      // ReleaseHushData
//
// The types: HushInt, HushUInt, HushLong, HushULong (integers that wrap at their own
// width), HushFloat, HushDouble (one operation in their own precision), HushBool, and
// HushVector2, HushVector3, HushVector4, HushQuaternion over the binding's own HushVec2,
// HushVec3, HushVec4 and HushQuat (which convert to and from Unity's types inside
// Unity). Each object owns the variables its value needs, one per 8 bytes: TryCreate
// creates them, Dispose releases them. No value is cached or copied on the managed
// side, except a decoy where the game asks for one: every read and write is a call into
// the library. Nothing throws: a creation that the library refuses, or that finds no
// library to load, makes no object (TryCreate gives false), and every call on a disposed
// or retired object fails: reads give 0, TryGet, Set, Add and Sub give false.
//
// Tampering is told apart from every stored value (see HushVariable): TryGet gives
// false, Value 0, and Set, Add and Sub false, and HushLibrary.Detected is raised once per
// failed call. Add and Sub verify the stored value before they write, and write nothing
// when it fails. Managed code cannot wipe what the runtime copies: the plain value lives
// in locals of the call that handles it, where the JIT puts them, and nowhere else.
//
// Decoys (TryCreate's decoy argument): the object also keeps the value in plain sight,
// in a field, where a scanner's exact search finds it. Every read and write compares it
// with the true value; a changed decoy is raised as HushOperation.Decoy and set back,
// and the true value is untouched. A decoyed value is readable by any cheat that reads
// memory: give decoys to values that may be seen but not changed (gold, score, lives).
//
// Handles are reused: once released, a number may be given to the next variable. So
// that no object of this binding ever reaches a variable it does not own:
//  - the handles live in a SafeHandle, which releases them once, never twice, and never
//    while a call through the object runs (each call holds the object's lock, which
//    Dispose takes too; on an object without locks, a reference on the SafeHandle);
//  - HushLibrary.ReleaseAll retires every object made before it: a retired object makes
//    no call into the library again, not even its release. Use it, never
//    HushNative.ReleaseHushDataAll, while objects of this binding live.
//
// Each handle is kept bound to its word and its object (HushBinding): a handle that a
// cheat moves to another word or object, by reflection or in memory, names no variable,
// and the call is detected. The keys lie in the object: a tool that reads them can bind a
// handle anew (docs/csharp.md, "Handles are bound to their words").
//
// Threads: an object made with locks (the default) keeps the rules of hush.h for its
// own calls. TryCreate, Value's setter, Set, Add and Sub hold one lock shared by every
// object of this binding (the drawing lock); every call on an object holds that object's
// own lock first; so reads of different objects run at once. A Dispose waits for the
// call that runs on the object. These rules
// stay the caller's, and nothing in the binding enforces them:
//  - HushLibrary.ReleaseAll while any call runs, on any thread;
//  - calls of HushNative made beside the objects (the objects' locks do not cover them);
//  - two copies of this file in one process (two plugins that each compile it): each
//    has a drawing lock of its own, so their drawing calls must be kept apart by the
//    caller;
//  - objects made while HushLibrary.CallerSerializes is true take no locks at all:
//    every rule of hush.h is the caller's again for the calls made through them.
//
// The handler of HushLibrary.Detected runs on the thread of the call that detected the
// failure, after that call is over: the same rules hold for what it calls.
//
// Finalizers run on a thread of their own at any moment, also during ReleaseAll or
// while the process unloads the library, so the binding's finalization calls nothing:
// an object left to the garbage collector only queues its handles, and the next
// TryCreate (or HushLibrary.ReleaseFinalized) releases them on the caller's thread. A
// game's own finalizer must not call into hush either, Dispose of one of these objects
// included.
//
// Requires a 64-bit process (there is no 32-bit hush). Compiles with unsafe code off.
using System;
using System.Collections.Concurrent;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Threading;

namespace Hush
{
    // The fifteen functions of hush.h, declared exactly: int64_t is long, int32_t int,
    // the one-byte flag is marshalled as a bool, the float forms take and give float.
    public static class HushNative
    {
        // hush.dll on Windows, libhush.so on Linux.
        public const string Library = "hush";

        [DllImport(Library, EntryPoint = "CreateHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern long CreateHushData(int kind);

        [DllImport(Library, EntryPoint = "GetHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern long GetHushData(long handle);

        [DllImport(Library, EntryPoint = "GetHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern double GetHushDataDouble(long handle);

        [DllImport(Library, EntryPoint = "GetHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern float GetHushDataFloat(long handle);

        [DllImport(Library, EntryPoint = "SetHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SetHushData(long handle, long value);

        [DllImport(Library, EntryPoint = "SetHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SetHushDataDouble(long handle, double value);

        [DllImport(Library, EntryPoint = "SetHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SetHushDataFloat(long handle, float value);

        [DllImport(Library, EntryPoint = "AddHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool AddHushData(long handle, long x);

        [DllImport(Library, EntryPoint = "AddHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool AddHushDataDouble(long handle, double x);

        [DllImport(Library, EntryPoint = "AddHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool AddHushDataFloat(long handle, float x);

        [DllImport(Library, EntryPoint = "SubHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SubHushData(long handle, long x);

        [DllImport(Library, EntryPoint = "SubHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SubHushDataDouble(long handle, double x);

        [DllImport(Library, EntryPoint = "SubHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool SubHushDataFloat(long handle, float x);

        [DllImport(Library, EntryPoint = "ReleaseHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void ReleaseHushData(long handle);

        // WARNING: releases the variables of live objects of this binding behind their
        // backs; their numbers may then be given to new variables,
        // which those objects would reach. Call HushLibrary.ReleaseAll instead.
        [DllImport(Library, EntryPoint = "ReleaseHushDataAll", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void ReleaseHushDataAll();
    }

    // The variables' class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
    public enum HushKind
    {
        One = 1,
        Two = 2,
        Three = 3,
    }

    // What the binding does for all its objects at once.
    public static class HushLibrary
    {
        // A handle queued by the finalizer, with ReleaseAllCount when it was created.
        private struct Finalized
        {
            internal long Number;
            internal long ReleaseAllsBefore;
        }

        // How many times ReleaseAll has run: an object made when it stood lower is retired.
        private static long releaseAllCount;
        private static readonly ConcurrentQueue<Finalized> finalized = new ConcurrentQueue<Finalized>();

        internal static long ReleaseAllCount
        {
            get { return Volatile.Read(ref releaseAllCount); }
        }

        // The drawing lock: creation and every write, add and subtract of every object
        // made with locks hold it. A mutable struct: never copy it.
        internal static HushLock DrawingLock;

        private static volatile bool callerSerializes;

        // For a caller that already keeps every rule of hush.h (one thread, or locks of
        // its own): objects made while this is true take no locks, neither their own nor
        // the drawing lock, and every rule is the caller's for the calls made through
        // them, against the calls of every other object too. Objects made before keep
        // their locks. False by default.
        public static bool CallerSerializes
        {
            get { return callerSerializes; }
            set { callerSerializes = value; }
        }

        private static volatile bool available;

        // Whether the native library loads and has hush's functions: false when hush.dll
        // or libhush.so is not where the runtime looks for it (or is not a 64-bit build),
        // and then TryCreate gives false. Asked of the runtime until it once says yes.
        public static bool IsAvailable
        {
            get
            {
                if (available) return true;
                try
                {
                    // Does nothing for a handle that names no variable.
                    HushNative.ReleaseHushData(0);
                    available = true;
                }
                catch (DllNotFoundException)
                {
                }
                catch (EntryPointNotFoundException)
                {
                }
                catch (BadImageFormatException)
                {
                }
                return available;
            }
        }

        // Raised once per detected failure (a read of a variable whose memory was changed
        // behind the library's back or that was released behind the object, an add or
        // subtract that found one and wrote nothing, a write the library refused), and
        // once per decoy found changed, on the thread that made the call, after the call
        // is over. A handler may call hush, on the failed object too. Its exceptions
        // reach the caller of that call.
        public static event Action<HushDetection> Detected;

        internal static void Report(HushDetection detection)
        {
            Action<HushDetection> handlers = Detected;
            if (handlers != null) handlers(detection);
        }

        // The key of a handle: a variable's integer view holds 8 bytes of the object's
        // value plus this, modulo 2^64. A bijective mix (the finaliser of SplitMix64) of
        // the handle moved off zero: no valid handle gets key 0, and the one value that
        // would encode to 0 is no number a game is likelier to store than any other. The
        // same as hush::KeyFor.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static ulong KeyFor(long handle)
        {
            unchecked
            {
                ulong z = (ulong)handle + 0x9E3779B97F4A7C15UL;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9UL;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBUL;
                return z ^ (z >> 31);
            }
        }

        // Releases every variable (ReleaseHushDataAll) and retires every object of this
        // binding made before: their calls fail from now on, and neither Dispose nor the
        // finalizer releases their old numbers, which new variables may be given.
        // Under rule 3 of hush.h no other call may run meanwhile, on any thread.
        public static void ReleaseAll()
        {
            Interlocked.Increment(ref releaseAllCount);
            if (IsAvailable) HushNative.ReleaseHushDataAll();
            // The queued handles were released above; one that a finalizer queues from
            // now on was made before this ReleaseAll, and ReleaseFinalized drops it.
            Finalized stale;
            while (finalized.TryDequeue(out stale))
            {
            }
        }

        // Releases the variables of objects that the garbage collector finalized without
        // a Dispose. TryCreate does this too. A release under the rules of hush.h: it may
        // overlap calls on other objects, never ReleaseAll.
        public static void ReleaseFinalized()
        {
            Finalized next;
            while (finalized.TryDequeue(out next))
            {
                if (next.ReleaseAllsBefore == ReleaseAllCount) HushNative.ReleaseHushData(next.Number);
            }
        }

        // The release of one owned handle: now when a game thread disposes the object,
        // queued when the finalizer thread runs (it must not call the library). Either
        // way a handle from before the last ReleaseAll is not released again; a queued
        // one is tested when it is taken out, since a ReleaseAll may come in between.
        internal static void Release(long number, long releaseAllsBefore, bool onFinalizerThread)
        {
            if (onFinalizerThread)
            {
                finalized.Enqueue(new Finalized { Number = number, ReleaseAllsBefore = releaseAllsBefore });
            }
            else if (releaseAllsBefore == ReleaseAllCount)
            {
                HushNative.ReleaseHushData(number);
            }
        }
    }

    // The keys that bind an object's stored handles to their places. An object keeps each
    // handle as number XOR the key of its word, never the number itself, so a stored
    // handle moved to another word (of the same object or of another) is decoded with the
    // wrong key, and the number it gives names no variable: the read is detected.
    //
    // A key's upper half is a bijection of (creation count, word), so the upper halves of
    // the keys of any two words differ as long as fewer than 2^31 - 1 objects were created
    // between their two objects' creations; a handle is below 2^32, so a stored handle
    // decoded with any other word's key has a nonzero upper half, and no handle has that.
    // The lower half is drawn from a seed of the system's random generator. A key is kept
    // in the object beside the handles: code that reads it (by reflection, or by its place
    // in memory) can decode a stored handle and bind it anew to another word or object.
    internal static class HushBinding
    {
        private const long Counts = (1L << 31) - 1;
        private static readonly ulong seed = DrawSeed();
        private static long created;

        private static ulong DrawSeed()
        {
            byte[] bytes = new byte[8];
            using (RandomNumberGenerator random = RandomNumberGenerator.Create())
            {
                random.GetBytes(bytes);
            }
            return BitConverter.ToUInt64(bytes, 0);
        }

        // The keys of a new object's two words: no two words of objects created fewer
        // than 2^31 - 1 creations apart share an upper half, and none is 0 in it.
        internal static void Draw(out ulong first, out ulong second)
        {
            // 1 .. 2^31 - 1: the place of word w is 2 * count + w, never 0.
            long count = (Interlocked.Increment(ref created) - 1) % Counts + 1;
            first = KeyOf((uint)count << 1);
            second = KeyOf((uint)count << 1 | 1);
        }

        private static ulong KeyOf(uint place)
        {
            unchecked
            {
                // An odd multiplier is a bijection modulo 2^32, and so is each step of the
                // mix; none maps a nonzero place to 0.
                uint x = place * ((uint)seed | 1);
                x ^= x >> 16;
                x *= 0x7FEB352DU;
                x ^= x >> 15;
                x *= 0x846CA68BU;
                x ^= x >> 16;
                uint low = (uint)HushLibrary.KeyFor((long)(seed ^ ((ulong)place << 32)));
                return (ulong)x << 32 | low;
            }
        }

        // The stored form of number in the word of this key, and back.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static long Bind(long number, ulong key)
        {
            return unchecked((long)((ulong)number ^ key));
        }
    }

    // The owned handles of one object, each stored bound to its word (HushBinding): the
    // first word's in the SafeHandle itself, the second word's (of a value longer than 8
    // bytes) beside it, 0 where there is none. SafeHandle releases them once, after the
    // last call that holds a reference on it, and its finalizer runs after those of
    // ordinary objects. It keeps its own copy of the object's keys, for that release; the
    // calls decode with the keys kept in the HushVariable, so a HushHandle moved to
    // another object is decoded with that object's keys and names no variable.
    internal sealed class HushHandle : SafeHandle
    {
        // HushLibrary.ReleaseAllCount when the object was made.
        internal readonly long ReleaseAllsBefore;
        internal readonly HushKind Kind;
        // Whether calls through the object take the locks (HushLibrary.CallerSerializes
        // was false when it was made).
        internal readonly bool Locked;
        // 1 or 2: how many variables the value spans, as created. Calls go by the type's
        // own count (HushVariable.Words), which no field edit changes.
        internal readonly int Words;
        // The keys of the two words.
        internal readonly ulong FirstKey;
        internal readonly ulong SecondKey;
        // The object's own lock, which every call on it holds.
        internal HushLock Lock;
        private long second;
        private bool finalizing;

        private HushHandle(HushKind kind, int words) : base(IntPtr.Zero, true)
        {
            ReleaseAllsBefore = HushLibrary.ReleaseAllCount;
            Kind = kind;
            Locked = !HushLibrary.CallerSerializes;
            Words = words;
            HushBinding.Draw(out FirstKey, out SecondKey);
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        // The stored form of a word's handle: the number bound to the word (0 for none).
        // A bound number is never 0: its upper half is its key's.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal long Stored(int word)
        {
            return word == 0 ? handle.ToInt64() : second;
        }

        // The number owned for a word from now on, in its stored form: a new variable's
        // that a write moved to (the old one is then released by the writer).
        internal void Own(int word, long stored)
        {
            if (word == 0)
            {
                SetHandle(new IntPtr(stored));
            }
            else
            {
                second = stored;
            }
        }

        // Whether calls may go through: not disposed, not retired by a ReleaseAll.
        internal bool Usable
        {
            [MethodImpl(MethodImplOptions.AggressiveInlining)]
            get { return !IsClosed && handle != IntPtr.Zero && ReleaseAllsBefore == HushLibrary.ReleaseAllCount; }
        }

        protected override void Dispose(bool disposing)
        {
            // The finalizer comes here with disposing false, Dispose with true.
            if (!disposing) finalizing = true;
            base.Dispose(disposing);
        }

        // A stored handle moved here from another word decodes to no handle, whose release
        // does nothing: the variable it named is left to ReleaseAll.
        protected override bool ReleaseHandle()
        {
            HushLibrary.Release(HushBinding.Bind(handle.ToInt64(), FirstKey), ReleaseAllsBefore, finalizing);
            if (second != 0) HushLibrary.Release(HushBinding.Bind(second, SecondKey), ReleaseAllsBefore, finalizing);
            return true;
        }

        // The owner of new variables, one per word, or null when the library made them not
        // (and nothing is owned) or is not there to make them.
        internal static HushHandle Create(HushKind kind, int words)
        {
            if (!HushLibrary.IsAvailable) return null;
            HushLibrary.ReleaseFinalized();
            // Made before the variables, so that no failure can come between their
            // creation and the moment something owns their numbers.
            HushHandle owner = new HushHandle(kind, words);
            long first;
            // Nobody else knows the object yet: the drawing lock alone.
            if (owner.Locked) HushLibrary.DrawingLock.Enter();
            try
            {
                first = HushNative.CreateHushData((int)kind);
                if (first != 0 && words == 2)
                {
                    long next = HushNative.CreateHushData((int)kind);
                    if (next == 0)
                    {
                        HushNative.ReleaseHushData(first);
                        first = 0;
                    }
                    else
                    {
                        owner.second = HushBinding.Bind(next, owner.SecondKey);
                    }
                }
            }
            finally
            {
                if (owner.Locked) HushLibrary.DrawingLock.Exit();
            }
            if (first == 0)
            {
                owner.Dispose();
                return null;
            }
            owner.Own(0, HushBinding.Bind(first, owner.FirstKey));
            return owner;
        }
    }

    // A lock held for the length of one call, a few hundred nanoseconds: taken with one
    // compare-and-swap, and waited for by spinning, then yielding. Not reentrant: no call
    // of the binding runs inside another. A mutable struct, used in place as a field;
    // never copy it.
    internal struct HushLock
    {
        private int taken;

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal void Enter()
        {
            if (Interlocked.CompareExchange(ref taken, 1, 0) != 0) Wait();
        }

        private void Wait()
        {
            SpinWait spin = new SpinWait();
            do
            {
                spin.SpinOnce();
            }
            while (Interlocked.CompareExchange(ref taken, 1, 0) != 0);
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal void Exit()
        {
            Volatile.Write(ref taken, 0);
        }
    }

    // One call through an object. Takes its locks in one order, the object's own and
    // then, for a drawing call, the drawing lock (none for an object made while
    // HushLibrary.CallerSerializes was true), and keeps the handle from being released for
    // the call's whole length: an object with locks by its own lock, which Dispose takes
    // too, an object without by a reference on the SafeHandle, whose release then waits
    // for the last call to end. The finalizer cannot run meanwhile: the call keeps the
    // handle reachable. Number is the first word's handle, decoded with the variable's
    // key, or 0 when the call must fail. Used as
    // `var call = new HushCall(variable, drawing); try { ... } finally { call.Close(); }`
    // (a using would call Close through the interface, which Mono does not inline).
    internal struct HushCall
    {
        private readonly HushHandle owner;
        private readonly bool locked;
        private readonly bool drawing;
        private bool held;
        internal readonly long Number;

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal HushCall(HushVariable variable, bool drawing)
        {
            HushHandle owner = variable.Owner;
            this.owner = owner;
            locked = owner.Locked;
            this.drawing = drawing && locked;
            held = false;
            Number = 0;
            if (locked) owner.Lock.Enter();
            if (this.drawing) HushLibrary.DrawingLock.Enter();
            if (!owner.Usable) return;
            if (!locked)
            {
                try
                {
                    owner.DangerousAddRef(ref held);
                }
                catch (ObjectDisposedException)
                {
                    // Disposed on another thread since the test above.
                    return;
                }
            }
            Number = variable.FirstNumber;
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal void Close()
        {
            if (held) owner.DangerousRelease();
            if (drawing) HushLibrary.DrawingLock.Exit();
            if (locked) owner.Lock.Exit();
        }
    }

    // Which of the two an Add or a Sub does.
    internal enum HushArithmetic
    {
        Add,
        Sub,
    }

    // What a detected failure interrupted, or Decoy: a decoy found changed (and set back).
    public enum HushOperation
    {
        Read,
        Set,
        Add,
        Sub,
        Decoy,
    }

    // One detected failure: which object, its (first word's) handle when the call was
    // made, which call.
    public sealed class HushDetection
    {
        public readonly HushVariable Variable;
        public readonly long Handle;
        public readonly HushOperation Operation;

        internal HushDetection(HushVariable variable, long handle, HushOperation operation)
        {
            Variable = variable;
            Handle = handle;
            Operation = operation;
        }
    }

    internal enum HushOutcome
    {
        Done,
        Detected,
        Refused,
    }

    // What every type shares: the owned handles and their end, and the encoded words.
    //
    // The C read gives 0 on failure, which is also a value a game stores; so a value is
    // never stored as it is. A value is cut into 8-byte words (little-endian, as its
    // fields lie in memory; a float, an int or a bool in the low bytes of its word, the
    // bytes above it 0), and each word lives in a variable of its own, stored through the
    // integer view as the word plus HushLibrary.KeyFor(that variable's handle). A word
    // whose sum would be 0 (one in 2^64) moves to a new variable. A read of 0 is then
    // always a failure: the variable's memory was changed behind the library's back, or
    // it was released behind the object. A read verifies every word, and gives the value
    // or nothing. The value's key is a function of the handle, not a number kept beside
    // it, so the object holds no word that a memory editor could change to shift the value.
    //
    // The handles themselves are stored bound to their words (HushBinding), and decoded
    // with the keys kept here, outside the HushHandle: a handle moved to another word, or
    // a HushHandle moved to another object, decodes to no handle, and the call is
    // detected as a read of a variable that is not there.
    public abstract class HushVariable : IDisposable
    {
        internal readonly HushHandle Owner;
        private readonly ulong firstKey;
        private readonly ulong secondKey;

        internal HushVariable(HushHandle owner)
        {
            Owner = owner;
            firstKey = owner.FirstKey;
            secondKey = owner.SecondKey;
        }

        // How many variables the value spans, 1 or 2: a constant of the type's code, not a
        // field, so that no edit of the object's memory makes a read skip a word.
        internal abstract int Words { get; }

        // The first word's handle, which every call decodes: NumberOf(0) without its test.
        internal long FirstNumber
        {
            [MethodImpl(MethodImplOptions.AggressiveInlining)]
            get { return HushBinding.Bind(Owner.Stored(0), firstKey); }
        }

        // A word's handle, decoded from its stored form with this object's key.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal long NumberOf(int word)
        {
            return HushBinding.Bind(Owner.Stored(word), word == 0 ? firstKey : secondKey);
        }

        // The stored form of number in word: what Owner keeps for it.
        internal long Bound(int word, long number)
        {
            return HushBinding.Bind(number, word == 0 ? firstKey : secondKey);
        }

        // Whether the object holds its variables: false after Dispose or
        // HushLibrary.ReleaseAll.
        public bool IsValid
        {
            get { return Owner.Usable; }
        }

        // The first word's handle, for HushNative; 0 once disposed or retired. Still owned
        // by this object: never release it through HushNative. The C views of it show the
        // encoded word (8 bytes of the value plus HushLibrary.KeyFor(handle)), and it
        // changes in the one case in 2^64 where a write moves to a new variable.
        public long Handle
        {
            get
            {
                HushCall call = new HushCall(this, false);
                call.Close();
                return call.Number;
            }
        }

        // Releases the variables now. A second Dispose does nothing.
        // An object with locks takes its own lock to release, so that the release waits
        // for the call that runs on the object, if any (see HushCall).
        public void Dispose()
        {
            bool locked = Owner.Locked;
            if (locked) Owner.Lock.Enter();
            try
            {
                Forget();
                Owner.Dispose();
            }
            finally
            {
                if (locked) Owner.Lock.Exit();
            }
        }

        // Clears what the object keeps beside its variables, at Dispose.
        internal virtual void Forget()
        {
        }

        // The stored words, within a call that holds the handles: both verified, or
        // nothing.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal HushOutcome Read(long number, out ulong low, out ulong high)
        {
            low = 0;
            high = 0;
            if (number == 0) return HushOutcome.Refused;
            if (!ReadWord(number, out low)) return HushOutcome.Detected;
            if (Words == 2 && !ReadWord(NumberOf(1), out high))
            {
                low = 0;
                return HushOutcome.Detected;
            }
            return HushOutcome.Done;
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static bool ReadWord(long number, out ulong bits)
        {
            ulong word = unchecked((ulong)HushNative.GetHushData(number));
            bits = word == 0 ? 0 : unchecked(word - HushLibrary.KeyFor(number));
            return word != 0;
        }

        // Stores the words, within a call that holds the handles.
        internal HushOutcome Write(long number, ulong low, ulong high)
        {
            if (number == 0) return HushOutcome.Refused;
            if (!WriteWord(0, number, low)) return HushOutcome.Detected;
            if (Words == 2 && !WriteWord(1, NumberOf(1), high)) return HushOutcome.Detected;
            return HushOutcome.Done;
        }

        // What the integer view of the variable number holds for the word bits.
        internal static ulong Encode(long number, ulong bits)
        {
            return unchecked(bits + HushLibrary.KeyFor(number));
        }

        // Stores the encoded word. Where it is 0, which would read as a failure, the word
        // goes into a new variable and the old one is released.
        private bool WriteWord(int word, long number, ulong bits)
        {
            ulong encoded = Encode(number, bits);
            if (encoded != 0) return HushNative.SetHushData(number, unchecked((long)encoded));
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                long next = HushNative.CreateHushData((int)Owner.Kind);
                if (next == 0) return false;
                ulong nextWord = Encode(next, bits);
                if (nextWord != 0 && HushNative.SetHushData(next, unchecked((long)nextWord)))
                {
                    Owner.Own(word, Bound(word, next));
                    HushNative.ReleaseHushData(number);
                    return true;
                }
                HushNative.ReleaseHushData(next);
            }
            return false;
        }

        // Reports a detected failure, after the call is over, and gives whether it succeeded.
        internal bool Finish(HushOutcome outcome, long number, HushOperation operation)
        {
            if (outcome == HushOutcome.Detected) HushLibrary.Report(new HushDetection(this, number, operation));
            return outcome == HushOutcome.Done;
        }
    }

    // The bits of floats, without unsafe code.
    [StructLayout(LayoutKind.Explicit)]
    internal struct FloatBits
    {
        [FieldOffset(0)] internal float Value;
        [FieldOffset(0)] internal uint Bits;

        internal static ulong Of(float value)
        {
            FloatBits word = new FloatBits();
            word.Value = value;
            return word.Bits;
        }

        internal static float To(ulong bits)
        {
            FloatBits word = new FloatBits();
            word.Bits = unchecked((uint)bits);
            return word.Value;
        }

        // Two floats in one word, the first in the low half.
        internal static ulong Of(float low, float high)
        {
            return Of(low) | Of(high) << 32;
        }

        internal static float High(ulong bits)
        {
            return To(bits >> 32);
        }
    }

    // What every value type shares: reads and writes over the encoded words, each under
    // the object's locks, and the decoy. A type gives its value's words, reads its value
    // back from words (or refuses words it never writes).
    public abstract class HushVariable<T> : HushVariable where T : struct
    {
        private readonly bool decoyed;
        // The decoy: the value in plain sight, for a scanner to find. Only under the
        // object's locks.
        private T decoy;

        internal HushVariable(HushHandle owner, bool decoyed) : base(owner)
        {
            this.decoyed = decoyed;
        }

        // Whether the object keeps a decoy.
        public bool HasDecoy
        {
            get { return decoyed; }
        }

        internal abstract void WordsOf(T value, out ulong low, out ulong high);
        // False for words the type never writes: they read as a failure.
        internal abstract bool TryValueOf(ulong low, ulong high, out T value);

        // The body of every type's TryCreate: the variables of a value of words words,
        // the object that make gives over them, initial written into it; false and null
        // (and nothing owned) when any step fails.
        internal static bool Create<V>(T initial, out V variable, HushKind kind, bool decoy, int words,
                                       Func<HushHandle, bool, V> make) where V : HushVariable<T>
        {
            variable = null;
            HushHandle owner = HushHandle.Create(kind, words);
            if (owner == null) return false;
            V made = make(owner, decoy);
            if (!made.Set(initial))
            {
                made.Dispose();
                return false;
            }
            variable = made;
            return true;
        }

        // The value, within a call that holds the handles, or default(T) and not Done.
        // A decoyed object compares its decoy with the value and sets it back; changed
        // tells whether it had to.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal HushOutcome ReadValue(long number, out T value, ref bool changed)
        {
            ulong low, high;
            HushOutcome outcome = Read(number, out low, out high);
            value = default(T);
            if (outcome == HushOutcome.Done && !TryValueOf(low, high, out value))
            {
                value = default(T);
                outcome = HushOutcome.Detected;
            }
            if (decoyed) changed = KeepDecoy(outcome, low, high, value);
            return outcome;
        }

        // Compares the decoy with what a read found, and sets it back: whether it had to.
        private bool KeepDecoy(HushOutcome outcome, ulong low, ulong high, T value)
        {
            if (outcome == HushOutcome.Refused) decoy = default(T);
            if (outcome != HushOutcome.Done) return false;
            ulong decoyLow, decoyHigh;
            WordsOf(decoy, out decoyLow, out decoyHigh);
            if (decoyLow == low && decoyHigh == high) return false;
            decoy = value;
            return true;
        }

        // A write of value, within a call that holds the handles; a decoy follows it.
        internal HushOutcome WriteValue(long number, T value)
        {
            ulong low, high;
            WordsOf(value, out low, out high);
            HushOutcome outcome = Write(number, low, high);
            if (decoyed && outcome == HushOutcome.Done) decoy = value;
            return outcome;
        }

        // Reports a changed decoy and then a failure, after the call is over; gives whether
        // the call succeeded.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal bool Finish(HushOutcome outcome, long number, HushOperation operation, bool decoyChanged)
        {
            if (outcome == HushOutcome.Done && !decoyChanged) return true;
            if (decoyChanged) HushLibrary.Report(new HushDetection(this, number, HushOperation.Decoy));
            return Finish(outcome, number, operation);
        }

        // The value, or false: when the object is disposed or retired, or when the read
        // failed (raised as HushLibrary.Detected).
        public bool TryGet(out T value)
        {
            long number;
            HushOutcome outcome;
            bool decoyChanged = false;
            HushCall call = new HushCall(this, false);
            try
            {
                number = call.Number;
                outcome = ReadValue(number, out value, ref decoyChanged);
            }
            finally
            {
                call.Close();
            }
            return Finish(outcome, number, HushOperation.Read, decoyChanged);
        }

        // TryGet's value, 0 when it gives false; the setter is Set without its flag.
        public T Value
        {
            get
            {
                T value;
                TryGet(out value);
                return value;
            }
            set { Set(value); }
        }

        // Stores value. A decoyed object first reads the value it replaces, to compare its
        // decoy with it (a failed read there changes nothing: Set stores over it as a Set
        // without a decoy does).
        public bool Set(T value)
        {
            long number;
            HushOutcome outcome;
            bool decoyChanged = false;
            HushCall call = new HushCall(this, true);
            try
            {
                number = call.Number;
                if (decoyed)
                {
                    T replaced;
                    ReadValue(number, out replaced, ref decoyChanged);
                }
                outcome = WriteValue(number, value);
            }
            finally
            {
                call.Close();
            }
            return Finish(outcome, number, HushOperation.Set, decoyChanged);
        }

        internal override void Forget()
        {
            decoy = default(T);
        }
    }

    // What the arithmetic types add: Add and Sub, each a verified read and a write.
    public abstract class HushNumber<T> : HushVariable<T> where T : struct
    {
        internal HushNumber(HushHandle owner, bool decoyed) : base(owner, decoyed)
        {
        }

        // stored + x, or stored - x, as the type computes it.
        internal abstract T Combine(T stored, T x, HushArithmetic arithmetic);

        // Stores the stored value + x (- x) after the read verified it. On a failed read
        // nothing is written and the failure is raised.
        public bool Add(T x)
        {
            return Update(x, HushArithmetic.Add);
        }

        public bool Sub(T x)
        {
            return Update(x, HushArithmetic.Sub);
        }

        private bool Update(T x, HushArithmetic arithmetic)
        {
            long number;
            HushOutcome outcome;
            bool decoyChanged = false;
            HushCall call = new HushCall(this, true);
            try
            {
                number = call.Number;
                T stored;
                outcome = ReadValue(number, out stored, ref decoyChanged);
                if (outcome == HushOutcome.Done) outcome = WriteValue(number, Combine(stored, x, arithmetic));
            }
            finally
            {
                call.Close();
            }
            return Finish(outcome, number, arithmetic == HushArithmetic.Add ? HushOperation.Add : HushOperation.Sub, decoyChanged);
        }
    }

    // A 32-bit integer in the low half of its word; Add and Sub wrap modulo 2^32. A word
    // whose upper half is not 0 was never written by it, and reads as a failure.
    public sealed class HushInt : HushNumber<int>
    {
        private HushInt(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        // A new variable holding 0; false (and null) if none was made.
        public static bool TryCreate(out HushInt variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0, out variable, kind, decoy);
        }

        // A new variable holding initial; false (and null) if it was not made or written.
        public static bool TryCreate(int initial, out HushInt variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushInt(owner, d));
        }

        internal override void WordsOf(int value, out ulong low, out ulong high)
        {
            low = unchecked((uint)value);
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out int value)
        {
            value = unchecked((int)low);
            return (low >> 32) == 0;
        }

        internal override int Combine(int stored, int x, HushArithmetic arithmetic)
        {
            return unchecked(arithmetic == HushArithmetic.Add ? stored + x : stored - x);
        }
    }

    // An unsigned 32-bit integer in the low half of its word; Add and Sub wrap modulo
    // 2^32. A word whose upper half is not 0 reads as a failure.
    public sealed class HushUInt : HushNumber<uint>
    {
        private HushUInt(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushUInt variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0, out variable, kind, decoy);
        }

        public static bool TryCreate(uint initial, out HushUInt variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushUInt(owner, d));
        }

        internal override void WordsOf(uint value, out ulong low, out ulong high)
        {
            low = value;
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out uint value)
        {
            value = unchecked((uint)low);
            return (low >> 32) == 0;
        }

        internal override uint Combine(uint stored, uint x, HushArithmetic arithmetic)
        {
            return unchecked(arithmetic == HushArithmetic.Add ? stored + x : stored - x);
        }
    }

    // A 64-bit integer; Add and Sub wrap modulo 2^64.
    public sealed class HushLong : HushNumber<long>
    {
        private HushLong(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushLong variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0, out variable, kind, decoy);
        }

        public static bool TryCreate(long initial, out HushLong variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushLong(owner, d));
        }

        internal override void WordsOf(long value, out ulong low, out ulong high)
        {
            low = unchecked((ulong)value);
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out long value)
        {
            value = unchecked((long)low);
            return true;
        }

        internal override long Combine(long stored, long x, HushArithmetic arithmetic)
        {
            return unchecked(arithmetic == HushArithmetic.Add ? stored + x : stored - x);
        }
    }

    // An unsigned 64-bit integer; Add and Sub wrap modulo 2^64.
    public sealed class HushULong : HushNumber<ulong>
    {
        private HushULong(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushULong variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0, out variable, kind, decoy);
        }

        public static bool TryCreate(ulong initial, out HushULong variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushULong(owner, d));
        }

        internal override void WordsOf(ulong value, out ulong low, out ulong high)
        {
            low = value;
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out ulong value)
        {
            value = low;
            return true;
        }

        internal override ulong Combine(ulong stored, ulong x, HushArithmetic arithmetic)
        {
            return unchecked(arithmetic == HushArithmetic.Add ? stored + x : stored - x);
        }
    }

    // A double; Add and Sub are one binary64 operation each.
    public sealed class HushDouble : HushNumber<double>
    {
        private HushDouble(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushDouble variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0.0, out variable, kind, decoy);
        }

        public static bool TryCreate(double initial, out HushDouble variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushDouble(owner, d));
        }

        internal override void WordsOf(double value, out ulong low, out ulong high)
        {
            low = unchecked((ulong)BitConverter.DoubleToInt64Bits(value));
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out double value)
        {
            value = BitConverter.Int64BitsToDouble(unchecked((long)low));
            return true;
        }

        internal override double Combine(double stored, double x, HushArithmetic arithmetic)
        {
            return arithmetic == HushArithmetic.Add ? stored + x : stored - x;
        }
    }

    // A float, in the low four bytes of its word; Add and Sub are one binary32 operation
    // each. A word whose upper half is not 0 was never written as a float, and reads as
    // a failure.
    public sealed class HushFloat : HushNumber<float>
    {
        private HushFloat(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushFloat variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(0.0f, out variable, kind, decoy);
        }

        public static bool TryCreate(float initial, out HushFloat variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushFloat(owner, d));
        }

        internal override void WordsOf(float value, out ulong low, out ulong high)
        {
            low = FloatBits.Of(value);
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out float value)
        {
            value = FloatBits.To(low);
            return (low >> 32) == 0;
        }

        internal override float Combine(float stored, float x, HushArithmetic arithmetic)
        {
            // The cast rounds to binary32 even where the runtime keeps floats wider.
            return arithmetic == HushArithmetic.Add ? (float)(stored + x) : (float)(stored - x);
        }
    }

    // A flag: the word 1 or 0. Any other word was never written by it, and reads as a
    // failure. No arithmetic.
    public sealed class HushBool : HushVariable<bool>
    {
        private HushBool(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushBool variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(false, out variable, kind, decoy);
        }

        public static bool TryCreate(bool initial, out HushBool variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushBool(owner, d));
        }

        internal override void WordsOf(bool value, out ulong low, out ulong high)
        {
            low = value ? 1UL : 0UL;
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out bool value)
        {
            value = low == 1;
            return low <= 1;
        }
    }

    // The value of a HushVector2: x in bytes 0..3, y in 4..7, as in Unity's Vector2.
    public struct HushVec2
    {
        public float X;
        public float Y;

        public HushVec2(float x, float y)
        {
            X = x;
            Y = y;
        }

#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector2(HushVec2 v)
        {
            return new UnityEngine.Vector2(v.X, v.Y);
        }

        public static implicit operator HushVec2(UnityEngine.Vector2 v)
        {
            return new HushVec2(v.x, v.y);
        }
#endif
    }

    // The value of a HushVector3: x, y, z, 4 bytes each, as in Unity's Vector3.
    public struct HushVec3
    {
        public float X;
        public float Y;
        public float Z;

        public HushVec3(float x, float y, float z)
        {
            X = x;
            Y = y;
            Z = z;
        }

#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector3(HushVec3 v)
        {
            return new UnityEngine.Vector3(v.X, v.Y, v.Z);
        }

        public static implicit operator HushVec3(UnityEngine.Vector3 v)
        {
            return new HushVec3(v.x, v.y, v.z);
        }
#endif
    }

    // The value of a HushVector4: x, y, z, w, 4 bytes each, as in Unity's Vector4.
    public struct HushVec4
    {
        public float X;
        public float Y;
        public float Z;
        public float W;

        public HushVec4(float x, float y, float z, float w)
        {
            X = x;
            Y = y;
            Z = z;
            W = w;
        }

#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector4(HushVec4 v)
        {
            return new UnityEngine.Vector4(v.X, v.Y, v.Z, v.W);
        }

        public static implicit operator HushVec4(UnityEngine.Vector4 v)
        {
            return new HushVec4(v.x, v.y, v.z, v.w);
        }
#endif
    }

    // The value of a HushQuaternion: x, y, z, w, 4 bytes each, as in Unity's Quaternion
    // (w is the real part). Stored as it is given: nothing normalizes it.
    public struct HushQuat
    {
        public float X;
        public float Y;
        public float Z;
        public float W;

        public HushQuat(float x, float y, float z, float w)
        {
            X = x;
            Y = y;
            Z = z;
            W = w;
        }

#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Quaternion(HushQuat q)
        {
            return new UnityEngine.Quaternion(q.X, q.Y, q.Z, q.W);
        }

        public static implicit operator HushQuat(UnityEngine.Quaternion q)
        {
            return new HushQuat(q.x, q.y, q.z, q.w);
        }
#endif
    }

    // Two floats in one variable. No arithmetic.
    public sealed class HushVector2 : HushVariable<HushVec2>
    {
        private HushVector2(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 1; }
        }

        public static bool TryCreate(out HushVector2 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(new HushVec2(), out variable, kind, decoy);
        }

        public static bool TryCreate(HushVec2 initial, out HushVector2 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 1, (owner, d) => new HushVector2(owner, d));
        }

        internal override void WordsOf(HushVec2 value, out ulong low, out ulong high)
        {
            low = FloatBits.Of(value.X, value.Y);
            high = 0;
        }

        internal override bool TryValueOf(ulong low, ulong high, out HushVec2 value)
        {
            value = new HushVec2(FloatBits.To(low), FloatBits.High(low));
            return true;
        }
    }

    // Three floats in two variables: x and y in the first, z in the low half of the
    // second (whose upper half is 0, or the read fails). No arithmetic.
    public sealed class HushVector3 : HushVariable<HushVec3>
    {
        private HushVector3(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 2; }
        }

        public static bool TryCreate(out HushVector3 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(new HushVec3(), out variable, kind, decoy);
        }

        public static bool TryCreate(HushVec3 initial, out HushVector3 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 2, (owner, d) => new HushVector3(owner, d));
        }

        internal override void WordsOf(HushVec3 value, out ulong low, out ulong high)
        {
            low = FloatBits.Of(value.X, value.Y);
            high = FloatBits.Of(value.Z);
        }

        internal override bool TryValueOf(ulong low, ulong high, out HushVec3 value)
        {
            value = new HushVec3(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high));
            return (high >> 32) == 0;
        }
    }

    // Four floats in two variables: x and y in the first, z and w in the second. No
    // arithmetic.
    public sealed class HushVector4 : HushVariable<HushVec4>
    {
        private HushVector4(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 2; }
        }

        public static bool TryCreate(out HushVector4 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(new HushVec4(), out variable, kind, decoy);
        }

        public static bool TryCreate(HushVec4 initial, out HushVector4 variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 2, (owner, d) => new HushVector4(owner, d));
        }

        internal override void WordsOf(HushVec4 value, out ulong low, out ulong high)
        {
            low = FloatBits.Of(value.X, value.Y);
            high = FloatBits.Of(value.Z, value.W);
        }

        internal override bool TryValueOf(ulong low, ulong high, out HushVec4 value)
        {
            value = new HushVec4(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high), FloatBits.High(high));
            return true;
        }
    }

    // A rotation, four floats in two variables: x and y in the first, z and w in the
    // second. No arithmetic.
    public sealed class HushQuaternion : HushVariable<HushQuat>
    {
        private HushQuaternion(HushHandle owner, bool decoy) : base(owner, decoy)
        {
        }

        internal override int Words
        {
            get { return 2; }
        }

        // A new variable holding the identity rotation (w = 1).
        public static bool TryCreate(out HushQuaternion variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return TryCreate(new HushQuat(0, 0, 0, 1), out variable, kind, decoy);
        }

        public static bool TryCreate(HushQuat initial, out HushQuaternion variable, HushKind kind = HushKind.One, bool decoy = false)
        {
            return Create(initial, out variable, kind, decoy, 2, (owner, d) => new HushQuaternion(owner, d));
        }

        internal override void WordsOf(HushQuat value, out ulong low, out ulong high)
        {
            low = FloatBits.Of(value.X, value.Y);
            high = FloatBits.Of(value.Z, value.W);
        }

        internal override bool TryValueOf(ulong low, ulong high, out HushQuat value)
        {
            value = new HushQuat(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high), FloatBits.High(high));
            return true;
        }
    }
}
