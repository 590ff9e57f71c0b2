// SPDX-License-Identifier: MIT
// hush for C#: the fifteen functions of hush.h, and owners of protected variables over
// them. One file, C# 7.2, no packages, no unsafe code: a Unity project takes it as it is
// (for example as Assets/Scripts/Hush.cs, with hush.dll in Assets/Plugins/x86_64).
// docs/csharp.md is its manual: what is kept where, what stays the caller's (threads,
// finalizers), and what a cheat can still do.
//
//   HushInt gold;
//   if (!HushInt.TryCreate(100, out gold)) { /* no variable: no library, or out of memory */ }
//   gold.Add(50);                        // a verified add
//   int now;
//   if (!gold.TryGet(out now)) { /* tampered with: also raised as HushLibrary.Detected */ }
//   gold.Dispose();                      // ReleaseHushData
//
// Each object owns the variables its value needs, one per 8 bytes, and caches nothing
// (a decoy aside): every read and write is a call into the library. Nothing throws: with
// no library, or a creation it refuses, TryCreate gives false; every call on a disposed
// or retired object fails. The plain value lives in locals of the call that handles it,
// which managed code cannot wipe, and nowhere else. Requires a 64-bit process.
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
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SetHushData(long handle, long value);
        [DllImport(Library, EntryPoint = "SetHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SetHushDataDouble(long handle, double value);
        [DllImport(Library, EntryPoint = "SetHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SetHushDataFloat(long handle, float value);
        [DllImport(Library, EntryPoint = "AddHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool AddHushData(long handle, long x);
        [DllImport(Library, EntryPoint = "AddHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool AddHushDataDouble(long handle, double x);
        [DllImport(Library, EntryPoint = "AddHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool AddHushDataFloat(long handle, float x);
        [DllImport(Library, EntryPoint = "SubHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SubHushData(long handle, long x);
        [DllImport(Library, EntryPoint = "SubHushDataDouble", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SubHushDataDouble(long handle, double x);
        [DllImport(Library, EntryPoint = "SubHushDataFloat", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)] public static extern bool SubHushDataFloat(long handle, float x);
        [DllImport(Library, EntryPoint = "ReleaseHushData", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void ReleaseHushData(long handle);

        // WARNING: releases the variables of live objects of this binding behind their
        // backs; their numbers may then be given to new variables,
        // which those objects would reach. Call HushLibrary.ReleaseAll instead.
        [DllImport(Library, EntryPoint = "ReleaseHushDataAll", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void ReleaseHushDataAll();
    }

    // The variables' class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
    public enum HushKind { One = 1, Two = 2, Three = 3 }

    // What the binding does for all its objects at once.
    public static class HushLibrary
    {
        // A handle queued by the finalizer, with ReleaseAllCount when it was created.
        private struct Finalized { internal long Number, ReleaseAllsBefore; }

        // How many times ReleaseAll has run: an object made when it stood lower is retired.
        private static long releaseAllCount;
        private static readonly ConcurrentQueue<Finalized> finalized = new ConcurrentQueue<Finalized>();

        internal static long ReleaseAllCount => Volatile.Read(ref releaseAllCount);

        // The drawing lock: creation and every write, add and subtract of every object
        // made with locks hold it. A mutable struct: never copy it.
        internal static HushLock DrawingLock;

        private static volatile bool callerSerializes;

        // For a caller that already keeps every rule of hush.h (one thread, or locks of
        // its own): objects made while this is true take no locks, neither their own nor
        // the drawing lock, and every rule is the caller's for the calls made through
        // them, against the calls of every other object too. Objects made before keep
        // their locks. False by default.
        public static bool CallerSerializes { get => callerSerializes; set => callerSerializes = value; }

        private static volatile bool available;

        // The first call IsAvailable makes: a release of handle 0, which names no variable
        // and does nothing. The tests put a loader's failure in its place.
        internal static Action Probe = () => HushNative.ReleaseHushData(0);

        // Whether the native library loads and has hush's functions: false when hush.dll
        // or libhush.so is not where the runtime looks for it (DllNotFoundException), is
        // a 32-bit or foreign build (BadImageFormatException, on .NET and Unity on Windows)
        // or lacks hush's functions, and then TryCreate gives false. Asked of the runtime
        // until it once says yes.
        public static bool IsAvailable
        {
            get
            {
                if (available) return true;
                try
                {
                    Probe();
                    available = true;
                }
                catch (Exception e) when (e is DllNotFoundException || e is BadImageFormatException || e is EntryPointNotFoundException)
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

        internal static void Report(HushDetection detection) => Detected?.Invoke(detection);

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
            while (finalized.TryDequeue(out stale)) continue;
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
            if (onFinalizerThread) finalized.Enqueue(new Finalized { Number = number, ReleaseAllsBefore = releaseAllsBefore });
            else if (releaseAllsBefore == ReleaseAllCount) HushNative.ReleaseHushData(number);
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
    // The lower half is drawn from a seed of the system's random generator. The keys are
    // kept in the HushVariable, one reference from the handles: code that reads them (by
    // reflection, or by their place in memory) can decode a stored handle and bind it
    // anew to another word or object.
    internal static class HushBinding
    {
        private const long Counts = (1L << 31) - 1;
        private static readonly ulong seed = DrawSeed();
        private static long created;

        private static ulong DrawSeed()
        {
            byte[] bytes = new byte[8];
            using (RandomNumberGenerator random = RandomNumberGenerator.Create()) random.GetBytes(bytes);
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
                x ^= x >> 16; x *= 0x7FEB352DU;
                x ^= x >> 15; x *= 0x846CA68BU;
                x ^= x >> 16;
                uint low = (uint)HushLibrary.KeyFor((long)(seed ^ ((ulong)place << 32)));
                return (ulong)x << 32 | low;
            }
        }

        // The stored form of number in the word of this key, and back.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal static long Bind(long number, ulong key) => unchecked((long)((ulong)number ^ key));
    }

    // The owned handles of one object, each stored bound to its word (HushBinding): the
    // first word's in the SafeHandle itself, the second word's (of a value longer than 8
    // bytes) beside it, 0 where there is none. SafeHandle releases them once, after the
    // last call that holds a reference on it, and its finalizer runs after those of
    // ordinary objects. It holds no key: the keys are the HushVariable's alone, and the
    // release decodes with those of the object it was made for. A HushHandle moved to
    // another object is decoded by that object's calls with that object's keys.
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
        internal int Words;
        // The object it was made for, whose keys the release decodes with. Reachable from
        // the finalizer, so still there when the finalizer runs.
        private readonly HushVariable variable;
        // The object's own lock, which every call on it holds.
        internal HushLock Lock;
        private long second;
        private bool finalizing;

        // Holds no variable until Open.
        internal HushHandle(HushKind kind, HushVariable variable) : base(IntPtr.Zero, true)
        {
            ReleaseAllsBefore = HushLibrary.ReleaseAllCount;
            Kind = kind;
            Locked = !HushLibrary.CallerSerializes;
            this.variable = variable;
        }

        public override bool IsInvalid => handle == IntPtr.Zero;

        // The stored form of a word's handle: the number bound to the word (0 for none).
        // A bound number is never 0: its upper half is its key's.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal long Stored(int word) => word == 0 ? handle.ToInt64() : second;

        // The number owned for a word from now on, in its stored form: a new variable's
        // that a write moved to (the old one is then released by the writer).
        internal void Own(int word, long stored)
        {
            if (word == 0) SetHandle(new IntPtr(stored));
            else second = stored;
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

        // Decoded with the object's keys (binding is its own inverse). A stored handle moved
        // here from another word, or keys changed in the object, decode to no handle, whose
        // release does nothing: the variable it named is left to ReleaseAll.
        protected override bool ReleaseHandle()
        {
            HushLibrary.Release(variable.Bound(0, handle.ToInt64()), ReleaseAllsBefore, finalizing);
            if (second != 0) HushLibrary.Release(variable.Bound(1, second), ReleaseAllsBefore, finalizing);
            return true;
        }

        // Creates the variables, one per word: false when the library made them not, and
        // then nothing is owned. The owner is made before them, so that no failure can
        // come between their creation and the moment something owns their numbers.
        internal bool Open(int words)
        {
            Words = words;
            long first;
            // Nobody else knows the object yet: the drawing lock alone.
            if (Locked) HushLibrary.DrawingLock.Enter();
            try
            {
                first = HushNative.CreateHushData((int)Kind);
                long next = first != 0 && words == 2 ? HushNative.CreateHushData((int)Kind) : 0;
                if (next != 0) second = variable.Bound(1, next);
                else if (words == 2 && first != 0)
                {
                    HushNative.ReleaseHushData(first);
                    first = 0;
                }
            }
            finally
            {
                if (Locked) HushLibrary.DrawingLock.Exit();
            }
            if (first != 0) Own(0, variable.Bound(0, first));
            return first != 0;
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
            do spin.SpinOnce();
            while (Interlocked.CompareExchange(ref taken, 1, 0) != 0);
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal void Exit() => Volatile.Write(ref taken, 0);
    }

    // One call through an object. Takes its locks in one order, the object's own and then,
    // for a drawing call, the drawing lock (none for an object made while CallerSerializes
    // was true), and keeps the handle from release for the call's whole length: by the
    // object's own lock, which Dispose takes too, or without locks by a reference on the
    // SafeHandle, whose release then waits for the last call; the call keeps the handle
    // reachable, so its finalizer cannot run meanwhile. Number is the first word's handle,
    // decoded with the variable's key, or 0 when the call must fail. Closed in a finally:
    // a using would call Close through an interface, which Mono does not inline.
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

    // What a detected failure interrupted, or Decoy: a decoy found changed (and set back).
    public enum HushOperation { Read, Set, Add, Sub, Decoy }

    // One detected failure: which object, its (first word's) handle when the call was
    // made, which call.
    public sealed class HushDetection
    {
        public readonly HushVariable Variable;
        public readonly long Handle;
        public readonly HushOperation Operation;

        internal HushDetection(HushVariable variable, long handle, HushOperation operation)
        {
            Variable = variable; Handle = handle; Operation = operation;
        }
    }

    internal enum HushOutcome { Done, Detected, Refused }

    // What every type shares: the owned handles and their end, and the encoded words.
    //
    // The C read gives 0 on failure, which is also a value a game stores; so a value is
    // cut into 8-byte words (little-endian, as its fields lie in memory; a narrower field
    // in the low bytes, the bytes above it 0), each in a variable of its own, stored
    // through the integer view as the word plus HushLibrary.KeyFor(that variable's
    // handle); a word whose sum would be 0 (one in 2^64) moves to a new variable. A read
    // of 0 is then always a failure: the memory was changed behind the library's back, or
    // released behind the object. A read verifies every word, and gives the value or
    // nothing. The key is a function of the handle, not a number kept beside it, so the
    // object holds no word that a memory editor could change to shift the value.
    public abstract class HushVariable : IDisposable
    {
        internal readonly HushHandle Owner;
        private readonly ulong firstKey;
        private readonly ulong secondKey;

        // The keys are drawn here and kept here alone, outside the HushHandle.
        internal HushVariable(HushKind kind)
        {
            HushBinding.Draw(out firstKey, out secondKey);
            Owner = new HushHandle(kind, this);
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
        internal long NumberOf(int word) => HushBinding.Bind(Owner.Stored(word), word == 0 ? firstKey : secondKey);

        // The stored form of number in word: what Owner keeps for it.
        internal long Bound(int word, long number) => HushBinding.Bind(number, word == 0 ? firstKey : secondKey);

        // Whether the object holds its variables: false after Dispose or
        // HushLibrary.ReleaseAll.
        public bool IsValid => Owner.Usable;

        // The first word's handle, for HushNative; 0 once disposed or retired. Still owned
        // by this object: never release it through HushNative. The C views of it show the
        // encoded word (8 bytes of the value plus HushLibrary.KeyFor(handle)), and it
        // changes in the one case in 2^64 where a write moves to a new variable.
        public long Handle
        {
            get { HushCall call = new HushCall(this, false); call.Close(); return call.Number; }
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
        internal abstract void Forget();

        // The stored words of a value of words words, within a call that holds the
        // handles: both verified, or nothing.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        internal HushOutcome Read(long number, int words, out ulong low, out ulong high)
        {
            low = 0;
            high = 0;
            if (number == 0) return HushOutcome.Refused;
            if (!ReadWord(number, out low)) return HushOutcome.Detected;
            if (words == 2 && !ReadWord(NumberOf(1), out high))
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
        internal HushOutcome Write(long number, int words, ulong low, ulong high)
        {
            if (number == 0) return HushOutcome.Refused;
            if (!WriteWord(0, number, low)) return HushOutcome.Detected;
            if (words == 2 && !WriteWord(1, NumberOf(1), high)) return HushOutcome.Detected;
            return HushOutcome.Done;
        }

        // What the integer view of the variable number holds for the word bits.
        internal static ulong Encode(long number, ulong bits) => unchecked(bits + HushLibrary.KeyFor(number));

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

        // Reports a changed decoy and then a detected failure, after the call is over, and
        // gives whether the call succeeded.
        internal bool Finish(HushOutcome outcome, long number, HushOperation operation, bool decoyChanged)
        {
            if (decoyChanged) HushLibrary.Report(new HushDetection(this, number, HushOperation.Decoy));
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

        internal static ulong Of(float value) => new FloatBits { Value = value }.Bits;

        internal static float To(ulong bits) => new FloatBits { Bits = unchecked((uint)bits) }.Value;

        // Two floats in one word, the first in the low half.
        internal static ulong Of(float low, float high) => Of(low) | Of(high) << 32;

        internal static float High(ulong bits) => To(bits >> 32);
    }

    // What every value type shares: reads and writes of the value, each under the object's
    // locks, and the decoy. The calls themselves are HushCore's, written once for every
    // type over the type's codec.
    public abstract class HushVariable<T> : HushVariable where T : struct
    {
        private readonly bool decoyed;
        // The decoy: the value in plain sight, for a scanner to find. Only under the
        // object's locks.
        internal T decoy;

        internal HushVariable(HushKind kind, bool decoyed) : base(kind) => this.decoyed = decoyed;

        // The calls of the type: a constant of its code, which names its codec.
        internal abstract HushCore<T> Core { get; }

        internal sealed override int Words => Core.Words;

        // The words the type stores value as.
        internal void WordsOf(T value, out ulong low, out ulong high) => Core.WordsOf(value, out low, out high);

        // Whether the object keeps a decoy.
        public bool HasDecoy => decoyed;

        // The body of every type's TryCreate: the object that make gives, the variables of
        // its type's words, initial written into them; false and null (and nothing owned)
        // when any step fails or there is no library.
        internal static bool Create<V>(T initial, out V variable, HushKind kind, bool decoy, Func<HushKind, bool, V> make)
            where V : HushVariable<T>
        {
            variable = null;
            if (!HushLibrary.IsAvailable) return false;
            HushLibrary.ReleaseFinalized();
            V made = make(kind, decoy);
            if (!made.Owner.Open(made.Words) || !made.Set(initial))
            {
                made.Dispose();
                return false;
            }
            variable = made;
            return true;
        }

        // The value, or false: when the object is disposed or retired, or when the read
        // failed (raised as HushLibrary.Detected).
        public bool TryGet(out T value) => Core.TryGet(this, out value);

        /// <summary>
        /// TryGet's value, 0 (default) when it gives false; the setter is Set without its flag.
        /// <c>x.Value += d</c> is a read and then a write of its own: on a tampered variable the
        /// read gives 0 and raises HushLibrary.Detected, and the write then stores 0 + d over
        /// the evidence. To keep it, use <c>x.Add(d)</c>, which writes nothing after a failed
        /// read, or write only a value TryGet gave: <c>if (x.TryGet(out v)) x.Value = v + d;</c>
        /// </summary>
        public T Value
        {
            get { T value; TryGet(out value); return value; }
            set { Set(value); }
        }

        // Stores value. A decoyed object first reads the value it replaces, to compare its
        // decoy with it (a failed read there changes nothing: Set stores over it as a Set
        // without a decoy does).
        public bool Set(T value) => Run(HushOperation.Set, value);

        // A call that gives no value (the one it reads stays in its frame).
        internal bool Run(HushOperation operation, T x)
        {
            T read;
            return Core.Call(this, operation, x, out read);
        }

        internal override void Forget() => decoy = default(T);
    }

    // What the arithmetic types add: Add and Sub, each a verified read and a write.
    public abstract class HushNumber<T> : HushVariable<T> where T : struct
    {
        internal HushNumber(HushKind kind, bool decoyed) : base(kind, decoyed) { }

        // Stores the stored value + x (- x) after the read verified it. On a failed read
        // nothing is written and the failure is raised.
        public bool Add(T x) => Run(HushOperation.Add, x);

        public bool Sub(T x) => Run(HushOperation.Sub, x);
    }

    // The encoding of one type. A struct, used only as the type argument of HushCore, which
    // calls it through default(C): the JIT and IL2CPP compile HushCore once for each codec,
    // with the codec's calls inlined.
    internal interface IHushCodec<T> where T : struct
    {
        // How many variables a value spans, 1 or 2.
        int Words { get; }
        void WordsOf(T value, out ulong low, out ulong high);
        // False for words the type never writes: they read as a failure.
        bool TryValueOf(ulong low, ulong high, out T value);
        // stored + x (add) or stored - x, as the type computes it. Called only for the
        // types that have Add and Sub (HushNumber).
        T Combine(T stored, T x, bool add);
    }

    // What a HushVariable<T> calls: its type's HushCore<T, C>.
    internal abstract class HushCore<T> where T : struct
    {
        internal abstract int Words { get; }
        internal abstract void WordsOf(T value, out ulong low, out ulong high);
        // A read under the object's locks: whether it succeeded, and the value.
        internal abstract bool TryGet(HushVariable<T> variable, out T value);
        // One call (Read, Set, Add or Sub) of x under the object's locks: whether it
        // succeeded; value the value it read (default(T) when it read none).
        internal abstract bool Call(HushVariable<T> variable, HushOperation operation, T x, out T value);
    }

    // The calls of every type, over its codec C.
    internal sealed class HushCore<T, C> : HushCore<T> where T : struct where C : struct, IHushCodec<T>
    {
        internal static readonly HushCore<T> Instance = new HushCore<T, C>();

        internal override int Words => default(C).Words;

        internal override void WordsOf(T value, out ulong low, out ulong high) => default(C).WordsOf(value, out low, out high);

        // A read alone, in a method of its own: the call a game makes most (a HUD's, each frame).
        internal override bool TryGet(HushVariable<T> variable, out T value)
        {
            long number;
            HushOutcome outcome;
            bool decoyChanged = false;
            HushCall call = new HushCall(variable, false);
            try
            {
                number = call.Number;
                outcome = ReadValue(variable, number, out value, ref decoyChanged);
            }
            finally
            {
                call.Close();
            }
            return variable.Finish(outcome, number, HushOperation.Read, decoyChanged);
        }

        // A Read reads; a Set writes x, after a read that compares the decoy if there is
        // one (whose failure changes nothing); an Add or a Sub writes only over a value
        // the read verified. A drawing call (every one but Read) holds the drawing lock.
        internal override bool Call(HushVariable<T> variable, HushOperation operation, T x, out T value)
        {
            long number;
            HushOutcome outcome = HushOutcome.Done;
            bool decoyChanged = false;
            value = default(T);
            HushCall call = new HushCall(variable, operation != HushOperation.Read);
            try
            {
                number = call.Number;
                if (operation != HushOperation.Set || variable.HasDecoy)
                {
                    outcome = ReadValue(variable, number, out value, ref decoyChanged);
                }
                if (operation == HushOperation.Set)
                {
                    outcome = WriteValue(variable, number, x);
                }
                else if (operation != HushOperation.Read && outcome == HushOutcome.Done)
                {
                    outcome = WriteValue(variable, number, default(C).Combine(value, x, operation == HushOperation.Add));
                }
            }
            finally
            {
                call.Close();
            }
            return variable.Finish(outcome, number, operation, decoyChanged);
        }

        // The value, within a call that holds the handles, or default(T) and not Done.
        // A decoyed object compares its decoy with the value and sets it back; changed
        // tells whether it had to.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static HushOutcome ReadValue(HushVariable<T> variable, long number, out T value, ref bool changed)
        {
            ulong low, high;
            HushOutcome outcome = variable.Read(number, default(C).Words, out low, out high);
            value = default(T);
            if (outcome == HushOutcome.Done && !default(C).TryValueOf(low, high, out value))
            {
                value = default(T);
                outcome = HushOutcome.Detected;
            }
            if (variable.HasDecoy) changed = KeepDecoy(variable, outcome, low, high, value);
            return outcome;
        }

        // Compares the decoy with what a read found, and sets it back: whether it had to.
        private static bool KeepDecoy(HushVariable<T> variable, HushOutcome outcome, ulong low, ulong high, T value)
        {
            if (outcome == HushOutcome.Refused) variable.decoy = default(T);
            if (outcome != HushOutcome.Done) return false;
            ulong decoyLow, decoyHigh;
            default(C).WordsOf(variable.decoy, out decoyLow, out decoyHigh);
            if (decoyLow == low && decoyHigh == high) return false;
            variable.decoy = value;
            return true;
        }

        // A write of value, within a call that holds the handles; a decoy follows it.
        private static HushOutcome WriteValue(HushVariable<T> variable, long number, T value)
        {
            ulong low, high;
            default(C).WordsOf(value, out low, out high);
            HushOutcome outcome = variable.Write(number, default(C).Words, low, high);
            if (variable.HasDecoy && outcome == HushOutcome.Done) variable.decoy = value;
            return outcome;
        }
    }

    // The types. Each TryCreate(out v) makes a variable holding 0 (HushQuaternion: the
    // identity rotation), TryCreate(initial, out v) one holding initial; both give false
    // (and null) if it was not made or written.

    // A 32-bit integer; Add and Sub wrap modulo 2^32.
    public sealed class HushInt : HushNumber<int>
    {
        private HushInt(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<int> Core => HushCore<int, Codec>.Instance;
        public static bool TryCreate(out HushInt variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0, out variable, kind, decoy);
        public static bool TryCreate(int initial, out HushInt variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushInt(k, d));
        private struct Codec : IHushCodec<int>
        {
            public int Words => 1;
            public void WordsOf(int v, out ulong low, out ulong high) { low = unchecked((uint)v); high = 0; }
            public bool TryValueOf(ulong low, ulong high, out int v) { v = unchecked((int)low); return low >> 32 == 0; }
            public int Combine(int stored, int x, bool add) => unchecked(add ? stored + x : stored - x);
        }
    }

    // An unsigned 32-bit integer; Add and Sub wrap modulo 2^32.
    public sealed class HushUInt : HushNumber<uint>
    {
        private HushUInt(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<uint> Core => HushCore<uint, Codec>.Instance;
        public static bool TryCreate(out HushUInt variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0, out variable, kind, decoy);
        public static bool TryCreate(uint initial, out HushUInt variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushUInt(k, d));
        private struct Codec : IHushCodec<uint>
        {
            public int Words => 1;
            public void WordsOf(uint v, out ulong low, out ulong high) { low = v; high = 0; }
            public bool TryValueOf(ulong low, ulong high, out uint v) { v = unchecked((uint)low); return low >> 32 == 0; }
            public uint Combine(uint stored, uint x, bool add) => unchecked(add ? stored + x : stored - x);
        }
    }

    // A 64-bit integer; Add and Sub wrap modulo 2^64.
    public sealed class HushLong : HushNumber<long>
    {
        private HushLong(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<long> Core => HushCore<long, Codec>.Instance;
        public static bool TryCreate(out HushLong variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0, out variable, kind, decoy);
        public static bool TryCreate(long initial, out HushLong variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushLong(k, d));
        private struct Codec : IHushCodec<long>
        {
            public int Words => 1;
            public void WordsOf(long v, out ulong low, out ulong high) { low = unchecked((ulong)v); high = 0; }
            public bool TryValueOf(ulong low, ulong high, out long v) { v = unchecked((long)low); return true; }
            public long Combine(long stored, long x, bool add) => unchecked(add ? stored + x : stored - x);
        }
    }

    // An unsigned 64-bit integer; Add and Sub wrap modulo 2^64.
    public sealed class HushULong : HushNumber<ulong>
    {
        private HushULong(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<ulong> Core => HushCore<ulong, Codec>.Instance;
        public static bool TryCreate(out HushULong variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0, out variable, kind, decoy);
        public static bool TryCreate(ulong initial, out HushULong variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushULong(k, d));
        private struct Codec : IHushCodec<ulong>
        {
            public int Words => 1;
            public void WordsOf(ulong v, out ulong low, out ulong high) { low = v; high = 0; }
            public bool TryValueOf(ulong low, ulong high, out ulong v) { v = low; return true; }
            public ulong Combine(ulong stored, ulong x, bool add) => unchecked(add ? stored + x : stored - x);
        }
    }

    // A double; Add and Sub are one binary64 operation each.
    public sealed class HushDouble : HushNumber<double>
    {
        private HushDouble(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<double> Core => HushCore<double, Codec>.Instance;
        public static bool TryCreate(out HushDouble variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0.0, out variable, kind, decoy);
        public static bool TryCreate(double initial, out HushDouble variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushDouble(k, d));
        private struct Codec : IHushCodec<double>
        {
            public int Words => 1;
            public void WordsOf(double v, out ulong low, out ulong high)
            {
                low = unchecked((ulong)BitConverter.DoubleToInt64Bits(v));
                high = 0;
            }
            public bool TryValueOf(ulong low, ulong high, out double v)
            {
                v = BitConverter.Int64BitsToDouble(unchecked((long)low));
                return true;
            }
            public double Combine(double stored, double x, bool add) => add ? stored + x : stored - x;
        }
    }

    // A float, in the low four bytes of its word; Add and Sub are one binary32 operation
    // each.
    public sealed class HushFloat : HushNumber<float>
    {
        private HushFloat(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<float> Core => HushCore<float, Codec>.Instance;
        public static bool TryCreate(out HushFloat variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(0.0f, out variable, kind, decoy);
        public static bool TryCreate(float initial, out HushFloat variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushFloat(k, d));
        private struct Codec : IHushCodec<float>
        {
            public int Words => 1;
            public void WordsOf(float v, out ulong low, out ulong high) { low = FloatBits.Of(v); high = 0; }
            public bool TryValueOf(ulong low, ulong high, out float v) { v = FloatBits.To(low); return low >> 32 == 0; }
            public float Combine(float stored, float x, bool add) => add ? (float)(stored + x) : (float)(stored - x);
        }
    }

    // A flag: the word 1 or 0. No arithmetic.
    public sealed class HushBool : HushVariable<bool>
    {
        private HushBool(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<bool> Core => HushCore<bool, Codec>.Instance;
        public static bool TryCreate(out HushBool variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(false, out variable, kind, decoy);
        public static bool TryCreate(bool initial, out HushBool variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushBool(k, d));
        private struct Codec : IHushCodec<bool>
        {
            public int Words => 1;
            public void WordsOf(bool v, out ulong low, out ulong high) { low = v ? 1UL : 0UL; high = 0; }
            public bool TryValueOf(ulong low, ulong high, out bool v) { v = low == 1; return low <= 1; }
            public bool Combine(bool stored, bool x, bool add) => stored;
        }
    }

    // The value of a HushVector2: x in bytes 0..3, y in 4..7, as in Unity's Vector2.
    public struct HushVec2
    {
        public float X, Y;
        public HushVec2(float x, float y) { X = x; Y = y; }
#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector2(HushVec2 v) => new UnityEngine.Vector2(v.X, v.Y);
        public static implicit operator HushVec2(UnityEngine.Vector2 v) => new HushVec2(v.x, v.y);
#endif
    }

    // The value of a HushVector3: x, y, z, 4 bytes each, as in Unity's Vector3.
    public struct HushVec3
    {
        public float X, Y, Z;
        public HushVec3(float x, float y, float z) { X = x; Y = y; Z = z; }
#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector3(HushVec3 v) => new UnityEngine.Vector3(v.X, v.Y, v.Z);
        public static implicit operator HushVec3(UnityEngine.Vector3 v) => new HushVec3(v.x, v.y, v.z);
#endif
    }

    // The value of a HushVector4: x, y, z, w, 4 bytes each, as in Unity's Vector4.
    public struct HushVec4
    {
        public float X, Y, Z, W;
        public HushVec4(float x, float y, float z, float w) { X = x; Y = y; Z = z; W = w; }
#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Vector4(HushVec4 v) => new UnityEngine.Vector4(v.X, v.Y, v.Z, v.W);
        public static implicit operator HushVec4(UnityEngine.Vector4 v) => new HushVec4(v.x, v.y, v.z, v.w);
#endif
    }

    // The value of a HushQuaternion: x, y, z, w, 4 bytes each, as in Unity's Quaternion
    // (w is the real part). Stored as it is given: nothing normalizes it.
    public struct HushQuat
    {
        public float X, Y, Z, W;
        public HushQuat(float x, float y, float z, float w) { X = x; Y = y; Z = z; W = w; }
#if UNITY_5_3_OR_NEWER
        public static implicit operator UnityEngine.Quaternion(HushQuat q) => new UnityEngine.Quaternion(q.X, q.Y, q.Z, q.W);
        public static implicit operator HushQuat(UnityEngine.Quaternion q) => new HushQuat(q.x, q.y, q.z, q.w);
#endif
    }

    // Two floats in one variable. No arithmetic.
    public sealed class HushVector2 : HushVariable<HushVec2>
    {
        private HushVector2(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<HushVec2> Core => HushCore<HushVec2, Codec>.Instance;
        public static bool TryCreate(out HushVector2 variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(new HushVec2(), out variable, kind, decoy);
        public static bool TryCreate(HushVec2 initial, out HushVector2 variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushVector2(k, d));
        private struct Codec : IHushCodec<HushVec2>
        {
            public int Words => 1;
            public void WordsOf(HushVec2 v, out ulong low, out ulong high) { low = FloatBits.Of(v.X, v.Y); high = 0; }
            public bool TryValueOf(ulong low, ulong high, out HushVec2 v)
            {
                v = new HushVec2(FloatBits.To(low), FloatBits.High(low));
                return true;
            }
            public HushVec2 Combine(HushVec2 stored, HushVec2 x, bool add) => stored;
        }
    }

    // Three floats in two variables: x and y in the first, z in the low half of the
    // second (whose upper half is 0, or the read fails). No arithmetic.
    public sealed class HushVector3 : HushVariable<HushVec3>
    {
        private HushVector3(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<HushVec3> Core => HushCore<HushVec3, Codec>.Instance;
        public static bool TryCreate(out HushVector3 variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(new HushVec3(), out variable, kind, decoy);
        public static bool TryCreate(HushVec3 initial, out HushVector3 variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushVector3(k, d));
        private struct Codec : IHushCodec<HushVec3>
        {
            public int Words => 2;
            public void WordsOf(HushVec3 v, out ulong low, out ulong high) { low = FloatBits.Of(v.X, v.Y); high = FloatBits.Of(v.Z); }
            public bool TryValueOf(ulong low, ulong high, out HushVec3 v)
            {
                v = new HushVec3(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high));
                return high >> 32 == 0;
            }
            public HushVec3 Combine(HushVec3 stored, HushVec3 x, bool add) => stored;
        }
    }

    // Four floats in two variables: x and y in the first, z and w in the second. No
    // arithmetic.
    public sealed class HushVector4 : HushVariable<HushVec4>
    {
        private HushVector4(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<HushVec4> Core => HushCore<HushVec4, Codec>.Instance;
        public static bool TryCreate(out HushVector4 variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(new HushVec4(), out variable, kind, decoy);
        public static bool TryCreate(HushVec4 initial, out HushVector4 variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushVector4(k, d));
        private struct Codec : IHushCodec<HushVec4>
        {
            public int Words => 2;
            public void WordsOf(HushVec4 v, out ulong low, out ulong high) { low = FloatBits.Of(v.X, v.Y); high = FloatBits.Of(v.Z, v.W); }
            public bool TryValueOf(ulong low, ulong high, out HushVec4 v)
            {
                v = new HushVec4(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high), FloatBits.High(high));
                return true;
            }
            public HushVec4 Combine(HushVec4 stored, HushVec4 x, bool add) => stored;
        }
    }

    // A rotation, four floats in two variables: x and y in the first, z and w in the
    // second. No arithmetic.
    public sealed class HushQuaternion : HushVariable<HushQuat>
    {
        private HushQuaternion(HushKind kind, bool decoy) : base(kind, decoy) { }
        internal override HushCore<HushQuat> Core => HushCore<HushQuat, Codec>.Instance;
        // A new variable holding the identity rotation (w = 1).
        public static bool TryCreate(out HushQuaternion variable, HushKind kind = HushKind.One, bool decoy = false)
            => TryCreate(new HushQuat(0, 0, 0, 1), out variable, kind, decoy);
        public static bool TryCreate(HushQuat initial, out HushQuaternion variable, HushKind kind = HushKind.One, bool decoy = false)
            => Create(initial, out variable, kind, decoy, (k, d) => new HushQuaternion(k, d));
        private struct Codec : IHushCodec<HushQuat>
        {
            public int Words => 2;
            public void WordsOf(HushQuat v, out ulong low, out ulong high) { low = FloatBits.Of(v.X, v.Y); high = FloatBits.Of(v.Z, v.W); }
            public bool TryValueOf(ulong low, ulong high, out HushQuat v)
            {
                v = new HushQuat(FloatBits.To(low), FloatBits.High(low), FloatBits.To(high), FloatBits.High(high));
                return true;
            }
            public HushQuat Combine(HushQuat stored, HushQuat x, bool add) => stored;
        }
    }
}
