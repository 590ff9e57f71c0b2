// hush for C#: the fifteen functions of hush.h, and owners of protected variables over
// them. One file, C# 7.3, no packages: a Unity project takes it as it is (for example
// as Assets/Scripts/Hush.cs, with hush.dll in Assets/Plugins/x86_64).
//
//   HushLong gold;
//   if (!HushLong.TryCreate(out gold)) { /* no variable: out of memory */ }
//   gold.Add(50);                   // AddHushData
//   if (gold.Value >= 100) { ... }  // GetHushData
//   gold.Dispose();                 // ReleaseHushData
//
// HushLong, HushDouble and HushFloat are the three views of hush.h. Each object owns one
// handle: TryCreate creates the variable, Dispose releases it. No value is cached or
// copied on the managed side: every read and write is a call into the library. Nothing
// throws: a creation that the library refuses makes no object (TryCreate gives false),
// and every call on a disposed or retired object fails the way the C functions fail on
// an unknown handle: reads give 0, Set, Add and Sub give false.
//
// Handles are reused: once released, a number may be given to the next variable. So
// that no object of this binding ever reaches a variable it does not own:
//  - the handle lives in a SafeHandle, which releases it once, never twice, and never
//    while a call through the object runs (each call holds a reference on it);
//  - HushLibrary.ReleaseAll retires every object made before it: a retired object makes
//    no call into the library again, not even its release. Use it, never
//    HushNative.ReleaseHushDataAll, while objects of this binding live.
//
// Threads: the rules of hush.h hold per call. TryCreate, Value's setter, Set, Add and
// Sub draw random numbers (never two at once, on any objects); never two calls on one
// object at once, reads included; never Dispose an object while another call on it
// runs, and never run HushLibrary.ReleaseAll while any call runs.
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
        private bool finalizing;

        internal HushHandle() : base(IntPtr.Zero, true)
        {
            Era = HushLibrary.Era;
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        internal long Number
        {
            get { return handle.ToInt64(); }
        }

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
            HushHandle owner = new HushHandle();
            long number = HushNative.CreateHushData((int)kind);
            if (number == 0)
            {
                owner.Dispose();
                return null;
            }
            owner.Own(number);
            return owner;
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

    // What the three types share: the owned handle and its end.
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
        // object: never release it through HushNative.
        public long Handle
        {
            get
            {
                using (HushCall call = new HushCall(Owner)) return call.Number;
            }
        }

        // Releases the variable now. A second Dispose does nothing.
        public void Dispose()
        {
            Owner.Dispose();
        }
    }

    // The integer view: a 64-bit integer, adds and subtracts wrapping modulo 2^64.
    public sealed class HushLong : HushVariable
    {
        private HushLong(HushHandle owner) : base(owner)
        {
        }

        // A new variable holding 0; false (and null) if the library made none.
        public static bool TryCreate(out HushLong variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            variable = owner == null ? null : new HushLong(owner);
            return variable != null;
        }

        // A new variable holding initial; false (and null) if it was not made or written.
        public static bool TryCreate(long initial, out HushLong variable, HushKind kind = HushKind.One)
        {
            if (!TryCreate(out variable, kind)) return false;
            if (variable.Set(initial)) return true;
            variable.Dispose();
            variable = null;
            return false;
        }

        // GetHushData, 0 on failure; the setter is Set without its flag.
        public long Value
        {
            get
            {
                using (HushCall call = new HushCall(Owner))
                    return call.Number == 0 ? 0 : HushNative.GetHushData(call.Number);
            }
            set { Set(value); }
        }

        public bool Set(long value)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SetHushData(call.Number, value);
        }

        public bool Add(long x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.AddHushData(call.Number, x);
        }

        public bool Sub(long x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SubHushData(call.Number, x);
        }
    }

    // The double view: binary64, adds and subtracts as one binary64 operation.
    public sealed class HushDouble : HushVariable
    {
        private HushDouble(HushHandle owner) : base(owner)
        {
        }

        public static bool TryCreate(out HushDouble variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            variable = owner == null ? null : new HushDouble(owner);
            return variable != null;
        }

        public static bool TryCreate(double initial, out HushDouble variable, HushKind kind = HushKind.One)
        {
            if (!TryCreate(out variable, kind)) return false;
            if (variable.Set(initial)) return true;
            variable.Dispose();
            variable = null;
            return false;
        }

        // GetHushDataDouble, +0.0 on failure; the setter is Set without its flag.
        public double Value
        {
            get
            {
                using (HushCall call = new HushCall(Owner))
                    return call.Number == 0 ? 0.0 : HushNative.GetHushDataDouble(call.Number);
            }
            set { Set(value); }
        }

        public bool Set(double value)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SetHushDataDouble(call.Number, value);
        }

        public bool Add(double x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.AddHushDataDouble(call.Number, x);
        }

        public bool Sub(double x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SubHushDataDouble(call.Number, x);
        }
    }

    // The float view: binary32 in bytes 0..3, adds and subtracts as one binary32 operation.
    public sealed class HushFloat : HushVariable
    {
        private HushFloat(HushHandle owner) : base(owner)
        {
        }

        public static bool TryCreate(out HushFloat variable, HushKind kind = HushKind.One)
        {
            HushHandle owner = HushHandle.Create(kind);
            variable = owner == null ? null : new HushFloat(owner);
            return variable != null;
        }

        public static bool TryCreate(float initial, out HushFloat variable, HushKind kind = HushKind.One)
        {
            if (!TryCreate(out variable, kind)) return false;
            if (variable.Set(initial)) return true;
            variable.Dispose();
            variable = null;
            return false;
        }

        // GetHushDataFloat, +0.0f on failure; the setter is Set without its flag.
        public float Value
        {
            get
            {
                using (HushCall call = new HushCall(Owner))
                    return call.Number == 0 ? 0.0f : HushNative.GetHushDataFloat(call.Number);
            }
            set { Set(value); }
        }

        public bool Set(float value)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SetHushDataFloat(call.Number, value);
        }

        public bool Add(float x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.AddHushDataFloat(call.Number, x);
        }

        public bool Sub(float x)
        {
            using (HushCall call = new HushCall(Owner))
                return call.Number != 0 && HushNative.SubHushDataFloat(call.Number, x);
        }
    }
}
