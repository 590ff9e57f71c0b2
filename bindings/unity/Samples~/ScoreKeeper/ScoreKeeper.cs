using UnityEngine;

namespace Hush.Samples
{
    // A score and a purse kept by hush. Put it on an object of the first scene; other
    // scripts call AddPoints, Score, Gold and Spend.
    //
    // The score lives in a HushInt: a memory scanner searching for the number finds
    // nothing, and a value written behind hush's back reads as a failure, never as the
    // cheater's number. The gold lives in a HushLong with a decoy: a plain copy that a
    // scanner does find, and whose change is reported (and undone) at the next read.
    public sealed class ScoreKeeper : MonoBehaviour
    {
        public int startingGold = 100;

        HushInt score;
        HushLong gold;

        void Awake()
        {
            HushLibrary.Detected += OnDetected;
            // false when the native library was not imported for this platform, or it made
            // no variable: the game runs on without the protected values.
            if (!HushInt.TryCreate(0, out score) ||
                !HushLong.TryCreate(startingGold, out gold, HushKind.One, decoy: true))
            {
                Debug.LogWarning("hush is not available here: the score is not kept");
            }
        }

        public int Score
        {
            get { return score != null ? score.Value : 0; }
        }

        public long Gold
        {
            get { return gold != null ? gold.Value : 0; }
        }

        public bool AddPoints(int points)
        {
            return score != null && score.Add(points);
        }

        // Takes the price from the purse if it holds that much. A tampered purse (the read
        // fails) pays for nothing.
        public bool Spend(long price)
        {
            long now;
            if (gold == null || !gold.TryGet(out now) || now < price) return false;
            return gold.Sub(price);
        }

        // Raised on the thread of the call that found it (here the main thread), after the
        // call: the place to tell the game's own cheat report.
        static void OnDetected(HushDetection detection)
        {
            Debug.LogWarning("hush: " + detection.Operation + " found handle " + detection.Handle +
                             " tampered with");
        }

        // The native library stays loaded in the editor from one play to the next, so
        // the variables are released when the game stops, not left to the next play.
        void OnApplicationQuit()
        {
            Release();
        }

        void OnDestroy()
        {
            Release();
        }

        void Release()
        {
            HushLibrary.Detected -= OnDetected;
            if (score != null) score.Dispose();
            if (gold != null) gold.Dispose();
        }
    }
}
