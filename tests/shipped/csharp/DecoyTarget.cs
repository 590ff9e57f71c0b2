// The game for scanmem_decoy.py: a decoyed score and an undecoyed one, each raised to its
// value by adds (no literal of either value is in the program: 1,000 adds of 48,213 and
// of 1,251,663), held through Hush.cs and the shipped library under Mono. Prints "ready",
// then for each line on its input reads both scores and prints
// "read OK VALUE OK VALUE DETECTIONS OPERATIONS".
using System;
using Hush;

internal static class DecoyTarget
{
    private static int Main()
    {
        int detections = 0;
        string operations = "";
        HushLibrary.Detected += d =>
        {
            ++detections;
            operations += d.Operation;
        };
        HushLong score, secret;
        if (!HushLong.TryCreate(0, out score, HushKind.One, true) || !HushLong.TryCreate(0, out secret))
        {
            Console.WriteLine("no variables");
            return 1;
        }
        for (int i = 0; i < 1000; ++i)
        {
            score.Add(48213);
            secret.Add(1251663);
        }
        // Neither value is printed before the driver's scans: a printed number leaves copies.
        Console.WriteLine("ready");
        while (Console.ReadLine() != null)
        {
            long a, b;
            bool okA = score.TryGet(out a);
            bool okB = secret.TryGet(out b);
            Console.WriteLine("read " + okA + " " + a + " " + okB + " " + b + " " + detections + " " +
                              (operations.Length == 0 ? "-" : operations));
        }
        score.Dispose();
        secret.Dispose();
        return 0;
    }
}
