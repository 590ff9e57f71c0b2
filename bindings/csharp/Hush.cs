// hush for C#: the fifteen functions of hush.h, and owners of protected variables over
// them. One file, C# 7.3, no packages: a Unity project takes it as it is (for example
// as Assets/Scripts/Hush.cs, with hush.dll in Assets/Plugins/x86_64).
//
//   HushLong gold;
//   if (!HushLong.TryCreate(out gold)) { /* no variable: out of memory */ }
//   gold.Add(50);                        // a verified add
//   long now;
//   if (!gold.TryGet(out now)) { /* tampered with: also raised as HushLibrary.Detected */ }
//   gold.Dispose();                      // ReleaseHushData
//
// HushLong, HushDouble and HushFloat hold a 64-bit integer, a double and a float. Each
// object owns one handle: TryCreate creates the variable, Dispose releases it. No value
// is cached or copied on the managed side: every read and write is a call into the
// library. Nothing throws: a creation that the library refuses makes no object
// (TryCreate gives false), and every call on a disposed or retired object fails: reads
// give 0, TryGet, Set, Add and Sub give false.
//
// Tampering is told apart from every stored value (see HushVariable): TryGet gives
// false, Value 0, and Set, Add and Sub false, and HushLibrary.Detected is raised once per
// failed call. Add and Sub verify the stored value before they write, and write nothing
// when it fails. Managed code cannot wipe what the runtime copies: the plain value lives
// in locals of the call that handles it, where the JIT puts them, and nowhere else.
//
// Handles are reused: once released, a number may be given to the next variable. So
// that no object of this binding ever reaches a variable it does not own:
//  - the handle lives in a SafeHandle, which releases it once, never twice, and never
//    while a call through the object runs (each call holds a reference on it);
//  - HushLibrary.ReleaseAll retires every object made before it: a retired object makes
//    no call into the library again, not even its release. Use it, never
//    HushNative.ReleaseHushDataAll, while objects of this binding live.
//
// Threads: the objects keep the rules of hush.h for their own calls. TryCreate, Value's
// setter, Set, Add and Sub hold one lock shared by every object of this binding (the
// drawing lock); every call on an object holds that object's own lock first; so reads
// of different objects run at once. The SafeHandle keeps a Dispose from releasing the
// variable while a call on the object runs. What stays the caller's:
//  - HushLibrary.ReleaseAll while any call runs, on any thread;
//  - calls of HushNative made beside the objects (the objects' locks do not cover them);
//  - two copies of this file in one process (two plugins that each compile it): each
//    has a drawing lock of its own, so their drawing calls must be kept apart by the
//    caller;
//  - objects made while HushLibrary.CallerSerializes is true take no locks at all:
//    every rule of hush.h is the caller's again for the calls made through them.

// The handler of HushLibrary.Detected runs on the thread of the call that detected the
// failure, after that call is over: the same rules hold for what it calls.
//
// Finalizers run on a thread of their own at any moment, also during ReleaseAll or
// while the process unloads the library, so the binding's finalization calls nothing:
// an object left to the garbage collector only queues its handle, and the next TryCreate
// (or HushLibrary.ReleaseFinalized) releases it on the caller's thread. A game's own
// finalizer must not call into hush either, Dispose of one of these objects included.
//
// Requires a 64-bit process (there is no 32-bit hush). Compiles with unsafe code off.
using System;
using System.Collections.Concurrent;
using System.Runtime.InteropServices;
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

        // WARNING: releases the variables of live HushLong, HushDouble and HushFloat
        // objects behind their backs; their numbers may then be given to new variables,
        // which those objects would reach. Call HushLibrary.ReleaseAll instead.
        [DllImport(Library, EntryPoint = "ReleaseHushDataAll", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern void ReleaseHushDataAll();
    }

    // The variable's class: kind 1, 2 or 3 of CreateHushData. All kinds behave alike.
    public enum HushKind
    {
        One = 1,
        Two = 2,
        Three = 3,
    }

    // What the binding does for all its objects at once.
    public static class HushLibrary
    {
        // A handle queued by the finalizer, with the era it was created in.
        private struct Finalized
        {
            internal long Number;
            internal long Era;
        }

        // Moves on at every ReleaseAll: an object created in an earlier era is retired.
        private static long era;
        private static readonly ConcurrentQueue<Finalized> finalized = new ConcurrentQueue<Finalized>();

        internal static long Era
        {
            get { return Volatile.Read(ref era); }
        }

        // The drawing lock: creation and every write, add and subtract of every object
        // made with locks hold it.
        internal static readonly object DrawingLock = new object();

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

        // Raised once per detected failure (a read of a variable whose memory was changed
        // behind the library's back or that was released behind the object, an add or
        // subtract that found one and wrote nothing, a write the library refused), on the
        // thread that made the call, after the call is over. A handler may call hush, on
        // the failed object too. Its exceptions reach the caller of that call.
        public static event Action<HushDetection> Detected;

        internal static void Report(HushDetection detection)
        {
            Action<HushDetection> handlers = Detected;
            if (handlers != null) handlers(detection);
        }

        // The key of a handle: the integer view of a variable held by HushLong, HushDouble
        // or HushFloat is the value's bits (a float's in the low four bytes) plus this,
        // modulo 2^64. A bijective mix (the finaliser of SplitMix64) of the handle moved off
        // zero: no valid handle gets key 0, and the one value that would encode to 0 is no
        // number a game is likelier to store than any other. The same as hush::KeyFor.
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
            Interlocked.Increment(ref era);
            HushNative.ReleaseHushDataAll();
            // The queued handles were released above; one that a finalizer queues from
            // now on is from the old era, and ReleaseFinalized drops it.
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
                if (next.Era == Era) HushNative.ReleaseHushData(next.Number);
            }
        }

        // The release of one owned handle: now when a game thread disposes the object,
        // queued when the finalizer thread runs (it must not call the library). Either
        // way a handle from before the last ReleaseAll is not released again; a queued
        // one is tested when it is taken out, since a ReleaseAll may come in between.
        internal static void Release(long number, long createdInEra, bool onFinalizerThread)
        {
            if (onFinalizerThread)
            {
                finalized.Enqueue(new Finalized { Number = number, Era = createdInEra });
            }
            else if (createdInEra == Era)
            {
                HushNative.ReleaseHushData(number);
            }
        }
    }

    // One owned handle. SafeHandle counts the calls that hold it, so that the release
    // runs once, after the last of them, and its finalizer runs after those of ordinary
    // objects.
    internal sealed class HushHandle : SafeHandle
    {
        internal readonly long Era;
        internal readonly HushKind Kind;
        // Whether calls through the object take the locks (HushLibrary.CallerSerializes
        // was false when it was made).
        internal readonly bool Locked;
        private bool finalizing;

        internal HushHandle(HushKind kind) : base(IntPtr.Zero, true)
        {
            Era = HushLibrary.Era;
            Kind = kind;
            Locked = !HushLibrary.CallerSerializes;
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        internal long Number
        {
            get { return handle.ToInt64(); }
        }

        // The number owned from now on: the one the library issued, or a new variable's
        // that a write moved to (the old one is then released by the writer).
        internal void Own(long number)
        {
            SetHandle(new IntPtr(number));
        }

        // Whether calls may go through: not disposed, not retired by a ReleaseAll.
        internal bool Usable
        {
            get { return !IsClosed && !IsInvalid && Era == HushLibrary.Era; }
        }

        protected override void Dispose(bool disposing)
        {
            // The finalizer comes here with disposing false, Dispose with true.
            if (!disposing) finalizing = true;
            base.Dispose(disposing);
        }

        protected override bool ReleaseHandle()
        {
            HushLibrary.Release(Number, Era, finalizing);
            return true;
        }

        // A handle made by the library, or null when it made none (and nothing is owned).
        internal static HushHandle Create(HushKind kind)
        {
            HushLibrary.ReleaseFinalized();
            // Made before the variable, so that no failure can come between the
            // creation and the moment something owns the number.
            HushHandle owner = new HushHandle(kind);
            long number;
            using (new HushLocks(owner, true)) number = HushNative.CreateHushData((int)kind);
            if (number == 0)
            {
                owner.Dispose();
                return null;
            }
            owner.Own(number);
            return owner;
        }
    }

    // The locks of one call through an object, taken in one order by every call: the
    // object's own (the handle's monitor), then for a drawing call the drawing lock.
    // Nothing for an object made while HushLibrary.CallerSerializes was true. Used as
    // `using (new HushLocks(owner, drawing))`, around the HushCall.
    internal struct HushLocks : IDisposable
    {
        private readonly HushHandle own;
        private readonly bool drawing;

        internal HushLocks(HushHandle owner, bool drawing)
        {
            own = owner.Locked ? owner : null;
            this.drawing = drawing && owner.Locked;
            if (own != null) Monitor.Enter(own);
            if (this.drawing) Monitor.Enter(HushLibrary.DrawingLock);
        }

        public void Dispose()
        {
            if (drawing) Monitor.Exit(HushLibrary.DrawingLock);
            if (own != null) Monitor.Exit(own);
        }
    }

    // One call through an object: holds the handle for the call's whole length, so that
    // neither Dispose on another thread nor the finalizer can release it in between.
    // Number is 0 when the call must fail. Used as `using (var call = new HushCall(h))`.
    internal struct HushCall : IDisposable
    {
        private readonly HushHandle owner;
        private readonly bool held;
        internal readonly long Number;

        internal HushCall(HushHandle owner)
        {
            this.owner = owner;
            held = false;
            Number = 0;
            if (!owner.Usable) return;
            try
            {
                owner.DangerousAddRef(ref held);
            }
            catch (ObjectDisposedException)
            {
                // Disposed on another thread since the test above.
                return;
            }
            Number = owner.Number;
        }

        public void Dispose()
        {
            if (held) owner.DangerousRelease();
        }
    }

    // What a detected failure interrupted.
    public enum HushOperation
    {
        Read,
        Set,
        Add,
        Sub,
    }

    // One detected failure: which object, its handle when the call was made, which call.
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

    // What the three types share: the owned handle and its end, and the encoded word.
    //
    // The C read gives 0 on failure, which is also a value a game stores; so a value is
    // never stored as it is. Each type stores, through the integer view, the value's bits
    // plus HushLibrary.KeyFor(handle), and moves to a new variable in the one case in 2^64
    // where that sum would be 0. A read of 0 is then always a failure: the variable's
    // memory was changed behind the library's back, or it was released behind the object.
    // The key is a function of the handle, not a number kept beside it, so the object
    // holds no word that a memory editor could change to shift the value.
    public abstract class HushVariable : IDisposable
    {
        internal readonly HushHandle Owner;

        internal HushVariable(HushHandle owner)
        {
            Owner = owner;
        }

        // Whether the object holds a variable: false after Dispose or HushLibrary.ReleaseAll.
        public bool IsValid
        {
            get { return Owner.Usable; }
        }

        // The handle, for HushNative; 0 once disposed or retired. Still owned by this
        // object: never release it through HushNative. The C views of it show the encoded
        // word (the value's bits plus HushLibrary.KeyFor(handle)), and it changes in the
        // one case in 2^64 where a write moves to a new variable.
        public long Handle
        {
            get
            {
                using (new HushLocks(Owner, false))
                using (HushCall call = new HushCall(Owner)) return call.Number;
            }
        }

        // Releases the variable now. A second Dispose does nothing.
        public void Dispose()
        {
            Owner.Dispose();
        }

        // The stored value's bits, within a call that holds the handle.
        internal static HushOutcome Read(HushCall call, out ulong bits)
        {
            bits = 0;
            if (call.Number == 0) return HushOutcome.Refused;
            ulong word = unchecked((ulong)HushNative.GetHushData(call.Number));
            if (word == 0) return HushOutcome.Detected;
            bits = unchecked(word - HushLibrary.KeyFor(call.Number));
            return HushOutcome.Done;
        }

        // Stores bits plus the key, within a call that holds the handle. Where that sum is
        // 0, which would read as a failure, the value goes into a new variable and the old
        // one is released.
        internal HushOutcome Write(HushCall call, ulong bits)
        {
            if (call.Number == 0) return HushOutcome.Refused;
            ulong word = unchecked(bits + HushLibrary.KeyFor(call.Number));
            if (word != 0) return Store(call.Number, word) ? HushOutcome.Done : HushOutcome.Detected;
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                long next = HushNative.CreateHushData((int)Owner.Kind);
                if (next == 0) return HushOutcome.Detected;
                ulong nextWord = unchecked(bits + HushLibrary.KeyFor(next));
                if (nextWord != 0 && Store(next, nextWord))
                {
                    Owner.Own(next);
                    HushNative.ReleaseHushData(call.Number);
                    return HushOutcome.Done;
                }
                HushNative.ReleaseHushData(next);
            }
            return HushOutcome.Detected;
        }

        // A write whose new check word happens to be 0 (once in 2^32) fails but leaves a
        // variable that a second write repairs, where a tampered one fails again.
        private static bool Store(long number, ulong word)
        {
            long signedWord = unchecked((long)word);
            return HushNative.SetHushData(number, signedWord) || HushNative.SetHushData(number, signedWord);
        }

        // Reports a detected failure, after the call is over, and gives whether it succeeded.
        internal bool Finish(HushOutcome outcome, long number, HushOperation operation)
        {
            if (outcome == HushOutcome.Detected) HushLibrary.Report(new HushDetection(this, number, operation));
            return outcome == HushOutcome.Done;
        }
    }

    // The bits of a float, without unsafe code.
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
    }

    // What the three value types share: reads, writes, adds and subtracts over the
    // encoded word, each under the object's locks. A type gives its value's bits, reads
    // its value back from bits (or refuses bits it never writes) and does its arithmetic.
    public abstract class HushVariable<T> : HushVariable where T : struct
    {
        internal HushVariable(HushHandle owner) : base(owner)
        {
        }

        internal abstract ulong BitsOf(T value);
        // False for bits the type never writes: they read as a failure.
        internal abstract bool TryValueOf(ulong bits, out T value);
        // stored + x, or stored - x, as the type computes it.
        internal abstract T Combine(T stored, T x, bool add);

        // Writes initial into a freshly made object, or disposes it; the body of every
        // type's TryCreate.
        internal static bool Started<V>(HushHandle owner, V made, T initial, out V variable)
            where V : HushVariable<T>
        {
            variable = null;
            if (owner == null) return false;
            if (!made.Set(initial))
            {
                made.Dispose();
                return false;
            }
            variable = made;
            return true;
        }

        private HushOutcome ReadValue(HushCall call, out T value)
        {
            ulong bits;
            HushOutcome outcome = Read(call, out bits);
            value = default(T);
            if (outcome == HushOutcome.Done && !TryValueOf(bits, out value))
            {
                value = default(T);
                outcome = HushOutcome.Detected;
            }
            return outcome;
        }

        // The value, or false: when the object is disposed or retired, or when the read
        // failed (raised as HushLibrary.Detected).
        public bool TryGet(out T value)
        {
            long number;
            HushOutcome outcome;
            using (new HushLocks(Owner, false))
            using (HushCall call = new HushCall(Owner))
            {
                number = call.Number;
                outcome = ReadValue(call, out value);
            }
            return Finish(outcome, number, HushOperation.Read);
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

        public bool Set(T value)
        {
            long number;
            HushOutcome outcome;
            using (new HushLocks(Owner, true))
            using (HushCall call = new HushCall(Owner))
            {
                number = call.Number;
                outcome = Write(call, BitsOf(value));
            }
            return Finish(outcome, number, HushOperation.Set);
        }

        // Stores the stored value + x (- x) after the read verified it. On a failed read
        // nothing is written and the failure is raised.
        public bool Add(T x)
        {
            return Update(x, true);
        }

        public bool Sub(T x)
        {
            return Update(x, false);
        }

        private bool Update(T x, bool add)
        {
            long number;
            HushOutcome outcome;
            using (new HushLocks(Owner, true))
            using (HushCall call = new HushCall(Owner))
            {
                number = call.Number;
                T stored;
                outcome = ReadValue(call, out stored);
                if (outcome == HushOutcome.Done) outcome = Write(call, BitsOf(Combine(stored, x, add)));
            }
            return Finish(outcome, number, add ? HushOperation.Add : HushOperation.Sub);
        }
    }

    // A 64-bit integer; Add and Sub wrap modulo 2^64.
    public sealed class HushLong : HushVariable<long>
    {
        private HushLong(HushHandle owner) : base(owner)
        {
        }

        // A new variable holding 0; false (and null) if the library made none.
        public static bool TryCreate(out HushLong variable, HushKind kind = HushKind.One)
        {
            return TryCreate(0, out variable, kind);
        }

        // A new variable holding initial; false (and null) if it was not made or written.
        public static bool TryCreate(long initial, out HushLong variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            return Started(owner, owner == null ? null : new HushLong(owner), initial, out variable);
        }

        internal override ulong BitsOf(long value)
        {
            return unchecked((ulong)value);
        }

        internal override bool TryValueOf(ulong bits, out long value)
        {
            value = unchecked((long)bits);
            return true;
        }

        internal override long Combine(long stored, long x, bool add)
        {
            return unchecked(add ? stored + x : stored - x);
        }
    }

    // A double; Add and Sub are one binary64 operation each.
    public sealed class HushDouble : HushVariable<double>
    {
        private HushDouble(HushHandle owner) : base(owner)
        {
        }

        public static bool TryCreate(out HushDouble variable, HushKind kind = HushKind.One)
        {
            return TryCreate(0.0, out variable, kind);
        }

        public static bool TryCreate(double initial, out HushDouble variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            return Started(owner, owner == null ? null : new HushDouble(owner), initial, out variable);
        }

        internal override ulong BitsOf(double value)
        {
            return unchecked((ulong)BitConverter.DoubleToInt64Bits(value));
        }

        internal override bool TryValueOf(ulong bits, out double value)
        {
            value = BitConverter.Int64BitsToDouble(unchecked((long)bits));
            return true;
        }

        internal override double Combine(double stored, double x, bool add)
        {
            return add ? stored + x : stored - x;
        }
    }

    // A float, in the low four bytes of the encoded word; Add and Sub are one binary32
    // operation each. A decoded word whose upper half is not 0 was never written as a
    // float, and reads as a failure.
    public sealed class HushFloat : HushVariable<float>
    {
        private HushFloat(HushHandle owner) : base(owner)
        {
        }

        public static bool TryCreate(out HushFloat variable, HushKind kind = HushKind.One)
        {
            return TryCreate(0.0f, out variable, kind);
        }

        public static bool TryCreate(float initial, out HushFloat variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            return Started(owner, owner == null ? null : new HushFloat(owner), initial, out variable);
        }

        internal override ulong BitsOf(float value)
        {
            return FloatBits.Of(value);
        }

        internal override bool TryValueOf(ulong bits, out float value)
        {
            value = FloatBits.To(bits);
            return (bits >> 32) == 0;
        }

        internal override float Combine(float stored, float x, bool add)
        {
            // The cast rounds to binary32 even where the runtime keeps floats wider.
            return add ? (float)(stored + x) : (float)(stored - x);
        }
    }
}
