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
    // Nearer his point; or on his way somewhere no farther from it (a slide along a face nearly
    // head-on, round a corner): never carried away from it (pushed along by a patrol, slid off
    // along a wall).
    const bool nearer = distance <= mBest - kNearer;
    const bool onHisWay = !nearer && distance <= mBest + kNearer &&
                          std::hypot(at.x - mFrom.x, at.z - mFrom.z) >= kNearer;
    if (nearer)
        mBest = distance;
    if (nearer || onHisWay)
        mFrom = at;
    return Watch(nearer || onHisWay, seconds, stop);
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
