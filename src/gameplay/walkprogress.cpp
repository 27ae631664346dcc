// WalkProgress (walkprogress.h).
#include "walkprogress.h"

#include <cmath>

bool WalkProgress::Watch(bool progressed, float seconds, Stop stop)
{
    if (progressed)
    {
        mSince = 0.0f;
        mStop = kNothing;
        return false;
    }
    if (stop != kNothing)
        mStop = stop;
    mSince += seconds;
    return mSince > kSeconds;
}

bool WalkProgress::Toward(float distance, const Vector& at, float seconds, Stop stop)
{
    if (!mWatching)
    {
        mBest = distance;
        return Going(at, seconds, stop);
    }
    const bool nearer = distance <= mBest - kNearer;
    if (nearer)
    {
        mBest = distance;
        mFrom = at;
    }
    return nearer ? Watch(true, seconds, stop) : Going(at, seconds, stop);
}

bool WalkProgress::Going(const Vector& at, float seconds, Stop stop)
{
    if (!mWatching)
    {
        mWatching = true;
        mFrom = at;
        mSince = 0.0f;
        mStop = kNothing;
        return false;
    }
    const bool gone = std::hypot(at.x - mFrom.x, at.z - mFrom.z) >= kNearer;
    if (gone)
        mFrom = at;
    return Watch(gone, seconds, stop);
}
