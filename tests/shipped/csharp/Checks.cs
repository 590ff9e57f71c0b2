// The count of the C# test programs: each check passes or prints what failed, and the
// program ends with "N passed, M failed" and its exit status.
using System;

internal static class Checks
{
    private static int passed;
    private static int failed;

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
}
