// A stand-in for the UnityEngine assembly, for compiling the Unity package without Unity:
// exactly the types and members the package's sources use, each declared as Unity
// declares it (its name, its namespace, its public fields in their order and their types,
// its constructors). A use of anything else fails the compile here, as a use of a member
// Unity lacks fails it in Unity; a new use is added here with Unity's own signature.
namespace UnityEngine
{
    public struct Vector2
    {
        public float x;
        public float y;
        public Vector2(float x, float y) { this.x = x; this.y = y; }
    }

    public struct Vector3
    {
        public float x;
        public float y;
        public float z;
        public Vector3(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
    }

    public struct Vector4
    {
        public float x;
        public float y;
        public float z;
        public float w;
        public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
    }

    public struct Quaternion
    {
        public float x;
        public float y;
        public float z;
        public float w;
        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
    }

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
