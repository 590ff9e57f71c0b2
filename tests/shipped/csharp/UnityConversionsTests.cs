// Hush.cs compiled as Unity compiles it (UNITY_5_3_OR_NEWER defined), against Unity's
// four value types (UnityEngine.cs): the vector and rotation objects take and give them
// through the conversions, every component in its place, through the shipped library.
// Compiled with HushTests.cs for its count (this Main is the entry point); prints
// "N passed, M failed" and exits with 1 when anything failed.
using System;
using Hush;
using static HushTests;
using UnityEngine;

internal static class UnityConversionsTests
{
    private static int Main()
    {
        HushVector2 aim;
        Check(HushVector2.TryCreate(new Vector2(1, 2), out aim), "a HushVector2 made from a Vector2");
        Vector2 a = aim.Value;
        Check(a.x == 1 && a.y == 2, "it gives the Vector2 back");
        aim.Dispose();

        HushVector3 position;
        Check(HushVector3.TryCreate(new Vector3(1, 2, 3), out position), "a HushVector3 made from a Vector3");
        position.Value = new Vector3(4, 5, 6);
        Vector3 p = position.Value;
        Check(p.x == 4 && p.y == 5 && p.z == 6, "a Vector3 set and read back");
        position.Dispose();

        HushVector4 tint;
        Check(HushVector4.TryCreate(new Vector4(1, 2, 3, 4), out tint), "a HushVector4 made from a Vector4");
        Vector4 t = tint.Value;
        Check(t.x == 1 && t.y == 2 && t.z == 3 && t.w == 4, "it gives the Vector4 back");
        tint.Dispose();

        HushQuaternion rotation;
        Check(HushQuaternion.TryCreate(new Quaternion(0.5f, -0.5f, 0.25f, 0.75f), out rotation), "a HushQuaternion made from a Quaternion");
        Check(rotation.Set(new Quaternion(1, 2, 3, 4)), "Set takes a Quaternion");
        Quaternion q = rotation.Value;
        Check(q.x == 1 && q.y == 2 && q.z == 3 && q.w == 4, "it gives the Quaternion back, w last");
        rotation.Dispose();

        return Summary();
    }
}
