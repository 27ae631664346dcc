// The mark kinds: their registrations, extra data and the respawn bookkeeping.
#include "tsscenaricmarks.h"

#include "hbchunkstream.h"
#include "hbclock.h"
#include "hbresource.h"
#include "scriptworldmanager.h"

#include <algorithm>
#include <cmath>

// Registers the mark classes and reads the data some kinds add to the base mark's. Each ReadData
// runs the base reader first, then takes its own fields in stream order, and gives 0 at the first
// failed read. Respawn marks also keep play state: the values read are copied aside, play changes
// the live ones, and ResetPlayState copies them back.
HB_DEFINE_CLASS_DESC(AttackMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(DefenseMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(RetreatMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(HomeBaseMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(AlarmMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(AmbushMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(DofMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(ActorMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(GenericDofMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(SoundMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(SearchMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(ActionMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(RespawnMark, YoScenaricMark);
HB_DEFINE_CLASS_DESC(PatrolMark, YoScenaricMark);

HB_REGISTER_RESOURCE_TYPE(AttackMark, "ATTACKMARK");
HB_REGISTER_RESOURCE_TYPE(DefenseMark, "DEFENSEMARK");
HB_REGISTER_RESOURCE_TYPE(RetreatMark, "RETREATMARK");
HB_REGISTER_RESOURCE_TYPE(HomeBaseMark, "HOMEBASEMARK");
HB_REGISTER_RESOURCE_TYPE(AlarmMark, "ALARMMARK");
HB_REGISTER_RESOURCE_TYPE(AmbushMark, "AMBUSHMARK");
HB_REGISTER_RESOURCE_TYPE(ActorMark, "ACTORMARK");
HB_REGISTER_RESOURCE_TYPE(GenericDofMark, "DOFMK");
HB_REGISTER_RESOURCE_TYPE(SoundMark, "SDMK");
HB_REGISTER_RESOURCE_TYPE(SearchMark, "SEARCHMARK");
HB_REGISTER_RESOURCE_TYPE(ActionMark, "ACTIONMARK");
HB_REGISTER_RESOURCE_TYPE(RespawnMark, "RESPAWNMARK");
HB_REGISTER_RESOURCE_TYPE(PatrolMark, "PATROLMARK");

namespace
{
int64_t Now()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

int64_t EntryStart()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->GetEntryStart() : 0;
}

int32_t ReadTicks(HbMChunkStream* stream, int64_t* ticks)
{
    float seconds = 0.0f;
    return stream->ReadReal(seconds) && TsSecondsToTicks(seconds, ticks);
}
} // namespace

// Works in double, and checks the range before the cast because converting a value that does not
// fit is undefined. At 10 MHz, 2.5 seconds give 25,000,000 ticks. On 0 the target is left
// untouched; negative times are accepted.
int32_t TsSecondsToTicks(float seconds, int64_t* ticks)
{
    const double value = double(seconds) * double(HbPerformanceFrequency());
    // Beyond 2^62 ticks (about 14,000 years at 10 MHz) a time is not a time.
    if (!std::isfinite(value) || std::fabs(value) >= 4.6e18)
        return 0;
    *ticks = int64_t(value);
    return 1;
}

int32_t AmbushMark::ReadData(HbMChunkStream* stream)
{
    int32_t unused = 0;
    return YoScenaricMark::ReadData(stream) && stream->ReadInt32(unused) && stream->ReadInt32(mAmbushMode);
}

int32_t PatrolMark::ReadData(HbMChunkStream* stream)
{
    int32_t unused = 0;
    return YoScenaricMark::ReadData(stream) && stream->ReadInt32(unused) && ReadTicks(stream, &mPatrolTime);
}

int32_t RespawnMark::ReadData(HbMChunkStream* stream)
{
    int32_t flag = 0;
    if (!YoScenaricMark::ReadData(stream) || !stream->ReadInt32(flag))
        return 0;
    // With a nonzero flag no more is read for this mark, and its fields keep the values they had.
    if (flag != 0)
        return 1;
    if (!stream->ReadInt32(mUnlimited) || !ReadTicks(stream, &mDelay) || !stream->ReadInt32(mRemainingUses))
        return 0;
    // Kept apart because Use and RestoreState change the live fields.
    mReadUnlimited = mUnlimited;
    mReadDelay = mDelay;
    mReadUses = mRemainingUses;
    return 1;
}

void RespawnMark::ResetPlayState()
{
    YoScenaricMark::ResetPlayState();
    mUnlimited = mReadUnlimited;
    mDelay = mReadDelay;
    mRemainingUses = mReadUses;
    mLastUse = EntryStart();
}

int32_t RespawnMark::IsUsable(int32_t ignoreLimit) const
{
    if (!mUnlimited && !ignoreLimit && mRemainingUses <= 0)
        return 0;
    // Unsigned sum: a huge delay from a file must not overflow into a usable time.
    const int64_t due = int64_t(uint64_t(mLastUse) + uint64_t(mDelay));
    // With a positive delay, a sum below the last use has wrapped round, so the mark counts as not
    // yet due. Normally a last use at 1000 and a delay of 500 make it usable from 1500.
    if (mDelay > 0 && due < mLastUse)
        return 0;
    return Now() >= due ? 1 : 0;
}

// Does not ask IsUsable itself. The time is stamped even when no use is counted, so the delay
// restarts for unlimited marks too.
void RespawnMark::Use(int32_t ignoreLimit)
{
    if (!mUnlimited && !ignoreLimit)
        --mRemainingUses;
    mLastUse = Now();
}

// Leaves the last use alone, which RestoreTimeSinceUse sets, and the values read, so
// ResetPlayState still goes back to the file's.
void RespawnMark::RestoreState(int64_t delay, int32_t remainingUses, int32_t unlimited, int32_t held)
{
    mDelay = delay;
    mRemainingUses = remainingUses;
    mUnlimited = unlimited;
    mHeld = held;
}

int64_t RespawnMark::GetTimeSinceUse() const
{
    const int64_t now = Now();
    return now > mLastUse ? now - mLastUse : 0;
}

void RespawnMark::RestoreTimeSinceUse(int64_t since)
{
    // Clamping keeps the last use from landing after the entry's start. With a start at 1000, 300
    // ticks since use and a delay of 500, the last use becomes 700 and the mark is due at 1200.
    mLastUse = EntryStart() - std::max<int64_t>(since, 0);
}

template <int32_t Count> int32_t TsStringMark<Count>::ReadData(HbMChunkStream* stream)
{
    if (!YoScenaricMark::ReadData(stream))
        return 0;
    for (std::string& text : mStrings)
        if (!HbReadCString(stream, text))
            return 0;
    return 1;
}

// The template's body is only in this file, so each string count the mark classes use is
// instantiated here; a new count needs its own line.
template class TsStringMark<1>;
template class TsStringMark<3>;
template class TsStringMark<4>;
