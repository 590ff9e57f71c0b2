// With tests/shipped/csharp/UnityEngine.cs (the four value types the binding converts
// to), the stand-in UnityEngine assembly that unity_compile.cmake compiles the Unity
// package against: exactly the types and members the package's sources use, each
// declared as Unity declares it (name, namespace, base class, members' signatures). A use
// of anything else fails that compile, as a use of a member Unity lacks fails it in
// Unity; a new use is added here with Unity's own signature.
namespace UnityEngine
{
    public class Object
    {
    }

    public class Component : Object
    {
    }

    public class Behaviour : Component
    {
    }

    public class MonoBehaviour : Behaviour
    {
    }

    public class Debug
    {
        public static void LogWarning(object message)
        {
        }
    }
}
