// WalkProgress: whether a walker still gets somewhere. A walk that for a while has come no nearer
// its point, nor gone on its way no farther from it (a walk with no point, a strafe: gone nowhere),
// is held for good by what it walks against (a face, a ledge too high, a body, a door's leaf), or
// carried off by it, and cannot get there: the skill says so and he stops, instead of walking on
// the spot. A walker only slowed (a patrol crossing his way, a face he slides along nearly
// head-on, a corner he slides round) comes nearer or goes on within the while, and walks on.
#pragma once

#include "vector.h"

#include <cstdint>

class WalkProgress
{
public:
    /// How long a walk may come no nearer its point and go nowhere before it cannot, and by how much
    /// nearer it must come, or how far it must go, to be getting there: a crossing patrol holds a
    /// walker up for well under a second; a tenth of this distance is a frame's step at a walk.
    static constexpr float kSeconds = 2.0f;
    static constexpr float kNearer = 10.0f;

    /// What stopped him last while he came no nearer.
    enum Stop : int32_t
    {
        kNothing = 0,
        kWorld = 1, ///< a face or a ledge of the level
        kBody = 2,  ///< another's body (a walker, a crate, a door's leaf)
    };

    /// A new walk or a new point: watched afresh from the next frame.
    void Restart() { mWatching = false; }
    /// The frame's watch of a walk to a point at the distance, where he stands, the frame's seconds,
    /// what stopped his last step (kNothing when nothing did): whether he has now, for the while,
    /// come no nearer and gone no way that kept him as near (within kNearer of the nearest he came).
    bool Toward(float distance, const Vector& at, float seconds, Stop stop);
    /// The same for a walk with no point, where he stands.
    bool Going(const Vector& at, float seconds, Stop stop);
    /// What stopped him last in the while he came no nearer (kWorld when nothing was seen: his
    /// steps were cut short without a body in the way).
    Stop StoppedBy() const { return mStop == kNothing ? kWorld : mStop; }

private:
    bool Watch(bool progressed, float seconds, Stop stop);

    bool mWatching = false;
    float mBest = 0.0f;
    Vector mFrom = {0.0f, 0.0f, 0.0f};
    float mSince = 0.0f;
    Stop mStop = kNothing;
};
