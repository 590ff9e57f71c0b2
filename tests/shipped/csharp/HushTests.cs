// The C# binding (bindings/csharp/Hush.cs) against the shipped library, under Mono: the
// fifteen declarations, each type's view, the bit patterns, bad and released handles,
// Dispose, the finalizer, the retirement of objects by HushLibrary.ReleaseAll, and the
// locks the objects take.
// Prints "N passed, M failed" and exits with 1 when anything failed.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;
using Hush;

internal static class HushTests
{
    private static int passed;
    private static int failed;

    private static void Check(bool condition, string what)
    {
        if (condition)
        {
            ++passed;
        }
        else
        {
            ++failed;
            Console.WriteLine("FAILED: " + what);
        }
    }

    private static int FloatBits(float value)
    {
        return BitConverter.ToInt32(BitConverter.GetBytes(value), 0);
    }

    private static float FloatOfBits(int bits)
    {
        return BitConverter.ToSingle(BitConverter.GetBytes(bits), 0);
    }

    // The integer view of a word whose bytes 0..3 hold bits and bytes 4..7 zero.
    private static long LowWord(int bits)
    {
        return (long)(uint)bits;
    }

    private static long DoubleBits(double value)
    {
        return BitConverter.DoubleToInt64Bits(value);
    }

    // The word the integer view shows for an object of the binding that stored bits.
    private static long Encoded(long handle, long bits)
    {
        return unchecked((long)((ulong)bits + HushLibrary.KeyFor(handle)));
    }

    private static readonly HushKind[] Kinds = { HushKind.One, HushKind.Two, HushKind.Three };
    private static readonly int[] BadKinds = { 0, 4, -1, int.MaxValue, int.MinValue };

    // Numbers that name no variable: never issued, out of range, or cut to 32 bits.
    private static readonly long[] BadHandles = { 0, -1, 1L << 32, long.MaxValue, long.MinValue };

    // Doubles whose bits must survive: NaNs with payloads (quiet and signalling, either
    // sign), both zeros, infinities, the smallest subnormal, the largest finite number.
    private static readonly long[] DoublePatterns =
    {
        0x7FF8_0000_DEAD_BEEFL, 0x7FF0_0000_0000_0001L, unchecked((long)0xFFF4_0000_0000_1234UL),
        0L, unchecked((long)0x8000_0000_0000_0000UL), 0x7FF0_0000_0000_0000L,
        unchecked((long)0xFFF0_0000_0000_0000UL), 1L, 0x7FEF_FFFF_FFFF_FFFFL, 0x3FF0_0000_0000_0000L,
    };

    // The same for floats.
    private static readonly int[] FloatPatterns =
    {
        0x7FC0_BEEF, 0x7F80_0001, unchecked((int)0xFFA0_1234), 0, unchecked((int)0x8000_0000),
        0x7F80_0000, unchecked((int)0xFF80_0000), 1, 0x7F7F_FFFF, 0x3FC0_0000,
    };

    private static void TheNativeDeclarations()
    {
        foreach (HushKind kind in Kinds)
        {
            long h = HushNative.CreateHushData((int)kind);
            Check(h >= 1 && h <= 0xFFFF_FFFFL, "CreateHushData(" + (int)kind + ") gives a handle in 1 .. 2^32-1");
            Check(HushNative.GetHushData(h) == 0, "a new variable reads 0 as an integer");
            Check(DoubleBits(HushNative.GetHushDataDouble(h)) == 0, "a new variable reads +0.0 as a double");
            Check(FloatBits(HushNative.GetHushDataFloat(h)) == 0, "a new variable reads +0.0f as a float");
            HushNative.ReleaseHushData(h);
        }
        foreach (int kind in BadKinds)
        {
            Check(HushNative.CreateHushData(kind) == 0, "CreateHushData(" + kind + ") is refused");
        }

        long v = HushNative.CreateHushData(1);
        Check(HushNative.SetHushData(v, 10) && HushNative.SubHushData(v, 3), "integer set and subtract succeed");
        Check(HushNative.GetHushData(v) == 7, "10 - 3 reads 7");
        Check(HushNative.SetHushData(v, long.MaxValue) && HushNative.AddHushData(v, 1), "integer add succeeds");
        Check(HushNative.GetHushData(v) == long.MinValue, "2^63-1 + 1 wraps to -2^63");
        Check(HushNative.SubHushData(v, 1) && HushNative.GetHushData(v) == long.MaxValue, "-2^63 - 1 wraps back");

        Check(HushNative.SetHushDataFloat(v, 1.5f), "float write");
        Check(HushNative.GetHushDataFloat(v) == 1.5f, "the float view reads 1.5f back");
        Check(HushNative.GetHushData(v) == 0x3FC0_0000L, "the integer view sees 1.5f's bits, zero above them");
        Check(DoubleBits(HushNative.GetHushDataDouble(v)) == 0x3FC0_0000L, "the double view sees the same bytes");
        Check(HushNative.SetHushDataDouble(v, 1.0) && FloatBits(HushNative.GetHushDataFloat(v)) == 0,
              "the float view of the double 1.0 is its zero low half");
        Check(HushNative.GetHushData(v) == 0x3FF0_0000_0000_0000L, "the integer view sees the double's bits");

        Check(HushNative.SetHushData(v, (1L << 32) + LowWord(FloatBits(1.0f))) && HushNative.AddHushDataFloat(v, 1.0f),
              "a float add over a word with high bytes set succeeds");
        Check(HushNative.GetHushData(v) == LowWord(FloatBits(2.0f)), "it leaves 2.0f and clears bytes 4..7");
        Check(HushNative.SubHushDataFloat(v, 0.5f) && HushNative.GetHushDataFloat(v) == 1.5f, "2.0f - 0.5f is 1.5f");
        Check(HushNative.SetHushDataFloat(v, 16777216.0f) && HushNative.AddHushDataFloat(v, 1.0f) &&
              HushNative.GetHushDataFloat(v) == 16777216.0f, "the float add is one binary32 addition: 2^24 + 1 stays 2^24");
        Check(HushNative.SetHushDataDouble(v, 16777216.0) && HushNative.AddHushDataDouble(v, 1.0) &&
              HushNative.GetHushDataDouble(v) == 16777217.0, "the double add gives 2^24 + 1");
        Check(HushNative.SetHushDataDouble(v, 9007199254740992.0) && HushNative.AddHushDataDouble(v, 1.0) &&
              HushNative.GetHushDataDouble(v) == 9007199254740992.0, "the double add is binary64: 2^53 + 1 stays 2^53");
        Check(HushNative.SubHushDataDouble(v, 0.5) && HushNative.GetHushDataDouble(v) == 9007199254740992.0,
              "the double subtract rounds in binary64, ties to even: 2^53 - 0.5 is 2^53");
        Check(HushNative.SetHushDataDouble(v, 10.0) && HushNative.SubHushDataDouble(v, 2.5) &&
              HushNative.GetHushDataDouble(v) == 7.5, "the stored value is the left operand of a double subtract");

        foreach (long bits in DoublePatterns)
        {
            Check(HushNative.SetHushDataDouble(v, BitConverter.Int64BitsToDouble(bits)) &&
                  DoubleBits(HushNative.GetHushDataDouble(v)) == bits && HushNative.GetHushData(v) == bits,
                  "the double bits 0x" + bits.ToString("X16") + " come back unchanged");
        }
        foreach (int bits in FloatPatterns)
        {
            Check(HushNative.SetHushData(v, LowWord(bits)) && FloatBits(HushNative.GetHushDataFloat(v)) == bits,
                  "the float bits 0x" + bits.ToString("X8") + " written as an integer read back through the float view");
            Check(HushNative.SetHushDataFloat(v, FloatOfBits(bits)) && HushNative.GetHushData(v) == LowWord(bits),
                  "the float bits 0x" + bits.ToString("X8") + " written as a float reach the integer view unchanged");
        }

        HushNative.ReleaseHushData(v);
        CheckRefused(v, "a released handle");
        HushNative.ReleaseHushData(v);
        foreach (long bad in BadHandles)
        {
            CheckRefused(bad, "the handle " + bad);
            HushNative.ReleaseHushData(bad);
        }
        // Handles follow no order: about half of them are 2^31 or more.
        List<long> made = new List<long>();
        long high = 0;
        while (high == 0 && made.Count < 200)
        {
            long h = HushNative.CreateHushData(1);
            made.Add(h);
            if (h >= 1L << 31) high = h;
        }
        Check(high != 0 && HushNative.SetHushData(high, 8), "a handle of 2^31 or more is issued");
        Check(HushNative.GetHushData(unchecked((long)(int)high)) == 0 && HushNative.GetHushData(high) == 8,
              "a handle cut to 32 bits and sign-extended is not found");
        foreach (long h in made) HushNative.ReleaseHushData(h);
    }

    // Every value call on a number that names no variable fails with its failure result.
    private static void CheckRefused(long handle, string what)
    {
        Check(HushNative.GetHushData(handle) == 0 && DoubleBits(HushNative.GetHushDataDouble(handle)) == 0 &&
              FloatBits(HushNative.GetHushDataFloat(handle)) == 0, what + ": reads give 0 and +0.0");
        Check(!HushNative.SetHushData(handle, 5) && !HushNative.SetHushDataDouble(handle, 5.0) &&
              !HushNative.SetHushDataFloat(handle, 5.0f), what + ": writes give false");
        Check(!HushNative.AddHushData(handle, 1) && !HushNative.AddHushDataDouble(handle, 1.0) &&
              !HushNative.AddHushDataFloat(handle, 1.0f), what + ": adds give false");
        Check(!HushNative.SubHushData(handle, 1) && !HushNative.SubHushDataDouble(handle, 1.0) &&
              !HushNative.SubHushDataFloat(handle, 1.0f), what + ": subtracts give false");
    }

    private static void TheIntegerType()
    {
        foreach (HushKind kind in Kinds)
        {
            HushLong fresh;
            Check(HushLong.TryCreate(out fresh, kind) && fresh.IsValid && fresh.Value == 0, "a new HushLong of kind " + kind + " reads 0");
            fresh.Dispose();
        }
        foreach (int kind in BadKinds)
        {
            HushLong none;
            Check(!HushLong.TryCreate(out none, (HushKind)kind) && none == null, "HushLong of kind " + kind + " is refused");
            Check(!HushLong.TryCreate(5, out none, (HushKind)kind) && none == null, "HushLong(5) of kind " + kind + " is refused");
        }

        HushLong gold;
        Check(HushLong.TryCreate(40, out gold, HushKind.Three), "HushLong(40) is made");
        Check(gold.Value == 40 && HushNative.GetHushData(gold.Handle) == Encoded(gold.Handle, 40),
              "it holds 40 in the library, plus the key");
        Check(gold.Add(5) && gold.Sub(3) && gold.Value == 42, "40 + 5 - 3 reads 42");
        HushNative.SetHushData(gold.Handle, Encoded(gold.Handle, -9));
        Check(gold.Value == -9, "a value written through the handle is read back: nothing is cached");
        gold.Value = long.MaxValue;
        Check(HushNative.GetHushData(gold.Handle) == Encoded(gold.Handle, long.MaxValue), "the setter writes the encoded word");
        Check(gold.Add(1) && gold.Value == long.MinValue, "Add wraps modulo 2^64");
        Check(gold.Sub(1) && gold.Value == long.MaxValue, "Sub wraps back");
        Check(gold.Set(unchecked((long)0xFFFF_FFFF_0000_0001UL)) && gold.Value == unchecked((long)0xFFFF_FFFF_0000_0001UL),
              "all 64 bits pass");
        CheckDisposal(gold, () => gold.Value == 0, () => gold.Set(1), () => gold.Add(1), () => gold.Sub(1),
                      () => { gold.Value = 7; }, "HushLong");
    }

    private static void TheDoubleType()
    {
        foreach (HushKind kind in Kinds)
        {
            HushDouble fresh;
            Check(HushDouble.TryCreate(out fresh, kind) && DoubleBits(fresh.Value) == 0, "a new HushDouble of kind " + kind + " reads +0.0");
            fresh.Dispose();
        }
        foreach (int kind in BadKinds)
        {
            HushDouble none;
            Check(!HushDouble.TryCreate(out none, (HushKind)kind) && none == null, "HushDouble of kind " + kind + " is refused");
        }

        HushDouble health;
        Check(HushDouble.TryCreate(100.0, out health), "HushDouble(100.0) is made");
        Check(HushNative.GetHushData(health.Handle) == Encoded(health.Handle, DoubleBits(100.0)), "it writes the double's bits, plus the key");
        Check(health.Sub(12.5) && health.Value == 87.5, "100 - 12.5 is 87.5");
        Check(health.Set(16777216.0) && health.Add(1.0) && health.Value == 16777217.0, "Add is a binary64 addition");
        health.Value = 0.1;
        Check(health.Add(0.2) && health.Value == 0.1 + 0.2, "0.1 + 0.2 rounds as binary64 does");
        foreach (long bits in DoublePatterns)
        {
            Check(health.Set(BitConverter.Int64BitsToDouble(bits)) && DoubleBits(health.Value) == bits &&
                  HushNative.GetHushData(health.Handle) == Encoded(health.Handle, bits), "HushDouble keeps the bits 0x" + bits.ToString("X16"));
        }
        CheckDisposal(health, () => DoubleBits(health.Value) == 0, () => health.Set(1.0), () => health.Add(1.0),
                      () => health.Sub(1.0), () => { health.Value = 7.0; }, "HushDouble");
    }

    private static void TheFloatType()
    {
        foreach (HushKind kind in Kinds)
        {
            HushFloat fresh;
            Check(HushFloat.TryCreate(out fresh, kind) && FloatBits(fresh.Value) == 0, "a new HushFloat of kind " + kind + " reads +0.0f");
            fresh.Dispose();
        }
        foreach (int kind in BadKinds)
        {
            HushFloat none;
            Check(!HushFloat.TryCreate(out none, (HushKind)kind) && none == null, "HushFloat of kind " + kind + " is refused");
        }

        HushFloat speed;
        Check(HushFloat.TryCreate(1.5f, out speed, HushKind.Two), "HushFloat(1.5f) is made");
        Check(HushNative.GetHushData(speed.Handle) == Encoded(speed.Handle, LowWord(FloatBits(1.5f))),
              "it writes the float's bits, zero above, plus the key");
        Check(speed.Sub(0.25f) && speed.Value == 1.25f, "1.5f - 0.25f is 1.25f");
        Check(speed.Set(16777216.0f) && speed.Add(1.0f) && speed.Value == 16777216.0f, "Add is a binary32 addition");
        Check(speed.Set(3.0f) && speed.Add(1.0f) && HushNative.GetHushData(speed.Handle) == Encoded(speed.Handle, LowWord(FloatBits(4.0f))),
              "a float add stores the sum's encoded bits");
        foreach (int bits in FloatPatterns)
        {
            Check(speed.Set(FloatOfBits(bits)) && HushNative.GetHushData(speed.Handle) == Encoded(speed.Handle, LowWord(bits)),
                  "HushFloat writes the bits 0x" + bits.ToString("X8"));
            HushNative.SetHushData(speed.Handle, Encoded(speed.Handle, LowWord(bits)));
            Check(FloatBits(speed.Value) == bits, "HushFloat reads the bits 0x" + bits.ToString("X8"));
        }
        CheckDisposal(speed, () => FloatBits(speed.Value) == 0, () => speed.Set(1.0f), () => speed.Add(1.0f),
                      () => speed.Sub(1.0f), () => { speed.Value = 7.0f; }, "HushFloat");
    }

    // Dispose releases the variable, a second Dispose does nothing, and every call on the
    // disposed object fails without throwing.
    private static void CheckDisposal(HushVariable variable, Func<bool> readsFailure, Func<bool> set, Func<bool> add,
                                      Func<bool> sub, Action assign, string type)
    {
        long number = variable.Handle;
        variable.Dispose();
        CheckRefused(number, type + " after Dispose");
        try
        {
            variable.Dispose();
            Check(!variable.IsValid && variable.Handle == 0, type + ": a disposed object holds nothing");
            Check(readsFailure(), type + ": a disposed object reads 0");
            Check(!set() && !add() && !sub(), type + ": Set, Add and Sub on a disposed object give false");
            assign();
            Check(true, type + ": assigning to a disposed object does not throw");
        }
        catch (Exception e)
        {
            Check(false, type + ": calls on a disposed object threw " + e.GetType().Name);
        }
    }

    // Stands in for a reissued number: makes a retired or disposed object hold number, as
    // it would if the library had given its old number to a new variable.
    private static void HoldsNumber(HushVariable variable, long number)
    {
        FieldInfo field = typeof(SafeHandle).GetField("handle", BindingFlags.NonPublic | BindingFlags.Instance);
        field.SetValue(variable.Owner, new IntPtr(number));
    }

    // Runs on a thread that then ends, so that no dead stack slot of the main thread
    // keeps the objects it made reachable for Mono's conservative stack scan.
    private static void OnOwnThread(Action action)
    {
        Thread thread = new Thread(() => action());
        thread.Start();
        thread.Join();
    }

    private static void CollectGarbage()
    {
        for (int round = 0; round < 3; ++round)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
    }

    private static void TheFinalizer()
    {
        long number = 0;
        OnOwnThread(() =>
        {
            HushLong forgotten;
            HushLong.TryCreate(77, out forgotten);
            number = forgotten.Handle;
        });
        Check(number != 0, "a variable is made and left to the garbage collector");
        CollectGarbage();
        Check(HushNative.GetHushData(number) == Encoded(number, 77),
              "the finalizer makes no call into the library: the variable lives until a game thread releases it");
        HushLibrary.ReleaseFinalized();
        CheckRefused(number, "a variable left to the finalizer, then ReleaseFinalized");

        OnOwnThread(() =>
        {
            HushDouble forgotten;
            HushDouble.TryCreate(1.0, out forgotten);
            number = forgotten.Handle;
        });
        CollectGarbage();
        HushFloat next;
        Check(HushFloat.TryCreate(out next), "a creation after the finalizer ran");
        CheckRefused(number, "a variable left to the finalizer, then a creation");
        next.Dispose();

        // Disposed first, then collected: the finalizer must not release a second time.
        HushLong survivor;
        HushLong.TryCreate(5, out survivor);
        OnOwnThread(() =>
        {
            HushLong disposed;
            HushLong.TryCreate(out disposed);
            disposed.Dispose();
            HoldsNumber(disposed, survivor.Handle);
            disposed.Dispose();
        });
        Check(survivor.Value == 5, "a second Dispose releases nothing");
        CollectGarbage();
        HushLibrary.ReleaseFinalized();
        Check(survivor.Value == 5, "a disposed object is not released again by the finalizer");
        survivor.Dispose();
    }

    private static void ReleaseAllRetiresEveryObject()
    {
        HushLong old;
        HushDouble oldDouble;
        HushLong.TryCreate(11, out old);
        HushDouble.TryCreate(2.0, out oldDouble);
        long oldNumber = old.Handle;
        HushLong[] leftBehind = new HushLong[1];
        OnOwnThread(() => HushLong.TryCreate(12, out leftBehind[0]));

        HushLibrary.ReleaseAll();
        CheckRefused(oldNumber, "a variable after ReleaseAll");
        Check(!old.IsValid && old.Handle == 0 && !oldDouble.IsValid, "ReleaseAll retires the objects made before it");
        Check(old.Value == 0 && !old.Set(1) && !old.Add(1) && !old.Sub(1), "calls on a retired object fail");

        // The library gives a new variable the number that the old objects still hold.
        HushLong fresh;
        Check(HushLong.TryCreate(1000, out fresh) && fresh.IsValid, "an object made after ReleaseAll is valid");
        long reused = fresh.Handle;
        HoldsNumber(old, reused);
        HoldsNumber(oldDouble, reused);
        OnOwnThread(() => HoldsNumber(leftBehind[0], reused));
        leftBehind[0] = null;

        old.Value = 3;
        Check(!old.Set(4) && !old.Add(4) && !old.Sub(4) && !oldDouble.Set(4.0) && oldDouble.Value == 0.0,
              "a retired object holding a reused number makes no call");
        Check(fresh.Value == 1000, "so the new variable keeps its value");
        old.Dispose();
        oldDouble.Dispose();
        Check(fresh.Value == 1000, "Dispose of a retired object does not release the reused number");
        CollectGarbage();
        HushLibrary.ReleaseFinalized();
        HushFloat another;
        HushFloat.TryCreate(out another);
        Check(fresh.Value == 1000, "the finalizer of a retired object does not release the reused number");
        Check(HushNative.GetHushData(reused) == Encoded(reused, 1000), "the reused number still names the new variable");
        fresh.Dispose();
        another.Dispose();
    }


    // ---- Failures told apart from every stored value, and raised -------------------------

    private static readonly List<HushDetection> detections = new List<HushDetection>();

    private static void OnDetected(HushDetection detection)
    {
        detections.Add(detection);
    }

    private static readonly long[] LongPatterns =
    {
        0, 1, -1, long.MinValue, long.MaxValue, 0xFFFF_FFFFL, 0x1234_5678_9ABC_DEF0L,
    };

    // A variable released behind the object: every call fails and raises Detected once,
    // naming the object, its handle and the call.
    private static void CheckReleasedBehind(HushVariable variable, Func<bool> tryGet, Func<bool> readsZero,
                                            Func<bool> add, Func<bool> sub, Func<bool> set, string what)
    {
        detections.Clear();
        long handle = variable.Handle;
        HushNative.ReleaseHushData(handle);
        Check(!tryGet(), what + ": TryGet gives false");
        Check(readsZero(), what + ": Value gives 0");
        Check(!add() && !sub() && !set(), what + ": Add, Sub and Set give false");
        HushOperation[] expected = { HushOperation.Read, HushOperation.Read, HushOperation.Add, HushOperation.Sub, HushOperation.Set };
        bool named = detections.Count == expected.Length;
        for (int i = 0; named && i < expected.Length; ++i)
        {
            named = detections[i].Variable == variable && detections[i].Handle == handle && detections[i].Operation == expected[i];
        }
        Check(named, what + ": Detected is raised once per call, with the object, its handle and the call");
        variable.Dispose();
    }

    private static void FailuresAreToldApartAndRaised()
    {
        HushLibrary.Detected += OnDetected;
        detections.Clear();
        foreach (long bits in LongPatterns)
        {
            HushLong v;
            long got;
            Check(HushLong.TryCreate(bits, out v) && v.TryGet(out got) && got == bits, "HushLong holds " + bits);
            CheckReleasedBehind(v, () => v.TryGet(out got), () => v.Value == 0, () => v.Add(1), () => v.Sub(1),
                                () => v.Set(1), "HushLong released behind, having held " + bits);
        }
        foreach (long bits in DoublePatterns)
        {
            HushDouble v;
            double got;
            Check(HushDouble.TryCreate(BitConverter.Int64BitsToDouble(bits), out v) && v.TryGet(out got) &&
                  DoubleBits(got) == bits, "HushDouble holds the bits 0x" + bits.ToString("X16"));
            CheckReleasedBehind(v, () => v.TryGet(out got), () => DoubleBits(v.Value) == 0, () => v.Add(1.0),
                                () => v.Sub(1.0), () => v.Set(1.0), "HushDouble released behind, having held 0x" + bits.ToString("X16"));
        }
        foreach (int bits in FloatPatterns)
        {
            HushFloat v;
            float got;
            Check(HushFloat.TryCreate(FloatOfBits(bits), out v) && v.TryGet(out got) && FloatBits(got) == bits,
                  "HushFloat holds the bits 0x" + bits.ToString("X8"));
            CheckReleasedBehind(v, () => v.TryGet(out got), () => FloatBits(v.Value) == 0, () => v.Add(1.0f),
                                () => v.Sub(1.0f), () => v.Set(1.0f), "HushFloat released behind, having held 0x" + bits.ToString("X8"));
        }

        // A stored 0 next to a failure, and Add on each, after every variable was released.
        detections.Clear();
        HushLong zero, one;
        HushLong.TryCreate(0, out zero);
        HushLong.TryCreate(1, out one);
        long value;
        Check(zero.TryGet(out value) && value == 0 && detections.Count == 0, "a stored 0 reads as a value, not a failure");
        HushNative.ReleaseHushDataAll();
        Check(!zero.TryGet(out value) && !one.Add(1), "after ReleaseHushDataAll behind the objects, both fail");
        Check(detections.Count == 2 && detections[0].Variable == zero && detections[1].Variable == one &&
              detections[1].Operation == HushOperation.Add, "and each raises Detected");
        zero.Dispose();
        one.Dispose();

        // Disposed and retired objects hold nothing, so there is nothing to detect.
        detections.Clear();
        HushLong disposed, retired;
        HushLong.TryCreate(5, out disposed);
        HushLong.TryCreate(6, out retired);
        disposed.Dispose();
        HushLibrary.ReleaseAll();
        Check(!disposed.TryGet(out value) && !disposed.Add(1) && !retired.TryGet(out value) && !retired.Set(1),
              "disposed and retired objects fail");
        Check(detections.Count == 0, "without raising Detected");

        // A word that no float write leaves.
        detections.Clear();
        HushFloat speed;
        HushFloat.TryCreate(1.5f, out speed);
        HushNative.SetHushData(speed.Handle, Encoded(speed.Handle, (1L << 32) | LowWord(FloatBits(1.5f))));
        float f;
        Check(!speed.TryGet(out f) && detections.Count == 1 && detections[0].Variable == speed,
              "a word with its upper half set is no float the binding wrote, and is raised");
        speed.Dispose();

        // The one value whose encoding would be 0 moves to a new variable.
        detections.Clear();
        HushLong gold;
        HushLong.TryCreate(5, out gold, HushKind.Three);
        long before = gold.Handle;
        long collision = unchecked((long)(0UL - HushLibrary.KeyFor(before)));
        Check(gold.Set(collision) && gold.Handle != before && gold.TryGet(out value) && value == collision,
              "HushLong stores the value that would encode to 0 in a new variable");
        Check(!HushNative.SetHushData(before, 1), "and releases the old one");
        long moved = gold.Handle;
        long next = unchecked((long)(0UL - HushLibrary.KeyFor(moved)));
        Check(gold.Set(unchecked(next - 1)) && gold.Handle == moved && gold.Add(1) && gold.Handle != moved &&
              gold.TryGet(out value) && value == next, "an Add that reaches it moves as well");
        HushDouble health;
        HushDouble.TryCreate(2.0, out health);
        long doubleCollision = unchecked((long)(0UL - HushLibrary.KeyFor(health.Handle)));
        double d;
        Check(health.Set(BitConverter.Int64BitsToDouble(doubleCollision)) && health.TryGet(out d) &&
              DoubleBits(d) == doubleCollision, "HushDouble stores the value that would encode to 0");
        Check(detections.Count == 0, "moving raises nothing");
        gold.Dispose();
        health.Dispose();

        // The arithmetic keeps its meaning.
        HushLong counter;
        HushLong.TryCreate(long.MaxValue, out counter);
        Check(counter.Add(1) && counter.Value == long.MinValue && counter.Sub(1) && counter.Value == long.MaxValue,
              "HushLong wraps modulo 2^64");
        Check(counter.Set(long.MinValue) && counter.Sub(long.MinValue) && counter.Value == 0, "x - (-2^63) wraps as the C subtract does");
        HushFloat single;
        HushFloat.TryCreate(16777216.0f, out single);
        Check(single.Add(1.0f) && single.Value == 16777216.0f, "HushFloat adds in binary32: 2^24 + 1 stays 2^24");
        HushDouble twice;
        HushDouble.TryCreate(9007199254740992.0, out twice);
        Check(twice.Sub(0.5) && twice.Value == 9007199254740992.0, "HushDouble subtracts in binary64, ties to even");
        Check(twice.Set(0.1) && twice.Add(0.2) && twice.Value == 0.1 + 0.2, "0.1 + 0.2 as binary64 gives it");
        counter.Dispose();
        single.Dispose();
        twice.Dispose();
        HushLibrary.Detected -= OnDetected;
    }

    // Long enough for a call that does not wait to have finished many times over.
    private const int WaitedLongEnoughMs = 50;

    // Runs call on a thread of its own and gives whether it still runs after
    // WaitedLongEnoughMs; the thread is joined once release has run.
    private static bool StillWaitsUntil(Action call, Action release)
    {
        Thread caller = new Thread(() => call());
        caller.Start();
        bool waited = !caller.Join(WaitedLongEnoughMs);
        release();
        caller.Join();
        return waited;
    }

    private static void TheLocks()
    {
        HushLong gold;
        Check(HushLong.TryCreate(10, out gold), "a HushLong for the locks");
        string[] names = { "TryCreate", "Value =", "Set", "Add", "Sub" };
        Action[] drawing =
        {
            () => { HushLong fresh; if (HushLong.TryCreate(3, out fresh)) fresh.Dispose(); },
            () => gold.Value = 4,
            () => gold.Set(5),
            () => gold.Add(1),
            () => gold.Sub(1),
        };
        for (int i = 0; i < drawing.Length; ++i)
        {
            Monitor.Enter(HushLibrary.DrawingLock);
            Check(StillWaitsUntil(drawing[i], () => Monitor.Exit(HushLibrary.DrawingLock)),
                  names[i] + " waits while another drawing call holds the drawing lock");
        }
        Check(gold.Value == 5, "every write went through once the lock was free");

        // A write that holds gold's own lock while it waits for the drawing lock: a read of
        // gold waits for it, a read and a Dispose of another object do not.
        HushLong other;
        Check(HushLong.TryCreate(7, out other), "a second HushLong");
        Monitor.Enter(HushLibrary.DrawingLock);
        Thread writer = new Thread(() => gold.Add(1));
        writer.Start();
        Thread.Sleep(WaitedLongEnoughMs);
        Check(other.Value == 7, "another object's read goes through beside a waiting write");
        other.Dispose();
        long readWhileWritten = 0;
        Check(StillWaitsUntil(() => readWhileWritten = gold.Value, () => Monitor.Exit(HushLibrary.DrawingLock)),
              "a read of an object waits for the write on it that runs");
        writer.Join();
        Check(readWhileWritten == 6, "the read ran after the write, not beside it");
        gold.Dispose();

        // Objects made while CallerSerializes is true wait for no lock.
        HushLibrary.CallerSerializes = true;
        HushLong unlocked;
        bool made = HushLong.TryCreate(1, out unlocked);
        HushLibrary.CallerSerializes = false;
        Check(made, "an object made while the caller serializes");
        Monitor.Enter(HushLibrary.DrawingLock);
        bool finished;
        try
        {
            Thread caller = new Thread(() => unlocked.Add(2));
            caller.Start();
            finished = caller.Join(10000);
        }
        finally
        {
            Monitor.Exit(HushLibrary.DrawingLock);
        }
        Check(finished && unlocked.Value == 3, "its Add takes no lock while the drawing lock is held elsewhere");
        unlocked.Dispose();
    }

    // What a game writes without locks of its own: four threads adding to their own
    // objects and making new ones, and HUD threads reading one object the game adds to.
    private static void ThreadsWithoutLocksOfTheirOwn()
    {
        const int threads = 4;
        const int rounds = 2000;
        HushLong[] scores = new HushLong[threads];
        for (int t = 0; t < threads; ++t) Check(HushLong.TryCreate(out scores[t]), "a score per thread");
        int[] made = new int[threads];
        Thread[] players = new Thread[threads];
        for (int t = 0; t < threads; ++t)
        {
            int own = t;
            players[t] = new Thread(() =>
            {
                for (int round = 0; round < rounds; ++round)
                {
                    scores[own].Add(round % 7 + 1);
                    if (round % 100 == 0)
                    {
                        HushDouble bonus;
                        if (HushDouble.TryCreate(0.5, out bonus) && bonus.Add(0.25) && bonus.Value == 0.75) ++made[own];
                        if (bonus != null) bonus.Dispose();
                    }
                }
            });
            players[t].Start();
        }
        foreach (Thread player in players) player.Join();
        long expected = 0;
        for (int round = 0; round < rounds; ++round) expected += round % 7 + 1;
        for (int t = 0; t < threads; ++t)
        {
            Check(scores[t].Value == expected, "thread " + t + "'s adds all count");
            Check(made[t] == rounds / 100, "thread " + t + "'s objects were all made and written");
            scores[t].Dispose();
        }

        HushLong gold;
        Check(HushLong.TryCreate(out gold), "a shared HushLong");
        int playing = 1;
        int wrong = 0;
        Thread[] huds = new Thread[threads - 1];
        for (int h = 0; h < huds.Length; ++h)
        {
            huds[h] = new Thread(() =>
            {
                long last = 0;
                while (Volatile.Read(ref playing) == 1)
                {
                    long now;
                    // Only ever adds, so a read never goes back and never fails.
                    if (!gold.TryGet(out now) || now < last) Interlocked.Increment(ref wrong);
                    last = now;
                }
            });
            huds[h].Start();
        }
        for (int round = 0; round < rounds; ++round)
        {
            gold.Add(2);
            gold.Add(1);
        }
        Volatile.Write(ref playing, 0);
        foreach (Thread hud in huds) hud.Join();
        Check(gold.Value == 3 * rounds && wrong == 0, "a HUD's reads of an object the game adds to never fail or go back");
        gold.Dispose();
    }

    private static int Main()
    {
        TheNativeDeclarations();
        TheIntegerType();
        TheDoubleType();
        TheFloatType();
        TheFinalizer();
        ReleaseAllRetiresEveryObject();
        FailuresAreToldApartAndRaised();
        TheLocks();
        ThreadsWithoutLocksOfTheirOwn();
        HushLibrary.ReleaseAll();
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }
}
