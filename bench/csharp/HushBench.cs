// The C# binding under Mono against the raw P/Invoke of the same C function, in the same
// run, on the same variables, in the same visiting order: what the binding's guarantees
// (the handle reference each call holds, the locks, the retirement test, the encoding)
// cost on top of the call they make.
//
// 1,000 objects; the order is a long run of independent shuffles of them (a fixed seed),
// never one shuffle repeated, so that neither side gets an order the branch predictor
// can learn. Each round times one shuffle through the binding and the same shuffle
// through the raw call, the two in alternating order, and a figure's ratio divides the
// two sums: a drift of the machine's speed moves both sides alike.
//
//   hush_csharp_bench.exe [ROUNDS]   prints the section of bench/results.md (markdown)
//   hush_csharp_bench.exe --smoke    a few rounds of every figure; nothing is judged
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Reflection;
using Hush;

internal static class HushBench
{
    private const int Objects = 1000;
    private const int Shuffles = 64;
    private const int Seed = 20261224;

    private static long sink;
    // Calls that failed: any is an error of the harness or of the library.
    private static long failures;

    // One figure: the binding's call and the raw call it makes, each over one visiting
    // pass of the objects.
    private abstract class Figure
    {
        internal readonly string Name;
        internal readonly string Raw;
        internal long WrapperTicks;
        internal long RawTicks;
        internal readonly List<double> Ratios = new List<double>();

        protected Figure(string name, string raw)
        {
            Name = name;
            Raw = raw;
        }

        internal abstract void Wrapper(int[] order, int start);
        internal abstract void Direct(int[] order, int start);
        internal virtual void Dispose()
        {
        }
    }

    private sealed class LongFigure : Figure
    {
        private readonly HushLong[] objects = new HushLong[Objects];
        private readonly long[] handles = new long[Objects];
        private readonly long[] words = new long[Objects];
        private readonly char call;
        private readonly bool readFirst;
        private readonly bool rawAdd;

        // call: 'g' TryGet, 's' Set, 'a' Add. The raw side makes the calls the binding's
        // makes: GetHushData, SetHushData, and both (readFirst) for an Add, which verifies
        // before it writes, and for a decoyed Set, which compares before it writes.
        // rawAdd pairs an Add with AddHushData instead, the one C call a game would make
        // without the binding.
        internal LongFigure(string name, string raw, char call, bool unlocked, bool decoy, bool rawAdd = false)
            : base(name, raw)
        {
            this.call = call;
            this.rawAdd = rawAdd;
            readFirst = (call == 'a' && !rawAdd) || (call == 's' && decoy);
            HushLibrary.CallerSerializes = unlocked;
            for (int i = 0; i < Objects; ++i)
            {
                if (!HushLong.TryCreate(i, out objects[i], HushKind.One, decoy)) throw new InvalidOperationException("no variable");
                handles[i] = objects[i].Handle;
                words[i] = unchecked((long)(HushLibrary.KeyFor(handles[i]) + (ulong)i));
            }
            HushLibrary.CallerSerializes = false;
        }

        internal override void Wrapper(int[] order, int start)
        {
            long sum = 0;
            long value;
            for (int k = start; k < start + Objects; ++k)
            {
                int i = order[k];
                switch (call)
                {
                    case 'g':
                        if (!objects[i].TryGet(out value)) ++failures;
                        sum += value;
                        break;
                    case 's':
                        if (!objects[i].Set(i)) ++failures;
                        break;
                    default:
                        if (!objects[i].Add(0)) ++failures;
                        break;
                }
            }
            sink += sum;
        }

        internal override void Direct(int[] order, int start)
        {
            long sum = 0;
            for (int k = start; k < start + Objects; ++k)
            {
                int i = order[k];
                if (rawAdd)
                {
                    if (!HushNative.AddHushData(handles[i], 0)) ++failures;
                    continue;
                }
                if (call == 'g' || readFirst)
                {
                    long word = HushNative.GetHushData(handles[i]);
                    if (word == 0) ++failures;
                    sum += word;
                }
                if (call != 'g' && !HushNative.SetHushData(handles[i], words[i])) ++failures;
            }
            sink += sum;
        }

        internal override void Dispose()
        {
            foreach (HushLong o in objects) o.Dispose();
        }
    }

    private sealed class Vector3Figure : Figure
    {
        private readonly HushVector3[] objects = new HushVector3[Objects];
        private readonly long[] first = new long[Objects];
        private readonly long[] second = new long[Objects];
        // The words the binding stores for the value it writes, so that both sides leave
        // the same variables.
        private readonly long[] firstWords = new long[Objects];
        private readonly long[] secondWords = new long[Objects];
        private readonly bool read;

        internal Vector3Figure(string name, string raw, bool read) : base(name, raw)
        {
            this.read = read;
            for (int i = 0; i < Objects; ++i)
            {
                if (!HushVector3.TryCreate(new HushVec3(i, i, i), out objects[i])) throw new InvalidOperationException("no variable");
                first[i] = objects[i].NumberOf(0);
                second[i] = objects[i].NumberOf(1);
                firstWords[i] = HushNative.GetHushData(first[i]);
                secondWords[i] = HushNative.GetHushData(second[i]);
            }
        }

        internal override void Wrapper(int[] order, int start)
        {
            long sum = 0;
            HushVec3 value;
            for (int k = start; k < start + Objects; ++k)
            {
                int i = order[k];
                if (read)
                {
                    if (!objects[i].TryGet(out value)) ++failures;
                    sum += (long)value.Z;
                }
                else if (!objects[i].Set(new HushVec3(i, i, i)))
                {
                    ++failures;
                }
            }
            sink += sum;
        }

        internal override void Direct(int[] order, int start)
        {
            long sum = 0;
            for (int k = start; k < start + Objects; ++k)
            {
                int i = order[k];
                if (read)
                {
                    long x = HushNative.GetHushData(first[i]);
                    long z = HushNative.GetHushData(second[i]);
                    if (x == 0 || z == 0) ++failures;
                    sum += x + z;
                }
                else if (!HushNative.SetHushData(first[i], firstWords[i]) || !HushNative.SetHushData(second[i], secondWords[i]))
                {
                    ++failures;
                }
            }
            sink += sum;
        }

        internal override void Dispose()
        {
            foreach (HushVector3 o in objects) o.Dispose();
        }
    }

    private const string Section =
        "\n## The C# binding under Mono\n\n" +
        "Measured by `bench/csharp/HushBench.cs` (Mono, `mcs -optimize+`, against the `bench` tree's libhush.so, " +
        "pinned to one core by `bench/run`). ns per call with 1,000 objects alive, each figure with its own objects " +
        "alone; the visiting order is a long run of independent shuffles. Each round times one shuffle through the " +
        "binding and the same shuffle through the raw P/Invoke of the calls the binding makes, on the same variables, " +
        "the two in alternating order; the ratio divides the two sums. An add is paired with `GetHushData` + " +
        "`SetHushData`, not with `AddHushData`, because it verifies before it writes (`AddHushData` counts a failed " +
        "read as 0 and writes over it; its row against `AddHushData` shows what that costs); a decoyed `Set` reads first, to compare its decoy. \"Unlocked\" objects " +
        "were made while `HushLibrary.CallerSerializes` was true.\n\n";

    private static string MonoVersion()
    {
        Type mono = Type.GetType("Mono.Runtime");
        MethodInfo name = mono == null ? null : mono.GetMethod("GetDisplayName", BindingFlags.NonPublic | BindingFlags.Static);
        return name == null ? "(unknown)" : (string)name.Invoke(null, null);
    }

    private static int[] VisitingOrder(int shuffles)
    {
        Random random = new Random(Seed);
        int[] order = new int[shuffles * Objects];
        for (int s = 0; s < shuffles; ++s)
        {
            for (int i = 0; i < Objects; ++i) order[s * Objects + i] = i;
            for (int i = Objects - 1; i > 0; --i)
            {
                int j = random.Next(i + 1);
                int start = s * Objects;
                int t = order[start + i];
                order[start + i] = order[start + j];
                order[start + j] = t;
            }
        }
        return order;
    }

    private static void Round(Figure figure, int[] order, int shuffle, bool wrapperFirst)
    {
        int start = shuffle * Objects;
        long wrapper, raw;
        if (wrapperFirst)
        {
            long t0 = Stopwatch.GetTimestamp();
            figure.Wrapper(order, start);
            long t1 = Stopwatch.GetTimestamp();
            figure.Direct(order, start);
            long t2 = Stopwatch.GetTimestamp();
            wrapper = t1 - t0;
            raw = t2 - t1;
        }
        else
        {
            long t0 = Stopwatch.GetTimestamp();
            figure.Direct(order, start);
            long t1 = Stopwatch.GetTimestamp();
            figure.Wrapper(order, start);
            long t2 = Stopwatch.GetTimestamp();
            raw = t1 - t0;
            wrapper = t2 - t1;
        }
        figure.WrapperTicks += wrapper;
        figure.RawTicks += raw;
        figure.Ratios.Add((double)wrapper / raw);
    }

    private static double Ns(long ticks, long calls)
    {
        return ticks * 1e9 / Stopwatch.Frequency / calls;
    }

    private static double Median(List<double> values)
    {
        List<double> sorted = new List<double>(values);
        sorted.Sort();
        int n = sorted.Count;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    private static int Main(string[] args)
    {
        bool smoke = args.Length == 1 && args[0] == "--smoke";
        int rounds = smoke ? 4 : (args.Length == 1 ? int.Parse(args[0], CultureInfo.InvariantCulture) : 2000);
        if (!HushLibrary.IsAvailable)
        {
            Console.Error.WriteLine("hush_csharp_bench: no hush library where the runtime looks (LD_LIBRARY_PATH)");
            return 1;
        }
        int[] order = VisitingOrder(Shuffles);
        // Each figure with its own objects alone alive: 1,000 of them (2,000 variables for
        // a HushVector3).
        Func<Figure>[] figures =
        {
            () => new LongFigure("`HushLong.TryGet`", "`GetHushData`", 'g', false, false),
            () => new LongFigure("`HushLong.Set`", "`SetHushData`", 's', false, false),
            () => new LongFigure("`HushLong.Add`", "`GetHushData` + `SetHushData`", 'a', false, false),
            () => new LongFigure("`HushLong.Add`", "`AddHushData`", 'a', false, false, true),
            () => new LongFigure("`HushLong.TryGet`, unlocked", "`GetHushData`", 'g', true, false),
            () => new LongFigure("`HushLong.Add`, unlocked", "`GetHushData` + `SetHushData`", 'a', true, false),
            () => new LongFigure("`HushLong.TryGet`, decoyed", "`GetHushData`", 'g', false, true),
            () => new LongFigure("`HushLong.Set`, decoyed", "`GetHushData` + `SetHushData`", 's', false, true),
            () => new Vector3Figure("`HushVector3.TryGet`", "2 × `GetHushData`", true),
            () => new Vector3Figure("`HushVector3.Set`", "2 × `SetHushData`", false),
        };
        long calls = (long)rounds * Objects;
        if (!smoke)
        {
            Console.Write(Section);
            Console.WriteLine("Runtime: Mono " + MonoVersion() + "; measured " +
                              DateTime.UtcNow.ToString("yyyy-MM-dd HH:mm", CultureInfo.InvariantCulture) + " UTC.");
            Console.WriteLine();
        }
        Console.WriteLine("| Call | ns | Raw call | ns | Ratio of the sums | Median ratio of a round |");
        Console.WriteLine("|---|---|---|---|---|---|");
        foreach (Func<Figure> make in figures)
        {
            Figure figure = make();
            // Warm-up: every call compiled and every variable touched before the timing.
            for (int s = 0; s < Shuffles; ++s) Round(figure, order, s, s % 2 == 0);
            figure.WrapperTicks = 0;
            figure.RawTicks = 0;
            figure.Ratios.Clear();
            for (int r = 0; r < rounds; ++r) Round(figure, order, r % Shuffles, r % 2 == 0);
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "| {0} | {1:F1} | {2} | {3:F1} | {4:F2}× | {5:F2}× |",
                figure.Name, Ns(figure.WrapperTicks, calls), figure.Raw, Ns(figure.RawTicks, calls),
                (double)figure.WrapperTicks / figure.RawTicks, Median(figure.Ratios)));
            figure.Dispose();
        }
        GC.KeepAlive(sink);
        if (failures != 0)
        {
            Console.Error.WriteLine("hush_csharp_bench: " + failures + " calls failed");
            return 1;
        }
        return 0;
    }
}
