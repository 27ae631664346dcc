// The scenario commands on animated materials, scene nodes, triggers, sounds and effects.
#include "fxcontext.h"
#include "fxservices.h"
#include "hbclock.h"
#include "kfxmanagerimp.h"
#include "scenario_local.h"
#include "scenariocommands_local.h"
#include "scenarioslots.h"
#include "scriptworldmanager.h"
#include "tsfmod.h"
#include "tsmarksystem.h"
#include "tsnoise.h"
#include "tssoundmodule.h"
#include "tstrigger.h"
#include "w3dframe.h"
#include "wanimatedtextureset.h"
#include "wrenderer.h"
#include "wscene.h"
#include "yoscenaricmark.h"

namespace
{
// Runs the script lines that place nodes, drive triggers and sounds, and play effects. Argument 1
// must be 0 and the argument count must fit, or the body does nothing and answers 1; the count
// takes in index 0, so a count of 7 means indices up to 6. Lines that create something file it in
// ScenarioActorSlots under a number, and later update or modifier lines find it by that number, so
// creation has to come first. The slots are weak, which is why new sounds and effects also go to a
// table or are kept for the level.
constexpr int32_t kSoundEvent = 21;
constexpr int32_t kVibrationEvent = 4;

// Trigger times use the performance counter's rate. AnimatedMaterial converts with the texture
// resource's own rate instead, so the two kinds of ticks cannot be mixed.
int64_t TriggerTicks(float seconds)
{
    return scmd::SecondsToTicks(seconds, HbPerformanceFrequency());
}

/// A line whose slot is out of the table is refused (the console then shows the help).
constexpr int kRefused = 0;
/// LineSlot's answers when there is no slot to work on.
constexpr int32_t kSkippedLine = -1;
// Both answers are negative so that callers can test slot < 0 once and leave the distinction to
// NoSlotAnswer.
constexpr int32_t kSlotOutOfTable = -2;

/// The slot a line works on: the one in argument `index` when the line applies, else
/// kSkippedLine; kSlotOutOfTable when it names none of the slots.
int32_t LineSlot(const HbCommandArgs& args, bool applies, int32_t index)
{
    // Tested before the slot is read: a line that does not apply is passed over even when its slot
    // argument is bad.
    if (!applies)
        return kSkippedLine;
    const int32_t slot = scmd::Slot(args, index);
    // Folds every negative slot into kSlotOutOfTable; a raw -1 would otherwise read as
    // kSkippedLine and the bad line would pass as done.
    return slot < 0 ? kSlotOutOfTable : slot;
}

/// LineSlot for a line whose slot (argument 2) is also an index of a table of `size` entries.
int32_t TableLineSlot(const HbCommandArgs& args, bool applies, int32_t size)
{
    if (!applies)
        return kSkippedLine;
    const int32_t slot = scmd::Int(args, 2);
    // The table's size is the limit here, not the 200 slots: with the effect table's 120 entries,
    // 119 is taken and 120 refused, although 120 is a valid actor slot.
    return slot < 0 || slot >= size ? kSlotOutOfTable : slot;
}

/// What a line answers when LineSlot found no slot: a skipped line is done, one out of the
/// table is refused.
int NoSlotAnswer(int32_t slot)
{
    return slot == kSkippedLine ? 1 : kRefused;
}

} // namespace

namespace scmd
{
// Argument 2 picks the operation and argument 3 names the texture. Each operation checks its own
// exact count, and a mismatch changes nothing yet still answers 1; only a texture that cannot be
// found answers 0.
int AnimatedMaterial(const HbCommandArgs& args)
{
    const int32_t count = args.GetCount();
    if (count < 4 || Int(args, 1) != 0)
        return 1;
    WRenderer* renderer = WRenderer::Existing();
    WAnimatedTextureSet* set = renderer ? renderer->GetAnimatedTextures() : nullptr;
    WAnimatedTexture* texture = set ? set->Find(Text(args, 3).c_str()) : nullptr;
    if (!texture)
        return 0;
    switch (Int(args, 2))
    {
    case 0:
        if (count == 5)
            texture->SetFrame(Int(args, 4));
        break;
    case 1:
        if (count == 4)
            texture->StepFrame();
        break;
    case 2:
        if (count == 5)
            if (WAnimatedTextureResource* resource = texture->GetResource())
            {
                const int64_t ticks = scmd::SecondsToTicks(Real(args, 4), WAnimatedTextureResource::TicksPerSecond());
                // Zero or negative durations, and those too short to make one tick, leave the
                // resource's duration as it was.
                if (ticks > 0)
                    resource->SetTotalDuration(ticks);
            }
        break;
    case 3:
        if (count == 4)
            texture->Play();
        break;
    case 4:
        if (count == 5)
        {
            // Unlike mode 0, which sets the frame and leaves playback alone, this mode halts the
            // texture and then picks the frame it rests on.
            texture->Stop();
            texture->SetFrame(Int(args, 4));
        }
        break;
    default:
        break;
    }
    return 1;
}

// Arguments 3 to 5 give the position, 6 to 8 the direction and 9 the node's resource name. The
// name is used only when the slot holds no live node, so repeating the line with the same slot
// moves the node already there.
int WObject(const HbCommandArgs& args)
{
    if (args.GetCount() != 10 || Int(args, 1) != 0)
        return 1;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    W3dFrame* root = LevelRoot();
    if (!scene || !scene->GetLevel() || !root)
        return 1;
    const int32_t slot = Slot(args, 2);
    if (slot < 0)
        return kRefused;
    W3dNode* node = ScenarioActorSlots::GetAs<W3dNode>(slot);
    if (!node)
    {
        node = NodeResource(Text(args, 9));
        if (!node)
            return 1;
    }
    ScenarioActorSlots::Set(slot, node);
    // Reparented before it is placed, so the world position and facing below are applied under the
    // level root and not under an earlier parent.
    if (node->GetParent() != root)
        root->AttachChild(node);
    const Vector position = Vec(args, 3);
    const Vector direction = Vec(args, 6);
    node->SetWorldPosition(&position);
    node->LookAlong(&direction);
    return 1;
}

int SoundTriggerCreate(const HbCommandArgs& args)
{
    const int32_t slot = LineSlot(args, args.GetCount() >= 6 && Int(args, 1) == 0, 3);
    if (slot < 0)
        return NoSlotAnswer(slot);
    // A trigger already in the slot is reused and only moved; a free one is taken from the manager
    // otherwise, and the line answers 0 when none is left.
    TsTrigger* trigger = HbCastTo<TsTrigger>(ScenarioActorSlots::Get(slot));
    if (!trigger)
        trigger = TriggerManager::TakeFreeTrigger();
    if (!trigger)
        return 0;
    const Vector position = Vec(args, 4);
    if (W3dNode* node = trigger->GetNode())
        node->SetWorldPosition(&position);
    ScenarioActorSlots::Set(slot, trigger);
    return 1;
}

int SoundTriggerUpdate(const HbCommandArgs& args)
{
    const int32_t count = args.GetCount();
    const int32_t slot = LineSlot(args, count >= 4 && Int(args, 1) == 0, 3);
    if (slot < 0)
        return NoSlotAnswer(slot);
    TsTrigger* trigger = HbCastTo<TsTrigger>(ScenarioActorSlots::Get(slot));
    if (!trigger)
        return 1;
    const int32_t mode = Int(args, 2);
    // Serves twice: it selects the sound radius and is also passed to Start as the event's value.
    const int32_t row = Int(args, 6);
    // Mode 0 ends after the line's time, mode 1 never.
    if ((mode == 0 && count == 8) || (mode == 1 && count == 7))
    {
        trigger->mMustBeUpdated = 1;
        const int64_t end = mode == 0 ? TriggerTicks(Real(args, 7)) : TsTrigger::kUnlimited;
        trigger->Start(kSoundEvent, TsGetSoundRadius(row), TriggerTicks(Real(args, 4)), end, HeroEnemyFamily,
                       Int(args, 5), static_cast<float>(row));
    }
    else if (mode == 2)
        trigger->mMustBeUpdated = 0;
    else if (mode == 3)
        trigger->Stop();
    return 1;
}

// Here argument 2 must be 0 and the mode sits in argument 4, whereas SoundTriggerUpdate reads its
// mode from argument 2. Mode 0 starts a vibration with no delay and a 0.05 second end time, mode 3
// stops the trigger, and other modes do nothing.
int TriggerUpdate(const HbCommandArgs& args)
{
    const int32_t slot = LineSlot(args, args.GetCount() >= 4 && Int(args, 1) == 0 && Int(args, 2) == 0, 3);
    if (slot < 0)
        return NoSlotAnswer(slot);
    TsTrigger* trigger = HbCastTo<TsTrigger>(ScenarioActorSlots::Get(slot));
    if (!trigger)
        return 1;
    const int32_t mode = Int(args, 4);
    if (mode == 0)
    {
        trigger->mMustBeUpdated = 1;
        trigger->Start(kVibrationEvent, Truncate(Real(args, 6)), 0, TriggerTicks(0.05f), 0, Int(args, 5),
                       static_cast<float>(Int(args, 7)));
    }
    else if (mode == 3)
        trigger->Stop();
    return 1;
}

int Play2DSound(const HbCommandArgs& args)
{
    if (args.GetCount() == 3 && Int(args, 1) == 0)
        TsFModPlaySoundAt(Text(args, 2).c_str(), nullptr);
    return 1;
}

int MusicModifier(const HbCommandArgs& args)
{
    if (args.GetCount() != 7 || Int(args, 1) != 0)
        return 1;
    const int32_t mode = Int(args, 2);
    const char* sound = Text(args, 3).c_str();
    // Stays -1 for an unknown mode, which skips the fade below just as a sound that got no channel
    // does.
    int32_t channel = -1;
    if (mode == 0)
        channel = TsFModPlaySoundAt(sound, nullptr);
    else if (mode == 1)
        channel = TsFModFindChannelBySoundName(sound);
    if (channel >= 0)
        TsFModSetChannelFade(channel, Real(args, 4), Real(args, 5), Real(args, 6));
    return 1;
}

int Create3DSound(const HbCommandArgs& args)
{
    const int32_t slot = TableLineSlot(args, args.GetCount() == 10 && Int(args, 1) == 0, kScenarioSoundTableSize);
    if (slot < 0)
        return NoSlotAnswer(slot);
    T3DSoundData* sound = ScenarioActorSlots::GetAs<T3DSoundData>(slot);
    T3DSoundData* made = nullptr;
    if (!sound)
        sound = made = new T3DSoundData();
    if (!sound)
        return 1;
    sound->mSound = Text(args, 9);
    sound->mPosition = Vec(args, 3);
    sound->mChannel = -1;
    // Only a new record needs an owner. The table takes a reference if its entry is empty;
    // otherwise the level keeps one, since the weak slot alone would not hold the record alive.
    if (made && !ScenarioSoundTableAdd(slot, made))
        ScenarioKeepForLevel(made);
    ScenarioActorSlots::Set(slot, sound);
    return 1;
}

// Fires an effect at a mark's position and facing without filing it in a slot, so FXModifier has
// no number to reach it by. An unknown mark answers 1, not a refusal.
int LaunchFX(const HbCommandArgs& args)
{
    if (args.GetCount() != 4 || Int(args, 1) != 0)
        return 1;
    TsMarkSystem* marks = TsGetMarkSystem();
    YoScenaricMark* mark = marks ? marks->FindMark(Text(args, 3).c_str()) : nullptr;
    if (!mark)
        return 1;
    FxPlayOneShot(Int(args, 2), FxContextPlaced(mark->mMatrix.pos, mark->mMatrix.at));
    return 1;
}

int PlayFX(const HbCommandArgs& args)
{
    const int32_t slot = TableLineSlot(args, args.GetCount() == 11 && Int(args, 1) == 0, kScenarioEffectTableSize);
    if (slot < 0)
        return NoSlotAnswer(slot);
    FxContext* context = FxContextPlaced(Vec(args, 3), Vec(args, 6));
    // Made anew for each line, without looking in the slot first. If the slot already names a live
    // object, that one stays and the new effect is only held by the table or the level.
    auto* effect = new KFX();
    if (!effect)
        return 1;
    // The context lends the effect to FxBindDefinition, which must run before Start or Stop; the
    // pointer is cleared again at the end.
    context->effect = effect;
    FxBindDefinition(Int(args, 9), context);
    if (Int(args, 10) != 0)
        effect->Start();
    else
        effect->Stop();
    if (!ScenarioEffectTableAdd(slot, effect))
        ScenarioKeepForLevel(effect);
    ScenarioActorSlots::Set(slot, effect);
    context->effect = nullptr;
    return 1;
}

int FXModifier(const HbCommandArgs& args)
{
    const int32_t slot = LineSlot(args, args.GetCount() == 4 && Int(args, 1) == 0, 3);
    if (slot < 0)
        return NoSlotAnswer(slot);
    if (KFX* effect = ScenarioActorSlots::GetAs<KFX>(slot))
    {
        const int32_t mode = Int(args, 2);
        if (mode == 0)
            effect->Start();
        else if (mode == 1)
            effect->Stop();
    }
    return 1;
}

int SoundModifier(const HbCommandArgs& args)
{
    const int32_t slot = LineSlot(args, args.GetCount() == 4 && Int(args, 1) == 0, 3);
    if (slot < 0)
        return NoSlotAnswer(slot);
    T3DSoundData* sound = ScenarioActorSlots::GetAs<T3DSoundData>(slot);
    if (!sound)
        return 1;
    const int32_t mode = Int(args, 2);
    // The slot kept holds the record's sound until it plays out (or a state switch stops it); then
    // it may hold another's: the record's sound is started again, and the other left playing.
    const int32_t playing = TsFModSlotPlays(sound->mChannel, sound->mSound.c_str());
    // A sound still playing is left alone, so repeating mode 0 does not layer a second copy over
    // it.
    if (mode == 0 && !playing)
        sound->mChannel = TsFModPlaySoundAt(sound->mSound.c_str(), &sound->mPosition);
    else if (mode == 1)
    {
        // Stopped only while the channel still plays this record's sound; a channel since reused
        // by another sound is left running and merely forgotten.
        if (playing)
            TsFModStopChannel(sound->mChannel);
        sound->mChannel = -1;
    }
    return 1;
}
} // namespace scmd
