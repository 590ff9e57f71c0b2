// The C# binding (bindings/csharp/Hush.cs) against the shipped library, under Mono: the
// fifteen declarations, each type's view, the bit patterns, bad and released handles,
// Dispose, the finalizer, the retirement of objects by HushLibrary.ReleaseAll, the
// encoding against the known answers shared with the C++ suite, every type family, the
// handle a call holds, decoys, and the locks the objects take.
//
//   hush_csharp_tests.exe [KNOWN_ANSWERS]  the suite, with the library on the loader path;
//                                          the table is tests/support's by default
//   hush_csharp_tests.exe --no-library     what the binding does where the library is not
//
// Prints "N passed, M failed" and exits with 1 when anything failed.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;
using Hush;

internal static class HushTests
{
    private static int passed;
    private static int failed;

    // Shared with UnityConversionsTests.cs, which is compiled with this file.
    internal static void Check(bool condition, string what)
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

    // Prints the count; the program's exit status: 1 when anything failed.
    internal static int Summary()
    {
        Console.WriteLine(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    // The known-answer table beside the C++ suite's, found from where this file lies
    // when no other is named.
    private static string KnownAnswersBesideTheSource([CallerFilePath] string source = "")
    {
        return Path.Combine(Path.GetDirectoryName(source), "..", "..", "support", "wrapper_known_answers.txt");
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
        field.SetValue(variable.Owner, new IntPtr(variable.Bound(0, number)));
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

    // ---- The encoding against the known answers that the C++ suite reads too ------------

    private static ulong Hex(string text)
    {
        return ulong.Parse(text, NumberStyles.HexNumber, CultureInfo.InvariantCulture);
    }

    // The one word a value of the type is stored as, or null (bits the type cannot
    // hold, or a value of two words).
    private static ulong? FirstWord<T>(HushVariable<T> variable, T value) where T : struct
    {
        ulong low, high;
        variable.WordsOf(value, out low, out high);
        return high == 0 ? low : (ulong?)null;
    }

    // Every key and every stored word of the table, word for word: the keys straight from
    // KeyFor, the words from each type's own conversion of the value and the encoding that
    // its writes store. A row of a type that C# has no object for (the C++ wrapper's
    // narrower integers, say) is named and passed over; the three types the table began
    // with must be there.
    private static void TheKnownAnswers(string path)
    {
        HushLong asLong;
        HushDouble asDouble;
        HushFloat asFloat;
        HushInt asInt;
        HushUInt asUInt;
        HushULong asULong;
        HushBool asBool;
        bool made = HushLong.TryCreate(out asLong);
        made &= HushDouble.TryCreate(out asDouble);
        made &= HushFloat.TryCreate(out asFloat);
        made &= HushInt.TryCreate(out asInt);
        made &= HushUInt.TryCreate(out asUInt);
        made &= HushULong.TryCreate(out asULong);
        made &= HushBool.TryCreate(out asBool);
        Check(made, "one object of each type the table may name");
        Dictionary<string, Func<ulong, ulong?>> wordOf = new Dictionary<string, Func<ulong, ulong?>>
        {
            { "int64", bits => FirstWord(asLong, unchecked((long)bits)) },
            { "double", bits => FirstWord(asDouble, BitConverter.Int64BitsToDouble(unchecked((long)bits))) },
            { "float", bits => bits >> 32 != 0 ? null : FirstWord(asFloat, FloatOfBits(unchecked((int)bits))) },
            { "int32", bits => bits >> 32 != 0 ? null : FirstWord(asInt, unchecked((int)bits)) },
            { "uint32", bits => bits >> 32 != 0 ? null : FirstWord(asUInt, unchecked((uint)bits)) },
            { "uint64", bits => FirstWord(asULong, bits) },
            { "bool", bits => bits > 1 ? null : FirstWord(asBool, bits == 1) },
        };
        HashSet<string> seen = new HashSet<string>();
        int keys = 0;
        bool first = false;
        bool last = false;
        foreach (string line in File.ReadAllLines(path))
        {
            string text = line.Trim();
            if (text.Length == 0 || text[0] == '#') continue;
            string[] field = text.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
            if (field[0] == "key" && field.Length == 3)
            {
                long handle = unchecked((long)Hex(field[1]));
                Check(HushLibrary.KeyFor(handle) == Hex(field[2]), "KeyFor(0x" + field[1] + ") is the table's " + field[2]);
                first |= handle == 1;
                last |= handle == 0xFFFF_FFFFL;
                ++keys;
            }
            else if (field[0] == "word" && field.Length == 5)
            {
                Func<ulong, ulong?> convert;
                if (!wordOf.TryGetValue(field[1], out convert))
                {
                    Console.WriteLine("passed over (no C# type): " + text);
                    continue;
                }
                long handle = unchecked((long)Hex(field[2]));
                ulong? word = convert(Hex(field[3]));
                Check(word.HasValue && HushVariable.Encode(handle, word.Value) == Hex(field[4]),
                      "the " + field[1] + " 0x" + field[3] + " under handle 0x" + field[2] + " is stored as the table's " + field[4]);
                seen.Add(field[1]);
            }
            else
            {
                Check(false, "a line the table's format does not know: " + text);
            }
        }
        Check(keys > 0 && first && last, "the table gives keys, of handles 1 and 2^32-1 among them");
        Check(seen.Contains("int64") && seen.Contains("double") && seen.Contains("float"), "and words of int64, double and float");
        asLong.Dispose();
        asDouble.Dispose();
        asFloat.Dispose();
        asInt.Dispose();
        asUInt.Dispose();
        asULong.Dispose();
        asBool.Dispose();
    }

    // ---- Every type family ---------------------------------------------------------------

    private delegate bool Creator<T, V>(T initial, out V variable, HushKind kind, bool decoy);

    // The word a variable's integer view shows for a word of the value that the binding
    // stored in it.
    private static ulong Stored(long handle)
    {
        return unchecked((ulong)HushNative.GetHushData(handle));
    }

    private static ulong EncodedWord(long handle, ulong word)
    {
        return unchecked(word + HushLibrary.KeyFor(handle));
    }

    private static void CollectDetections()
    {
        detections.Clear();
        HushLibrary.Detected -= OnDetected;
        HushLibrary.Detected += OnDetected;
    }

    // Whether the detections since the last clear are exactly these, all of variable.
    private static bool Raised(HushVariable variable, params HushOperation[] operations)
    {
        if (detections.Count != operations.Length) return false;
        for (int i = 0; i < operations.Length; ++i)
        {
            if (detections[i].Variable != variable || detections[i].Operation != operations[i]) return false;
        }
        return true;
    }

    // A word planted in one of the object's variables: every read fails and gives
    // default, Add and Sub (where the type has them) write nothing over it, each failed
    // call raises Detected once.
    private static void CheckPlantedWord<T>(HushVariable<T> variable, int word, ulong planted, string what) where T : struct
    {
        long number = variable.NumberOf(word);
        HushNative.SetHushData(number, unchecked((long)planted));
        CollectDetections();
        T got;
        Check(!variable.TryGet(out got) && got.Equals(default(T)), what + ": TryGet gives false and nothing");
        HushNumber<T> arithmetic = variable as HushNumber<T>;
        if (arithmetic != null)
        {
            Check(!arithmetic.Add(default(T)) && !arithmetic.Sub(default(T)), what + ": Add and Sub give false");
            Check(Raised(variable, HushOperation.Read, HushOperation.Add, HushOperation.Sub),
                  what + ": the read, Add and Sub raise Detected once each");
        }
        else
        {
            Check(Raised(variable, HushOperation.Read), what + ": the read raises Detected once");
        }
        Check(Stored(number) == planted, what + ": the planted word is left as it was");
    }

    // Integer types: their edge values through the library and back, the stored word
    // (the value's bits, zero-extended, plus the key), wrapping at their own width.
    private static void CheckIntegerType<T, V>(string name, Creator<T, V> create, T[] edges, Func<T, ulong> bits,
                                               T min, T max, T one, bool narrow) where T : struct where V : HushNumber<T>
    {
        foreach (T edge in edges)
        {
            V v;
            T got;
            Check(create(edge, out v, HushKind.One, false) && v.Owner.Words == 1 && v.Words == 1 && v.TryGet(out got) && got.Equals(edge),
                  name + " holds " + edge + " in one variable");
            Check(Stored(v.Handle) == EncodedWord(v.Handle, bits(edge)), name + " stores " + edge + "'s bits, plus the key");
            v.Dispose();
        }
        V n;
        T value;
        Check(create(max, out n, HushKind.Two, false) && n.Add(one) && n.TryGet(out value) && value.Equals(min),
              name + ": max + 1 wraps to min");
        Check(n.Sub(one) && n.TryGet(out value) && value.Equals(max), name + ": min - 1 wraps to max");
        Check(n.Set(min) && n.Sub(min) && n.TryGet(out value) && value.Equals(default(T)), name + ": min - min is 0");
        if (narrow)
        {
            CheckPlantedWord(n, 0, EncodedWord(n.Handle, 1UL << 32), name + " over a word with its upper half set");
        }
        CheckPlantedWord(n, 0, 0, name + " over a word of 0");
        CheckDisposedAndRetired(create, max, name);
        n.Dispose();
    }

    private static void TheIntegerFamily()
    {
        CheckIntegerType<int, HushInt>("HushInt", HushInt.TryCreate, new[] { 0, 1, -1, int.MinValue, int.MaxValue, 0x1234_5678 },
                                       x => (uint)x, int.MinValue, int.MaxValue, 1, true);
        CheckIntegerType<uint, HushUInt>("HushUInt", HushUInt.TryCreate, new[] { 0u, 1u, uint.MaxValue, 0x8000_0000u },
                                         x => x, 0u, uint.MaxValue, 1u, true);
        CheckIntegerType<long, HushLong>("HushLong", HushLong.TryCreate, new[] { 0L, 1L, -1L, long.MinValue, long.MaxValue },
                                         x => unchecked((ulong)x), long.MinValue, long.MaxValue, 1L, false);
        CheckIntegerType<ulong, HushULong>("HushULong", HushULong.TryCreate, new[] { 0UL, 1UL, ulong.MaxValue, 1UL << 63 },
                                           x => x, 0UL, ulong.MaxValue, 1UL, false);

        // The sign of a 32-bit value stays in the low half: -1 is 0xFFFFFFFF, not 2^64 - 1.
        HushInt hp;
        HushInt.TryCreate(-1, out hp);
        Check(Stored(hp.Handle) == EncodedWord(hp.Handle, 0xFFFF_FFFFUL), "HushInt -1 is stored zero-extended");
        Check(hp.Sub(int.MaxValue) && hp.Value == int.MinValue, "HushInt -1 - (2^31 - 1) is -2^31");
        hp.Dispose();
    }

    private static void TheFloatingFamily()
    {
        CheckPlantedWordOf<float, HushFloat>(HushFloat.TryCreate, 1.5f, 0, 1UL << 32, "HushFloat over a word with its upper half set");
        CheckPlantedWordOf<float, HushFloat>(HushFloat.TryCreate, 1.5f, 0, 0, "HushFloat over a word of 0");
        CheckPlantedWordOf<double, HushDouble>(HushDouble.TryCreate, 1.5, 0, 0, "HushDouble over a word of 0");
        CheckDisposedAndRetired<float, HushFloat>(HushFloat.TryCreate, 2.5f, "HushFloat");
        CheckDisposedAndRetired<double, HushDouble>(HushDouble.TryCreate, 2.5, "HushDouble");
    }

    // A fresh object of the type with a word planted (raw: the value's bits before the
    // key, which is added here).
    private static void CheckPlantedWordOf<T, V>(Creator<T, V> create, T initial, int word, ulong raw, string what)
        where T : struct where V : HushVariable<T>
    {
        V v;
        Check(create(initial, out v, HushKind.One, false), what + ": made");
        long number = v.NumberOf(word);
        CheckPlantedWord(v, word, raw == 0 ? 0 : EncodedWord(number, raw), what);
        v.Dispose();
    }

    private static void TheFlag()
    {
        HushBool premium;
        bool got;
        Check(HushBool.TryCreate(out premium) && premium.TryGet(out got) && !got, "a new HushBool reads false");
        Check(Stored(premium.Handle) == EncodedWord(premium.Handle, 0), "false is the word 0, plus the key");
        Check(premium.Set(true) && premium.TryGet(out got) && got && Stored(premium.Handle) == EncodedWord(premium.Handle, 1),
              "true is the word 1, plus the key");
        Check(premium.Set(false) && premium.TryGet(out got) && !got, "and back to false");
        premium.Dispose();
        CheckPlantedWordOf<bool, HushBool>(HushBool.TryCreate, true, 0, 2, "HushBool over the word 2");
        CheckPlantedWordOf<bool, HushBool>(HushBool.TryCreate, true, 0, 1UL << 63 | 1, "HushBool over a word with its top bit set");
        CheckPlantedWordOf<bool, HushBool>(HushBool.TryCreate, false, 0, 0, "HushBool over a word of 0");
        CheckDisposedAndRetired<bool, HushBool>(HushBool.TryCreate, true, "HushBool");
    }

    private static ulong FloatWord(float value)
    {
        return (uint)FloatBits(value);
    }

    private static bool SameBits(float[] a, float[] b)
    {
        for (int i = 0; i < a.Length; ++i)
        {
            if (FloatBits(a[i]) != FloatBits(b[i])) return false;
        }
        return true;
    }

    // Vector types: every float pattern in every component (NaN payloads, -0.0, ...) through
    // the library and back, the words as they lie (x | y << 32, then z | w << 32, with a
    // lone z's upper half 0), a word planted in either variable.
    private static void CheckVectorType<T, V>(string name, Creator<T, V> create, int components, Func<float[], T> make,
                                              Func<T, float[]> parts) where T : struct where V : HushVariable<T>
    {
        int words = (components + 1) / 2;
        for (int k = 0; k < FloatPatterns.Length; ++k)
        {
            float[] c = new float[components];
            for (int i = 0; i < components; ++i) c[i] = FloatOfBits(FloatPatterns[(k + i) % FloatPatterns.Length]);
            V v;
            T got;
            Check(create(make(c), out v, HushKind.Three, false) && v.Owner.Words == words && v.Words == words && v.TryGet(out got) &&
                  SameBits(parts(got), c), name + " keeps the bits of case " + k + " in " + words + " variables");
            for (int w = 0; w < words; ++w)
            {
                ulong expected = FloatWord(c[2 * w]) | (2 * w + 1 < components ? FloatWord(c[2 * w + 1]) << 32 : 0);
                long number = v.NumberOf(w);
                Check(Stored(number) == EncodedWord(number, expected), name + " case " + k + ": word " + w + " as it lies, plus its key");
            }
            v.Dispose();
        }
        T sample = make(new float[] { 1, 2, 3, 4 });
        for (int w = 0; w < words; ++w)
        {
            CheckPlantedWordOf(create, sample, w, 0, name + " over a word " + w + " of 0");
        }
        if (components == 3) CheckPlantedWordOf(create, sample, 1, 1UL << 32, name + " over a z word with its upper half set");

        // One variable released behind the object: the whole value fails, one Detected a call.
        V released;
        create(sample, out released, HushKind.One, false);
        HushNative.ReleaseHushData(released.NumberOf(words - 1));
        CollectDetections();
        T none;
        Check(!released.TryGet(out none) && none.Equals(default(T)) && !released.Set(sample) &&
              Raised(released, HushOperation.Read, HushOperation.Set), name + " with its last variable released behind it fails, once a call");
        released.Dispose();
        CheckDisposedAndRetired(create, sample, name);
    }

    private static void TheVectorFamily()
    {
        CheckVectorType<HushVec2, HushVector2>("HushVector2", HushVector2.TryCreate, 2, c => new HushVec2(c[0], c[1]),
                                                v => new[] { v.X, v.Y });
        CheckVectorType<HushVec3, HushVector3>("HushVector3", HushVector3.TryCreate, 3, c => new HushVec3(c[0], c[1], c[2]),
                                                v => new[] { v.X, v.Y, v.Z });
        CheckVectorType<HushVec4, HushVector4>("HushVector4", HushVector4.TryCreate, 4, c => new HushVec4(c[0], c[1], c[2], c[3]),
                                                v => new[] { v.X, v.Y, v.Z, v.W });
        CheckVectorType<HushQuat, HushQuaternion>("HushQuaternion", HushQuaternion.TryCreate, 4,
                                                  c => new HushQuat(c[0], c[1], c[2], c[3]), v => new[] { v.X, v.Y, v.Z, v.W });
        HushQuaternion rotation;
        HushQuat q;
        Check(HushQuaternion.TryCreate(out rotation) && rotation.TryGet(out q) && q.X == 0 && q.Y == 0 && q.Z == 0 && q.W == 1,
              "a new HushQuaternion is the identity rotation");
        rotation.Dispose();
        HushVector3 position;
        HushVec3 p;
        Check(HushVector3.TryCreate(out position) && position.TryGet(out p) && p.X == 0 && p.Y == 0 && p.Z == 0,
              "a new HushVector3 is 0");
        position.Dispose();
    }

    // Disposed: every variable released, every call fails without raising. Retired by
    // ReleaseAll: no call reaches a reused number in any word, Dispose and finalizer
    // included.
    private static void CheckDisposedAndRetired<T, V>(Creator<T, V> create, T sample, string name)
        where T : struct where V : HushVariable<T>
    {
        V v;
        create(sample, out v, HushKind.One, false);
        Check(v.Words == v.Owner.Words, name + ": the type's word count is the one its variables were made for");
        long[] numbers = new long[v.Owner.Words];
        for (int w = 0; w < numbers.Length; ++w) numbers[w] = v.NumberOf(w);
        CollectDetections();
        v.Dispose();
        v.Dispose();
        foreach (long number in numbers) CheckRefused(number, name + " after Dispose, word " + Array.IndexOf(numbers, number));
        T got;
        Check(!v.IsValid && v.Handle == 0 && !v.TryGet(out got) && !v.Set(sample) && detections.Count == 0,
              name + ": a disposed object fails every call and raises nothing");

        V old;
        create(sample, out old, HushKind.One, false);
        HushLibrary.ReleaseAll();
        HushLong fresh;
        HushLong.TryCreate(1000, out fresh);
        // As if the library had given the old numbers, every one of them, to the new variable.
        HoldsNumber(old, fresh.Handle);
        if (old.Owner.Words == 2) SetSecond(old, fresh.Handle);
        Check(!old.TryGet(out got) && !old.Set(sample) && detections.Count == 0, name + ": a retired object fails and raises nothing");
        old.Dispose();
        Check(fresh.Value == 1000, name + ": a retired object's Dispose releases no reused number, in any word");
        fresh.Dispose();
    }

    private static void SetSecond(HushVariable variable, long number)
    {
        FieldInfo field = typeof(HushHandle).GetField("second", BindingFlags.NonPublic | BindingFlags.Instance);
        field.SetValue(variable.Owner, variable.Bound(1, number));
    }

    // A variable of two words left to the finalizer: both handles queued, both released
    // on the next game-thread call.
    private static void TheFinalizerOfTwoWords()
    {
        long[] numbers = new long[2];
        OnOwnThread(() =>
        {
            HushVector4 forgotten;
            HushVector4.TryCreate(new HushVec4(1, 2, 3, 4), out forgotten);
            numbers[0] = forgotten.NumberOf(0);
            numbers[1] = forgotten.NumberOf(1);
        });
        CollectGarbage();
        Check(Stored(numbers[1]) != 0, "the finalizer of a two-word object makes no call");
        HushLibrary.ReleaseFinalized();
        CheckRefused(numbers[0], "the first word left to the finalizer, then ReleaseFinalized");
        CheckRefused(numbers[1], "the second word left to the finalizer, then ReleaseFinalized");
    }

    // ---- Stored handles bound to their words ---------------------------------------------

    private static readonly FieldInfo OwnerField = typeof(HushVariable).GetField("Owner", BindingFlags.NonPublic | BindingFlags.Instance);
    private static readonly FieldInfo FirstStored = typeof(SafeHandle).GetField("handle", BindingFlags.NonPublic | BindingFlags.Instance);
    private static readonly FieldInfo SecondStored = typeof(HushHandle).GetField("second", BindingFlags.NonPublic | BindingFlags.Instance);

    // What an object keeps for a word's handle, read and written as a cheat in the
    // process does it: by reflection on the fields.
    private static long StoredHandle(HushVariable variable, int word)
    {
        object owner = OwnerField.GetValue(variable);
        return word == 0 ? ((IntPtr)FirstStored.GetValue(owner)).ToInt64() : (long)SecondStored.GetValue(owner);
    }

    private static void StoreHandle(HushVariable variable, int word, long stored)
    {
        object owner = OwnerField.GetValue(variable);
        if (word == 0)
        {
            FirstStored.SetValue(owner, new IntPtr(stored));
        }
        else
        {
            SecondStored.SetValue(owner, stored);
        }
    }

    private static void SwapOwners(HushVariable a, HushVariable b)
    {
        object owner = OwnerField.GetValue(a);
        OwnerField.SetValue(a, OwnerField.GetValue(b));
        OwnerField.SetValue(b, owner);
    }

    private static bool Same(HushQuat a, HushQuat b)
    {
        return FloatBits(a.X) == FloatBits(b.X) && FloatBits(a.Y) == FloatBits(b.Y) &&
               FloatBits(a.Z) == FloatBits(b.Z) && FloatBits(a.W) == FloatBits(b.W);
    }

    // A stored handle put into a word of rotation: the read gives nothing and is reported
    // once. The word's own is put back after.
    private static void CheckMovedInto(HushQuaternion rotation, int word, long moved, long own, string what)
    {
        StoreHandle(rotation, word, moved);
        CollectDetections();
        HushQuat got;
        Check(!rotation.TryGet(out got) && Raised(rotation, HushOperation.Read), what + " reads nothing, reported once");
        StoreHandle(rotation, word, own);
    }

    // The two stored handles of one quaternion swapped: no torn value is read, the read
    // and the write are reported, and nothing was written (swapped back, it reads whole).
    private static void ASwapInsideOneObjectIsReported()
    {
        HushQuat truth = new HushQuat(0.1f, 0.2f, 0.3f, 0.9f);
        HushQuaternion rotation;
        Check(HushQuaternion.TryCreate(truth, out rotation), "a quaternion is made");
        long first = StoredHandle(rotation, 0);
        long second = StoredHandle(rotation, 1);
        StoreHandle(rotation, 0, second);
        StoreHandle(rotation, 1, first);
        CollectDetections();
        HushQuat got;
        Check(!rotation.TryGet(out got) && Same(got, default(HushQuat)) && rotation.Value.W == 0,
              "a quaternion whose two stored handles are swapped reads nothing, not (z, w, x, y)");
        Check(!rotation.Set(new HushQuat(1, 2, 3, 4)), "and a write through it fails");
        Check(Raised(rotation, HushOperation.Read, HushOperation.Read, HushOperation.Set),
              "each call on the swapped quaternion is reported once, naming it");
        StoreHandle(rotation, 0, first);
        StoreHandle(rotation, 1, second);
        Check(rotation.TryGet(out got) && Same(got, truth), "swapped back, it reads its value: the failed calls wrote nothing");

        // One word's stored handle copied over the other's: the same.
        CheckMovedInto(rotation, 1, first, second, "a quaternion with its first stored handle copied into its second word");
        CheckMovedInto(rotation, 0, second, first, "a quaternion with its second stored handle copied into its first word");

        // The owner's word count edited to 1: a read still takes both words, so no
        // (x, y, 0, 0) is read for a whole value.
        FieldInfo words = typeof(HushHandle).GetField("Words", BindingFlags.NonPublic | BindingFlags.Instance);
        words.SetValue(OwnerField.GetValue(rotation), 1);
        Check(rotation.TryGet(out got) && Same(got, truth), "a quaternion whose owner's word count is edited to 1 still reads both words");
        CheckMovedInto(rotation, 1, first, second, "and with its word count edited, a handle moved into its second word");
        words.SetValue(OwnerField.GetValue(rotation), 2);
        rotation.Dispose();
    }

    // Two HushLong's owners swapped, as the red team did: neither reads the other's value,
    // every call is reported and writes nothing; swapped back, both keep their values.
    private static void ASwapBetweenTwoObjectsIsReported()
    {
        HushLong gold, premium;
        HushLong.TryCreate(100, out gold);
        HushLong.TryCreate(999999, out premium);
        SwapOwners(gold, premium);
        CollectDetections();
        long got;
        Check(!gold.TryGet(out got) && got == 0 && !premium.TryGet(out got) && got == 0,
              "two HushLong with their owners swapped read nothing, not each other's value");
        Check(!gold.Add(1) && !gold.Sub(1) && !premium.Add(1),
              "Add and Sub through a swapped owner fail");
        bool named = detections.Count == 5 && detections[0].Variable == gold && detections[1].Variable == premium &&
                     detections[2].Variable == gold && detections[2].Operation == HushOperation.Add &&
                     detections[3].Variable == gold && detections[3].Operation == HushOperation.Sub &&
                     detections[4].Variable == premium && detections[4].Operation == HushOperation.Add;
        Check(named, "each call through a swapped owner is reported once, naming the object and the call");
        Check(detections.Count >= 2 && (detections[0].Handle >> 32) != 0 && (detections[1].Handle >> 32) != 0,
              "the handle a report gives for a swapped owner is the decoded number, which names no variable");
        SwapOwners(gold, premium);
        Check(gold.Value == 100 && premium.Value == 999999, "swapped back, both keep their values: nothing was written");

        // One stored handle copied into another object: that object reads nothing, and
        // its Dispose releases nothing of the first.
        long own = premium.Handle;
        StoreHandle(premium, 0, StoredHandle(gold, 0));
        CollectDetections();
        Check(!premium.TryGet(out got) && Raised(premium, HushOperation.Read),
              "a HushLong given another's stored handle reads nothing, reported");
        premium.Dispose();
        Check(gold.Value == 100, "its Dispose releases no variable of the object the handle came from");
        Check(Stored(own) == EncodedWord(own, 999999), "nor its own variable, which is left for ReleaseAll");
        HushNative.ReleaseHushData(own);
        gold.Dispose();
    }

    // What stays open, shown as the docs say it: a tool that reads both objects' keys by
    // reflection decodes one's stored handle and binds it to the other, which then reads
    // the first one's value, whole and unreported; and whole objects swapped.
    private static void AToolThatReadsTheKeysRebindsAHandle()
    {
        HushLong gold, premium;
        HushLong.TryCreate(100, out gold);
        HushLong.TryCreate(999999, out premium);
        FieldInfo key = typeof(HushVariable).GetField("firstKey", BindingFlags.NonPublic | BindingFlags.Instance);
        long own = StoredHandle(gold, 0);
        long number = StoredHandle(premium, 0) ^ unchecked((long)(ulong)key.GetValue(premium));
        StoreHandle(gold, 0, number ^ unchecked((long)(ulong)key.GetValue(gold)));
        CollectDetections();
        long got;
        Check(gold.TryGet(out got) && got == 999999 && detections.Count == 0,
              "a handle bound anew with both objects' keys reads the other's value, unreported");
        StoreHandle(gold, 0, own);

        // Every field of the two objects swapped, keys included: whole objects moved.
        FieldInfo[] fields =
        {
            OwnerField, key, typeof(HushVariable).GetField("secondKey", BindingFlags.NonPublic | BindingFlags.Instance),
        };
        foreach (FieldInfo field in fields)
        {
            object held = field.GetValue(gold);
            field.SetValue(gold, field.GetValue(premium));
            field.SetValue(premium, held);
        }
        Check(gold.TryGet(out got) && got == 999999 && premium.TryGet(out got) && got == 100 && detections.Count == 0,
              "two objects with every field swapped, keys included, read each other's value, unreported");
        gold.Dispose();
        premium.Dispose();
    }

    // Every stored handle of many two-word objects copied into every other word, of its
    // own object and of every other, and every pair of owners swapped: each read fails and
    // is reported once. The keys' upper halves differ between any two words, so none of
    // these depends on chance.
    private static void EveryMovedHandleNamesNoVariable()
    {
        const int count = 24;
        HushVector4[] objects = new HushVector4[count];
        HushVec4[] values = new HushVec4[count];
        for (int i = 0; i < count; ++i)
        {
            values[i] = new HushVec4(i, i + 0.5f, -i, 1000 + i);
            HushVector4.TryCreate(values[i], out objects[i]);
        }
        int slots = 2 * count;
        long[] stored = new long[slots];
        for (int a = 0; a < slots; ++a) stored[a] = StoredHandle(objects[a / 2], a % 2);
        int moves = 0, readWrong = 0;
        HushVec4 got;
        for (int a = 0; a < slots; ++a)
        {
            for (int b = 0; b < slots; ++b)
            {
                if (a == b) continue;
                HushVector4 target = objects[b / 2];
                StoreHandle(target, b % 2, stored[a]);
                CollectDetections();
                // Decoded to no handle at all (handles lie below 2^32), not to one that
                // happens to be free.
                if ((target.NumberOf(b % 2) >> 32) == 0) ++readWrong;
                if (target.TryGet(out got) || !Raised(target, HushOperation.Read)) ++readWrong;
                StoreHandle(target, b % 2, stored[b]);
                ++moves;
            }
        }
        Check(moves == slots * (slots - 1) && readWrong == 0,
              "each of " + moves + " stored handles moved to another word of " + count + " objects decodes to no handle, reads nothing and is reported once (" + readWrong + " not)");
        int swaps = 0, swapWrong = 0;
        for (int i = 0; i < count; ++i)
        {
            for (int j = i + 1; j < count; ++j)
            {
                SwapOwners(objects[i], objects[j]);
                CollectDetections();
                bool first = objects[i].TryGet(out got);
                bool second = objects[j].TryGet(out got);
                if (first || second || detections.Count != 2) ++swapWrong;
                SwapOwners(objects[i], objects[j]);
                ++swaps;
            }
        }
        Check(swapWrong == 0, "each of " + swaps + " swaps of two owners leaves both reading nothing, each reported");
        bool whole = true;
        for (int i = 0; i < count; ++i)
        {
            whole &= objects[i].TryGet(out got) && got.X == values[i].X && got.Y == values[i].Y && got.Z == values[i].Z &&
                     got.W == values[i].W;
            objects[i].Dispose();
        }
        Check(whole, "with every handle back in its place, every object reads its own value");
    }

    // The keys lie in the HushVariable alone: no field of its SafeHandle, down to the
    // runtime's own, holds either of them, so a tool that reads a SafeHandle alone cannot
    // decode the handles in it. Its release still finds both variables.
    private static void TheSafeHandleHoldsNoKey()
    {
        FieldInfo[] keyFields =
        {
            typeof(HushVariable).GetField("firstKey", BindingFlags.NonPublic | BindingFlags.Instance),
            typeof(HushVariable).GetField("secondKey", BindingFlags.NonPublic | BindingFlags.Instance),
        };
        const BindingFlags everyField = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.DeclaredOnly;
        foreach (bool locked in new[] { true, false })
        {
            HushLibrary.CallerSerializes = !locked;
            HushVector4 v;
            Check(HushVector4.TryCreate(new HushVec4(1, 2, 3, 4), out v), "a HushVector4 whose SafeHandle is searched");
            HushLibrary.CallerSerializes = false;
            List<ulong> keys = new List<ulong>();
            foreach (FieldInfo field in keyFields) keys.Add((ulong)field.GetValue(v));
            int searched = 0, holding = 0;
            for (Type type = typeof(HushHandle); type != null; type = type.BaseType)
            {
                foreach (FieldInfo field in type.GetFields(everyField))
                {
                    object held = field.GetValue(v.Owner);
                    ulong bits = held is ulong ? (ulong)held : held is long ? unchecked((ulong)(long)held)
                               : held is IntPtr ? unchecked((ulong)((IntPtr)held).ToInt64()) : 0;
                    ++searched;
                    if (bits != 0 && keys.Contains(bits)) ++holding;
                }
            }
            Check(keys[0] != 0 && keys[1] != 0 && searched >= 8 && holding == 0,
                  (locked ? "with" : "without") + " locks: none of the " + searched + " fields of the SafeHandle holds a key (" + holding + " do)");
            long first = v.NumberOf(0), second = v.NumberOf(1);
            v.Dispose();
            CheckRefused(first, "the first variable of an object whose keys lie outside its SafeHandle, after Dispose");
            CheckRefused(second, "and its second");
        }
    }

    // Keys drawn across the wrap of the creation count: every key's upper half is nonzero
    // and no two words share one, so a handle stored in one decodes to no handle in
    // another even there.
    private static void TheKeysAcrossTheCountsWrap()
    {
        FieldInfo created = typeof(HushBinding).GetField("created", BindingFlags.NonPublic | BindingFlags.Static);
        long before = (long)created.GetValue(null);
        long counts = (1L << 31) - 1;
        HashSet<uint> uppers = new HashSet<uint>();
        bool distinct = true;
        foreach (long start in new[] { counts - 3, 2 * counts - 3 })
        {
            created.SetValue(null, start);
            for (int i = 0; i < 6; ++i)
            {
                ulong first, second;
                HushBinding.Draw(out first, out second);
                distinct &= (first >> 32) != 0 && (second >> 32) != 0;
                distinct &= uppers.Add((uint)(first >> 32)) & uppers.Add((uint)(second >> 32));
            }
            uppers.Clear();
        }
        created.SetValue(null, before);
        Check(distinct, "keys drawn across the creation count's wrap have nonzero, distinct upper halves");
    }

    // ---- A call keeps its handles --------------------------------------------------------

    // A Dispose on another thread while a call runs: the variables stay until the call
    // ends, then are released. The call is opened here as every member opens it: with
    // locks, it holds the object's lock, which the Dispose waits for; without, it holds a
    // reference on the SafeHandle, and the Dispose returns at once but releases nothing
    // until the call ends.
    private static void ACallKeepsItsHandles()
    {
        foreach (bool locked in new[] { true, false })
        {
            string how = locked ? "with locks" : "without locks";
            HushLibrary.CallerSerializes = !locked;
            HushLong gold;
            HushVector3 position;
            HushLong.TryCreate(70, out gold);
            HushVector3.TryCreate(new HushVec3(1, 2, 3), out position);
            HushLibrary.CallerSerializes = false;
            long number = gold.Handle;
            long second = position.NumberOf(1);

            HushCall call = new HushCall(gold, false);
            HushCall onTwo = new HushCall(position, false);
            Thread disposer = new Thread(() =>
            {
                gold.Dispose();
                position.Dispose();
            });
            disposer.Start();
            // A Dispose that waits is still waiting after WaitedLongEnoughMs; one that does
            // not has long returned after a generous bound.
            Check(locked ? !disposer.Join(WaitedLongEnoughMs) : disposer.Join(10000),
                  how + ": Dispose " + (locked ? "waits for" : "does not wait for") + " the call that runs");
            Check(call.Number == number && Stored(number) == EncodedWord(number, 70) &&
                  Stored(second) == EncodedWord(second, FloatWord(3)),
                  how + ": a Dispose while a call runs leaves the variables readable, every word");
            call.Close();
            onTwo.Close();
            disposer.Join();
            CheckRefused(number, how + ": once the call ends, the variable is released");
            CheckRefused(second, how + ": and both variables of a two-word object");
        }
    }

    // ---- Decoys --------------------------------------------------------------------------

    private static T DecoyOf<T>(HushVariable<T> variable) where T : struct
    {
        return (T)DecoyField<T>().GetValue(variable);
    }

    private static FieldInfo DecoyField<T>() where T : struct
    {
        return typeof(HushVariable<T>).GetField("decoy", BindingFlags.NonPublic | BindingFlags.Instance);
    }

    // A decoyed object keeps the value in plain sight; a cheater's change of it is raised
    // once as Decoy, set back, and the true value goes on: at a read, at a Set, and at an
    // Add where the type has one. An object without a decoy keeps no plain copy.
    private static void CheckDecoy<T, V>(string name, Creator<T, V> create, T truth, T fake, T next, Func<V, bool> add,
                                         T afterAdd) where T : struct where V : HushVariable<T>
    {
        V v;
        T got;
        Check(create(truth, out v, HushKind.One, true) && v.HasDecoy && DecoyOf(v).Equals(truth),
              name + ": the decoy holds the value in plain sight");
        CollectDetections();
        Check(v.TryGet(out got) && got.Equals(truth) && v.Set(truth) && detections.Count == 0, name + ": an untouched decoy raises nothing");

        DecoyField<T>().SetValue(v, fake);
        Check(v.TryGet(out got) && got.Equals(truth), name + ": a read after the decoy changed gives the truth");
        Check(Raised(v, HushOperation.Decoy) && DecoyOf(v).Equals(truth), name + ": raised once as Decoy, and the decoy set back");

        CollectDetections();
        DecoyField<T>().SetValue(v, fake);
        Check(v.Set(next) && v.TryGet(out got) && got.Equals(next) && DecoyOf(v).Equals(next) && Raised(v, HushOperation.Decoy),
              name + ": a Set after the decoy changed raises it once and stores the new value, decoy too");

        if (add != null)
        {
            CollectDetections();
            DecoyField<T>().SetValue(v, fake);
            Check(add(v) && v.TryGet(out got) && got.Equals(afterAdd) && DecoyOf(v).Equals(afterAdd) && Raised(v, HushOperation.Decoy),
                  name + ": an Add after the decoy changed adds to the truth and raises it once");
        }
        v.Dispose();
        Check(DecoyOf(v).Equals(default(T)), name + ": Dispose clears the decoy");

        V plain;
        Check(create(truth, out plain, HushKind.One, false) && !plain.HasDecoy && plain.Set(next) && DecoyOf(plain).Equals(default(T)),
              name + " without a decoy keeps no plain copy");
        plain.Dispose();
    }

    private static void TheDecoys()
    {
        CheckDecoy<int, HushInt>("HushInt", HushInt.TryCreate, 48213, 99999999, 5, v => v.Add(10), 15);
        CheckDecoy<uint, HushUInt>("HushUInt", HushUInt.TryCreate, 7u, 8u, 9u, v => v.Sub(10u), unchecked(9u - 10u));
        CheckDecoy<long, HushLong>("HushLong", HushLong.TryCreate, 1251663L, 99999999L, -4L, v => v.Add(4L), 0L);
        CheckDecoy<ulong, HushULong>("HushULong", HushULong.TryCreate, 3UL, 4UL, 5UL, v => v.Add(1UL), 6UL);
        CheckDecoy<float, HushFloat>("HushFloat", HushFloat.TryCreate, 1.5f, 9999f, 2.5f, v => v.Add(0.5f), 3.0f);
        CheckDecoy<double, HushDouble>("HushDouble", HushDouble.TryCreate, 100.0, 1e9, 0.5, v => v.Sub(0.25), 0.25);
        CheckDecoy<bool, HushBool>("HushBool", HushBool.TryCreate, true, false, false, null, false);
        CheckDecoy<HushVec3, HushVector3>("HushVector3", HushVector3.TryCreate, new HushVec3(1, 2, 3), new HushVec3(1, 2, 99),
                                          new HushVec3(-1, -2, -3), null, default(HushVec3));
        CheckDecoy<HushQuat, HushQuaternion>("HushQuaternion", HushQuaternion.TryCreate, new HushQuat(0, 0, 0, 1),
                                             new HushQuat(1, 0, 0, 0), new HushQuat(0, 1, 0, 0), null, default(HushQuat));

        // A decoy is compared by its bits: a NaN payload is no change, another payload is.
        HushFloat nan;
        HushFloat.TryCreate(FloatOfBits(0x7FC0_BEEF), out nan, HushKind.One, true);
        CollectDetections();
        float f;
        Check(nan.TryGet(out f) && detections.Count == 0, "a decoyed NaN is not raised as a change of itself");
        DecoyField<float>().SetValue(nan, FloatOfBits(0x7FC0_BEEE));
        Check(nan.TryGet(out f) && FloatBits(f) == 0x7FC0_BEEF && Raised(nan, HushOperation.Decoy), "another NaN payload is");
        nan.Dispose();

        // The decoy does not stand in for the truth: a variable that fails still fails.
        HushLong score;
        HushLong.TryCreate(10, out score, HushKind.One, true);
        HushNative.ReleaseHushData(score.Handle);
        CollectDetections();
        long value;
        Check(!score.TryGet(out value) && value == 0 && !score.Add(1) && Raised(score, HushOperation.Read, HushOperation.Add),
              "a decoyed variable released behind the object fails as any other");
        score.Dispose();
    }

    // A known limit, stated in docs/csharp.md: whether an object keeps a decoy is a plain
    // field of the object, bound to nothing the library checks. Cleared on a decoyed
    // object, the decoy can then be edited and is never raised; set on an object made
    // without one, it is raised once (the empty decoy differs from the value) and from then
    // on the value lies in plain sight in the object.
    private static void TheDecoyFlagIsNotBound()
    {
        FieldInfo flag = typeof(HushVariable<long>).GetField("decoyed", BindingFlags.NonPublic | BindingFlags.Instance);
        Check(flag != null && flag.FieldType == typeof(bool), "the decoy flag is a bool field of the object");
        long got;

        HushLong gold;
        Check(HushLong.TryCreate(100, out gold, HushKind.One, true) && gold.HasDecoy, "a decoyed HushLong is made");
        CollectDetections();
        flag.SetValue(gold, false);
        DecoyField<long>().SetValue(gold, 5000L);
        Check(gold.TryGet(out got) && got == 100 && gold.Add(1) && gold.TryGet(out got) && got == 101,
              "known limit: with its flag cleared, the object reads and adds the truth");
        Check(detections.Count == 0 && DecoyOf(gold) == 5000L,
              "known limit: the flag cleared, an edited decoy is never raised and stays as edited");
        gold.Dispose();

        HushLong score;
        Check(HushLong.TryCreate(4242, out score) && !score.HasDecoy && DecoyOf(score) == 0, "a HushLong without a decoy is made");
        CollectDetections();
        flag.SetValue(score, true);
        Check(score.TryGet(out got) && got == 4242 && Raised(score, HushOperation.Decoy),
              "known limit: the flag set on an object made without one, the next read raises one Decoy");
        CollectDetections();
        Check(score.TryGet(out got) && got == 4242 && detections.Count == 0 && DecoyOf(score) == 4242L,
              "known limit: and then nothing, with the plain value in the object");
        score.Dispose();
    }

    // The property idiom over a tampered variable, as it is: gold.Value += 10 is a read
    // and a write of its own, so the read gives 0 and is raised, and the write stores 10
    // over the evidence. Add, and a write of only what TryGet gave, leave the planted word
    // as it was; a deliberate Value = 100 stores 100, as a game that resets a value on
    // purpose expects. A planted 0 stands in for the memory changed behind the library.
    private static void ThePropertyIdiomOverATamperedVariable()
    {
        var cases = new[]
        {
            new { Idiom = "gold.Value += 10", Call = (Action<HushInt>)(g => g.Value += 10), Raised = new[] { HushOperation.Read }, Stores = (int?)10 },
            new { Idiom = "gold.Add(10)", Call = (Action<HushInt>)(g => g.Add(10)), Raised = new[] { HushOperation.Add }, Stores = (int?)null },
            new
            {
                Idiom = "if (gold.TryGet(out v)) gold.Value = v + 10", Call = (Action<HushInt>)(g => { int v; if (g.TryGet(out v)) g.Value = v + 10; }),
                Raised = new[] { HushOperation.Read }, Stores = (int?)null,
            },
            new { Idiom = "gold.Value = 100", Call = (Action<HushInt>)(g => g.Value = 100), Raised = new HushOperation[0], Stores = (int?)100 },
        };
        foreach (var c in cases)
        {
            HushInt gold;
            Check(HushInt.TryCreate(500, out gold), c.Idiom + ": made");
            long number = gold.Handle;
            HushNative.SetHushData(number, 0);
            CollectDetections();
            c.Call(gold);
            // Once for a call that reads first; a plain write reads nothing and raises nothing.
            bool raised = Raised(gold, c.Raised);
            int now;
            bool read = gold.TryGet(out now);
            if (c.Stores.HasValue)
            {
                Check(raised && read && now == c.Stores.Value && Stored(number) == EncodedWord(number, (uint)c.Stores.Value),
                      c.Idiom + " over a tampered variable stores " + c.Stores.Value + ": the planted word is gone, and later reads succeed");
            }
            else
            {
                Check(raised && !read && Stored(number) == 0,
                      c.Idiom + " over a tampered variable writes nothing: the planted word stays, and later reads still fail");
            }
            gold.Dispose();
        }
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
        HushVector3 position;
        HushInt hp;
        bool typesMade = HushVector3.TryCreate(out position);
        typesMade &= HushInt.TryCreate(out hp);
        Check(typesMade, "a HushVector3 and a HushInt for the locks");
        string[] names = { "TryCreate", "Value =", "Set", "Add", "Sub", "HushVector3.TryCreate", "HushVector3.Set", "HushInt.Add" };
        Action[] drawing =
        {
            () => { HushLong fresh; if (HushLong.TryCreate(3, out fresh)) fresh.Dispose(); },
            () => gold.Value = 4,
            () => gold.Set(5),
            () => gold.Add(1),
            () => gold.Sub(1),
            () => { HushVector3 fresh; if (HushVector3.TryCreate(out fresh)) fresh.Dispose(); },
            () => position.Set(new HushVec3(1, 2, 3)),
            () => hp.Add(1),
        };
        for (int i = 0; i < drawing.Length; ++i)
        {
            HushLibrary.DrawingLock.Enter();
            Check(StillWaitsUntil(drawing[i], () => HushLibrary.DrawingLock.Exit()),
                  names[i] + " waits while another drawing call holds the drawing lock");
        }
        Check(gold.Value == 5 && position.Value.Z == 3 && hp.Value == 1, "every write went through once the lock was free");
        position.Dispose();
        hp.Dispose();

        // A write that holds gold's own lock while it waits for the drawing lock: a read of
        // gold waits for it, a read and a Dispose of another object do not.
        HushLong other;
        Check(HushLong.TryCreate(7, out other), "a second HushLong");
        HushLibrary.DrawingLock.Enter();
        Thread writer = new Thread(() => gold.Add(1));
        writer.Start();
        Thread.Sleep(WaitedLongEnoughMs);
        Check(other.Value == 7, "another object's read goes through beside a waiting write");
        other.Dispose();
        long readWhileWritten = 0;
        Check(StillWaitsUntil(() => readWhileWritten = gold.Value, () => HushLibrary.DrawingLock.Exit()),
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
        HushLibrary.DrawingLock.Enter();
        bool finished;
        try
        {
            Thread caller = new Thread(() => unlocked.Add(2));
            caller.Start();
            finished = caller.Join(10000);
        }
        finally
        {
            HushLibrary.DrawingLock.Exit();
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

    // ---- Without the library ------------------------------------------------------------

    // Where the runtime finds no hush library: nothing throws, nothing is made.
    private static void WithoutTheLibrary()
    {
        bool absent = false;
        try
        {
            HushNative.GetHushData(1);
        }
        catch (DllNotFoundException)
        {
            absent = true;
        }
        Check(absent, "this run has no hush library where the runtime looks (HushNative throws DllNotFoundException)");
        Check(!HushLibrary.IsAvailable, "IsAvailable is false");
        try
        {
            NothingIsMade("without the library");
            HushLibrary.ReleaseFinalized();
            HushLibrary.ReleaseAll();
            Check(true, "ReleaseFinalized and ReleaseAll do not throw");
        }
        catch (Exception e)
        {
            Check(false, "without the library the binding threw " + e.GetType().Name);
        }
        Check(!HushLibrary.IsAvailable, "IsAvailable stays false");
    }

    // What a runtime throws at the first call into a library it cannot load: none where
    // it looks (Mono, and any runtime without the file), a 32-bit or foreign build (.NET
    // and Unity on Windows raise BadImageFormatException, which Mono never does), a
    // library without hush's functions. Each is thrown in place of that call, with the
    // real library on the loader's path: IsAvailable is false, every TryCreate gives false
    // and null, nothing throws; with the call back, the library is found.
    private static void ALibraryThatDoesNotLoadMakesNothing()
    {
        Action probe = HushLibrary.Probe;
        Exception[] failures =
        {
            new DllNotFoundException("no hush"), new BadImageFormatException("a 32-bit hush.dll"),
            new EntryPointNotFoundException("no ReleaseHushData"),
        };
        foreach (Exception failure in failures)
        {
            string name = failure.GetType().Name;
            HushLibrary.Probe = () => { throw failure; };
            try
            {
                Check(!HushLibrary.IsAvailable, name + " at the first call: IsAvailable is false");
                NothingIsMade(name + " at the first call");
            }
            catch (Exception e)
            {
                Check(false, name + " at the first call: the binding threw " + e.GetType().Name);
            }
        }
        HushLibrary.Probe = probe;
    }

    // Every type's TryCreate gives false and null.
    private static void NothingIsMade(string why)
    {
        HushInt i;
        HushUInt u;
        HushLong l;
        HushULong ul;
        HushBool b;
        HushFloat f;
        HushDouble d;
        HushVector2 v2;
        HushVector3 v3;
        HushVector4 v4;
        HushQuaternion q;
        Check(!HushInt.TryCreate(1, out i) && i == null && !HushUInt.TryCreate(out u) && u == null &&
              !HushLong.TryCreate(1, out l) && l == null && !HushLong.TryCreate(out l, HushKind.Two, true) && l == null &&
              !HushULong.TryCreate(out ul) && ul == null && !HushBool.TryCreate(true, out b) && b == null &&
              !HushFloat.TryCreate(1, out f) && f == null && !HushDouble.TryCreate(out d) && d == null &&
              !HushVector2.TryCreate(out v2) && v2 == null && !HushVector3.TryCreate(out v3) && v3 == null &&
              !HushVector4.TryCreate(out v4) && v4 == null && !HushQuaternion.TryCreate(out q) && q == null,
              why + ": TryCreate of every type gives false and null");
    }

    private static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "--no-library")
        {
            WithoutTheLibrary();
        }
        else
        {
            ALibraryThatDoesNotLoadMakesNothing();
            Check(HushLibrary.IsAvailable, "IsAvailable is true with the library on the loader path");
            TheNativeDeclarations();
            TheKnownAnswers(args.Length == 1 ? args[0] : KnownAnswersBesideTheSource());
            TheIntegerType();
            TheDoubleType();
            TheFloatType();
            TheFinalizer();
            ReleaseAllRetiresEveryObject();
            FailuresAreToldApartAndRaised();
            TheIntegerFamily();
            TheFloatingFamily();
            TheFlag();
            TheVectorFamily();
            TheFinalizerOfTwoWords();
            ASwapInsideOneObjectIsReported();
            ASwapBetweenTwoObjectsIsReported();
            EveryMovedHandleNamesNoVariable();
            AToolThatReadsTheKeysRebindsAHandle();
            TheKeysAcrossTheCountsWrap();
            TheSafeHandleHoldsNoKey();
            ACallKeepsItsHandles();
            TheDecoys();
            TheDecoyFlagIsNotBound();
            ThePropertyIdiomOverATamperedVariable();
            TheLocks();
            ThreadsWithoutLocksOfTheirOwn();
            HushLibrary.ReleaseAll();
        }
        return Summary();
    }
}
