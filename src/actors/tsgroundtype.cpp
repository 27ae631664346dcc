// Ground types, their map by ground id and the console commands of grounds.scr.
#include "tsgroundtype.h"

#include "fmod3.h"
#include "fxcontext.h"
#include "hbclock.h"
#include "hbcommand.h"
#include "hbrandom.h"
#include "hbresource.h"
#include "kfxmanager.h"
#include "scripteventid.h"
#include "tsactor.h"
#include "tsfmod.h"
#include "tsfmodsound.h"
#include "tsheroactor.h"
#include "tsnoise.h"
#include "tstrigger.h"
#include "w3dnode.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace
{

constexpr double kStepNoiseSeconds = 0.1;

// Owns the types under keys 0 to 255. A pointer from TsFindGroundType ends with a redefinition of
// its id or with TsGroundTypesFree.
std::map<int32_t, std::unique_ptr<TsGroundType>> gGroundTypes;
// The type between GroundCreateTypeBegin and GroundCreateTypeEnd, not owned. While it is null, the
// add and set commands do nothing.
TsGroundType* gCurrent = nullptr;

void PlayEffectAt(int32_t effect, const Vector* position, const Vector& direction)
{
    // A negative number means no effect, which is also the default of the effect fields.
    if (effect < 0 || !position)
        return;
    FxContext context;
    context.position[0] = position->x;
    context.position[1] = position->y;
    context.position[2] = position->z;
    context.direction[0] = direction.x;
    context.direction[1] = direction.y;
    context.direction[2] = direction.z;
    KfxManager::PlayOneShot(effect, &context);
}

bool IsHero(TsActor* actor)
{
    return actor && HbClassDesc::IsKindOf(actor, &TsHeroActor::sClassDesc);
}

// ---- Console commands: each answers done; the wrong argument count does nothing -------------

using GroundCommandFn = void (*)(const HbCommandArgs& args);

// Ties a console name to a plain function and checks the argument count for it, so the functions
// can read their tokens without a check of their own.
class GroundCommand : public HbCommand
{
public:
    // The count includes token 0: a command with one argument has count 2 and reads GetToken(1). A
    // negative count accepts any number of tokens.
    GroundCommand(const char* name, const char* help, int32_t count, GroundCommandFn fn)
        : HbCommand(name, help), mCount(count), mFn(fn)
    {
    }
    int Execute(const HbCommandArgs& args, int32_t) override
    {
        if (mCount < 0 || args.GetCount() == mCount)
            mFn(args);
        return 1;
    }

private:
    int32_t mCount;
    GroundCommandFn mFn;
};

// The list is a template argument, so one body serves six commands and each instance still fits
// the plain function pointer of GroundCommand.
template <TsGroundType::SoundList TsGroundType::*List> void AddSound(const HbCommandArgs& args)
{
    if (!gCurrent)
        return;
    HbResourceManager* manager = HbResourceManager::Instance();
    const std::string& name = args.GetToken(1);
    // The list keeps the reference taken here; anything else goes back.
    HbRoot* resource = manager ? manager->AcquireResource(name.c_str()) : nullptr;
    // A name that gives no sound still adds an entry, with a null sound. It takes part in the
    // random choice and then plays silence.
    auto* sound = HbCastTo<TsFModSound>(resource);
    if (resource && !sound)
        resource->Release();
    (gCurrent->*List).push_back({name, sound});
}

template <int32_t TsGroundType::*Field> void SetNoise(const HbCommandArgs& args)
{
    if (gCurrent)
        gCurrent->*Field = TsNoiseRowByName(args.GetToken(1).c_str());
}

template <int32_t TsGroundType::*Field> void SetEffect(const HbCommandArgs& args)
{
    if (gCurrent)
        gCurrent->*Field = int32_t(std::strtol(args.GetToken(1).c_str(), nullptr, 10));
}

void BeginType(const HbCommandArgs& args)
{
    // The same mask as in TsFindGroundType, so both agree on the slot: id 300 is stored and found
    // as 44.
    const int32_t id = int32_t(std::strtol(args.GetToken(2).c_str(), nullptr, 10)) & 0xFF;
    // A redefinition replaces (and frees) the type of that id.
    auto& slot = gGroundTypes[id];
    slot = std::make_unique<TsGroundType>();
    // Has to follow the replacement at once, since gCurrent may have pointed to the type just
    // freed.
    gCurrent = slot.get();
}

GroundCommand gBegin("GroundCreateTypeBegin", "Start Creating a Ground type\n ", 3, BeginType);
// Takes any argument count, so a stray argument cannot leave the type open for later commands.
GroundCommand gEnd("GroundCreateTypeEnd", "End Creating a Ground type\n ", -1,
                   [](const HbCommandArgs&) { gCurrent = nullptr; });
GroundCommand gHeroWalk("GroundAddHeroWalkID", "", 2, AddSound<&TsGroundType::mHeroWalk>);
GroundCommand gHeroRun("GroundAddHeroRunID", "", 2, AddSound<&TsGroundType::mHeroRun>);
GroundCommand gHeroCrouched("GroundAddHeroCrouchedWalkID", "", 2, AddSound<&TsGroundType::mHeroCrouchedWalk>);
GroundCommand gImpact("GroundAddImpactID", "", 2, AddSound<&TsGroundType::mImpact>);
GroundCommand gEnemyWalk("GroundAddEnnemisWalkID", "", 2, AddSound<&TsGroundType::mEnemyWalk>);
GroundCommand gEnemyRun("GroundAddEnnemisRunID", "", 2, AddSound<&TsGroundType::mEnemyRun>);
GroundCommand gCrouchedNoise("GroundSetTriggerCrouchedWalk", "", 2, SetNoise<&TsGroundType::mCrouchedWalkNoise>);
GroundCommand gWalkNoise("GroundSetTriggerWalk", "", 2, SetNoise<&TsGroundType::mWalkNoise>);
GroundCommand gRunNoise("GroundSetTriggerRun", "", 2, SetNoise<&TsGroundType::mRunNoise>);
GroundCommand gRollNoise("GroundSetTriggerRoll", "", 2, SetNoise<&TsGroundType::mRollNoise>);
GroundCommand gFallNoise("GroundSetTriggerFall", "", 2, SetNoise<&TsGroundType::mFallNoise>);
GroundCommand gWalkFx("GroundSetWalkFX", "", 2, SetEffect<&TsGroundType::mWalkEffect>);
GroundCommand gRunFx("GroundSetRunFX", "", 2, SetEffect<&TsGroundType::mRunEffect>);
GroundCommand gImpactFx("GroundSetImpactFX", "", 2, SetEffect<&TsGroundType::mImpactEffect>);

} // namespace

// Each entry holds its own reference, so a sound named in two lists is released twice, matching
// its two acquisitions.
TsGroundType::~TsGroundType()
{
    for (SoundList* list : {&mHeroWalk, &mHeroRun, &mHeroCrouchedWalk, &mImpact, &mEnemyWalk, &mEnemyRun})
        for (Sound& entry : *list)
            if (entry.sound)
                entry.sound->Release();
}

void TsGroundType::PlayWalkStep(TsActor* actor, const Vector* position)
{
    // A null actor does not count as the hero and gets the enemy sound, without noise.
    if (IsHero(actor))
    {
        EmitStepNoise(actor, mWalkNoise);
        PlayRandomSound(mHeroWalk, position);
    }
    else
        PlayRandomSound(mEnemyWalk, position);
    PlayEffectAt(mWalkEffect, position, Vector{0, 0, 1});
}

void TsGroundType::PlayRunStep(TsActor* actor, const Vector* position)
{
    if (IsHero(actor))
    {
        EmitStepNoise(actor, mRunNoise);
        PlayRandomSound(mHeroRun, position);
    }
    else
        PlayRandomSound(mEnemyRun, position);
    PlayEffectAt(mRunEffect, position, Vector{0, 0, 1});
}

// Without an actor or its node no noise is made, but the sound still plays.
void TsGroundType::PlayCrouchedWalkStep(TsActor* actor, const Vector* position)
{
    EmitStepNoise(actor, mCrouchedWalkNoise);
    PlayRandomSound(mHeroCrouchedWalk, position);
}

// A null position still lets the sound play, unplaced, but suppresses the effect; a null direction
// suppresses the effect alone.
void TsGroundType::PlayImpact(const Vector* position, const Vector* direction, int32_t withSound, int32_t withEffect)
{
    if (withSound)
        PlayRandomSound(mImpact, position);
    if (withEffect && direction)
        PlayEffectAt(mImpactEffect, position, *direction);
}

void TsGroundType::EmitStepNoise(TsActor* actor, int32_t row)
{
    const int32_t radius = TsGetSoundRadius(row);
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    // Tested before a trigger is taken, so that none is used up for a step that carries nowhere.
    if (radius == 0 || !node)
        return;
    // With every trigger live the step is not heard and the walker stays quiet.
    TsTrigger* trigger = TriggerManager::TakeFreeTrigger();
    if (!trigger)
        return;
    // The trigger's time is in performance counter ticks: at 10,000,000 per second, 0.1 s are
    // 1,000,000 ticks.
    const auto ticks = int64_t(double(HbPerformanceFrequency()) * kStepNoiseSeconds);
    trigger->Start(kEventSound, radius, ticks, ticks, actor->mEnemyFamily, 0, float(row));
    actor->SetSoundLevel(row);
    const Vector at = *node->GetWorldPosition();
    trigger->SetPosition(&at);
}

void TsGroundType::PlayRandomSound(const SoundList& list, const Vector* position)
{
    const int32_t count = int32_t(list.size());
    if (count == 0)
        return;
    // Scales the uniform value to an index and drops the fraction: 0.7 with 3 entries gives 2.1,
    // so entry 2.
    int32_t index = int32_t(HbRandom::QuickUniform(HbRandom::Instance()->GameState()) * float(count));
    // The uniform value stays below 1, yet a float product may round up to count.
    if (index >= count)
        index = count - 1;
    TsFModSound* sound = list[size_t(index)].sound;
    if (!sound)
        return;
    const int32_t channel = sound->Play();
    // A stream played for the first time answers -1 here, as its open is still queued, and is left
    // unplaced.
    if (channel == -1 || !position)
        return;
    const float still[3] = {0, 0, 0};
    TsFModPlaceChannel(channel, *position, still);
}

void TsGroundTypesLoad()
{
    // Without a console no type gets defined here, and lookups then answer null.
    if (HbCommandManager* console = HbCommandManager::Instance())
        console->ExecuteLine("execute grounds.scr");
}

TsGroundType* TsFindGroundType(int32_t id)
{
    // Uses find because operator[] would add an empty slot for each unknown id.
    auto it = gGroundTypes.find(id & 0xFF);
    return it == gGroundTypes.end() ? nullptr : it->second.get();
}

void TsGroundTypesFree()
{
    // Reset first, as it may point into the map. Clearing then runs the destructors, which release
    // the sounds, so the sound objects must still exist at this point.
    gCurrent = nullptr;
    gGroundTypes.clear();
}
