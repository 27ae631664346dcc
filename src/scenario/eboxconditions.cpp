// The event-box condition kinds, and what the kinds reach of the game state.
#include "eboxconditions.h"

#include "eboxkinds_local.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbchunkstream.h"
#include "hbresource.h"
#include "logicalinventory.h"
#include "missionmanager.h"
#include "scenaricmodule.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsactorlayer.h"
#include "tsinventory.h"
#include "tsmarksystem.h"
#include "tsscriptbinding.h"
#include "w3dnode.h"
#include "yoscenaricmark.h"

#include <cmath>

// Answers the event boxes' questions about the game: each kind reads its fields from a chunk, and
// its Evaluate turns them, the current state and the actor in the box into an integer. Read takes
// the fields in the order Write puts them, the base's first, so the two must change together. The
// inventory and objective kinds reach the game through one path, from the current state to its
// profile or sector map. A missing state, profile, hero or actor gives 0 and not an error, while
// two kinds answer 1 whatever the game holds.
EBOX_DEFINE_KIND(EBoxObjectifCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxActorBehaviourCondition, YoEBoxACondition);
// Gets a descriptor but no type key, so the reader cannot make this layout by itself; it serves as
// the parent of the item kinds below.
HB_DEFINE_CLASS_DESC(EBoxInventoryCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxPhysicalInventoryCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxGlobalLogicalInventoryCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxSectorLogicalInventoryCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxObjectUseCondition, YoEBoxACondition);
HB_DEFINE_CLASS_DESC(EBoxOccurencesCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxPhysicalInventoryOccurencesCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxGlobalLogicalInventoryOccurencesCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxSectorLogicalInventoryOccurencesCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxActorNameCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxActorTypeCondition, YoEBoxACondition);
EBOX_DEFINE_KIND(EBoxLookAtCondition, YoEBoxACondition);

// ---- The game state -----------------------------------------------------------------------------------

namespace
{
// Null both when no manager exists and when the manager has no current state, so callers test one
// pointer for the two cases.
GameState* CurrentState()
{
    GameStateManager* manager = GameStateManager::Existing();
    return manager ? manager->GetCurrentState() : nullptr;
}

int WriteText(HbMChunkStream* stream, const std::string& text)
{
    return HbWriteCStringToStream(stream, text.c_str());
}

/// The horizontal part of v, of length 1 (zero stays zero).
Vector Flat(Vector v)
{
    // The height goes before the length is taken, so the product of two such vectors compares
    // headings alone. For example (3, 7, 4) has a flat length of 5 and becomes (0.6, 0, 0.8).
    v.y = 0.0f;
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    // A vertical or null vector has no heading; dividing by its zero length would give NaN.
    if (length > 0.0f)
    {
        v.x /= length;
        v.z /= length;
    }
    return v;
}

/// A source or target of the look-at test: its position and, for an actor, the actor.
struct LookEnd
{
    // Starts true; only a failed lookup of an actor or a mark clears it.
    bool found = true;
    // Stays null for a mark, so a mark never counts as the same end as a source actor.
    TsActor* actor = nullptr;
    Vector position = {0.0f, 0.0f, 0.0f};
    Vector at = {0.0f, 0.0f, 0.0f};
};

// Copies the position and facing out of the actor's node, so the end keeps no pointer into it. A
// null actor, an actor with no node, or a node lacking either vector gives an end that is not
// found.
LookEnd ActorEnd(TsActor* actor)
{
    LookEnd end;
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const Vector* position = node ? node->GetWorldPosition() : nullptr;
    const Vector* at = node ? node->GetWorldAt() : nullptr;
    if (!position || !at)
    {
        end.found = false;
        return end;
    }
    end.actor = actor;
    end.position = *position;
    end.at = *at;
    return end;
}
} // namespace

GameProfile* EBoxProfile()
{
    GameState* state = CurrentState();
    return state ? state->GetProfile() : nullptr;
}

StringHashMap* EBoxGlobalInventory()
{
    GameProfile* profile = EBoxProfile();
    return profile ? &profile->globalInventory : nullptr;
}

StringHashMap* EBoxSectorInventory()
{
    GameState* state = CurrentState();
    // The state's identity is tested first, so only the stage state is ever asked for a sector
    // inventory.
    return state && state->GetId() == kGameStateStage ? state->GetSectorLogicalInventory() : nullptr;
}

// ---- Objectives and behaviours ---------------------------------------------------------------------------

int EBoxObjectifCondition::Read(HbMChunkStream* stream)
{
    return YoEBoxACondition::Read(stream) && stream->ReadInt32(mIndex);
}

int EBoxObjectifCondition::Write(HbMChunkStream* stream)
{
    return YoEBoxACondition::Write(stream) && stream->WriteInt32(mIndex);
}

int32_t EBoxObjectifCondition::Evaluate(TsActor*)
{
    GameProfile* profile = EBoxProfile();
    // IsObjectiveDone checks both ends of the table: a negative index from a file reads nothing.
    return profile ? profile->GetMissions().IsObjectiveDone(mIndex) : 0;
}

int EBoxActorBehaviourCondition::Read(HbMChunkStream* stream)
{
    // Stops at the first failed read, leaving the fields after it as they were.
    return YoEBoxACondition::Read(stream) && HbReadCString(stream, mName) && HbReadCString(stream, mBehaviour);
}

int EBoxActorBehaviourCondition::Write(HbMChunkStream* stream)
{
    return YoEBoxACondition::Write(stream) && WriteText(stream, mName) && WriteText(stream, mBehaviour);
}

int32_t EBoxActorBehaviourCondition::Evaluate(TsActor* actor)
{
    TsActor* subject = mName == "ACTORINBOX" ? actor : TsFindActorByName(mName.c_str());
    std::string current;
    // The name getter reports success with 0, and the text is compared only then; a subject that
    // was not found gives 0 before any script is asked.
    return subject && TsActorGetBehaviourName(subject, current) == 0 && current == mBehaviour ? 1 : 0;
}

// ---- Inventories ---------------------------------------------------------------------------------------------

int32_t EBoxPhysicalInventoryCondition::Evaluate(TsActor*)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    if (!hero)
        return 0;
    // The hero's two containers are reached through function pointers that may be unset; an unset
    // one counts as a container without the item.
    const ScenaricHeroAccess& access = ScenaricGetHeroAccess();
    TsInventory* inventory = access.inventory ? access.inventory(hero) : nullptr;
    // A hit here answers at once, so the equipment is fetched only when the inventory lacks the
    // item.
    if (inventory && inventory->Contains(mName.c_str()))
        return 1;
    TsInventory* equipment = access.equipment ? access.equipment(hero) : nullptr;
    return equipment && equipment->Contains(mName.c_str()) ? 1 : 0;
}

// Returns the count itself and not a yes or no: three of the item give 3.
int32_t EBoxGlobalLogicalInventoryCondition::Evaluate(TsActor*)
{
    StringHashMap* inventory = EBoxGlobalInventory();
    return inventory ? LogicalInventoryCount(*inventory, mName.c_str()) : 0;
}

// Like the global kind, gives the raw count, and 0 when the stage state is not the current one.
int32_t EBoxSectorLogicalInventoryCondition::Evaluate(TsActor*)
{
    StringHashMap* inventory = EBoxSectorInventory();
    return inventory ? LogicalInventoryCount(*inventory, mName.c_str()) : 0;
}

int32_t EBoxObjectUseCondition::Evaluate(TsActor*)
{
    return 1;
}

int EBoxOccurencesCondition::Read(HbMChunkStream* stream)
{
    return EBoxInventoryCondition::Read(stream) && stream->ReadInt32(mMode) && stream->ReadInt32(mCount);
}

int EBoxOccurencesCondition::Write(HbMChunkStream* stream)
{
    return EBoxInventoryCondition::Write(stream) && stream->WriteInt32(mMode) && stream->WriteInt32(mCount);
}

int32_t EBoxOccurencesCondition::Compare(int32_t count) const
{
    // Both inequalities are strict. With mCount 3, mode 0 accepts 2 but not 3, mode 1 accepts 4
    // but not 3, and mode 2 accepts 3 alone.
    switch (mMode)
    {
    case 0:
        return count < mCount ? 1 : 0;
    case 1:
        return count > mCount ? 1 : 0;
    case 2:
        return count == mCount ? 1 : 0;
    // Read does not check the mode, so any other value from a file ends here and the condition
    // gives 0 for every count.
    default:
        return 0;
    }
}

int32_t EBoxPhysicalInventoryOccurencesCondition::Evaluate(TsActor*)
{
    return 1;
}

int32_t EBoxGlobalLogicalInventoryOccurencesCondition::Evaluate(TsActor*)
{
    StringHashMap* inventory = EBoxGlobalInventory();
    // No inventory gives 0 without comparing, which differs from a count of 0: with mode 0 and
    // mCount 1, a count of 0 gives 1.
    return inventory ? Compare(LogicalInventoryCount(*inventory, mName.c_str())) : 0;
}

int32_t EBoxSectorLogicalInventoryOccurencesCondition::Evaluate(TsActor*)
{
    StringHashMap* inventory = EBoxSectorInventory();
    return inventory ? Compare(LogicalInventoryCount(*inventory, mName.c_str())) : 0;
}

// ---- The actor in the box -----------------------------------------------------------------------------------

int32_t EBoxActorNameCondition::Evaluate(TsActor* actor)
{
    return actor && TsActorNameEquals(actor, mName.c_str()) ? 1 : 0;
}

int32_t EBoxActorTypeCondition::Evaluate(TsActor* actor)
{
    return actor && TsActorCheckScriptClass(actor, mName.c_str()) ? 1 : 0;
}

// ---- Looking at -------------------------------------------------------------------------------------------------

int EBoxLookAtCondition::Read(HbMChunkStream* stream)
{
    return YoEBoxACondition::Read(stream) && stream->ReadInt32(mSourceKind) && stream->ReadInt32(mTargetKind) &&
           HbReadCString(stream, mSourceName) && HbReadCString(stream, mTargetName) && stream->ReadReal(mThreshold);
}

int EBoxLookAtCondition::Write(HbMChunkStream* stream)
{
    return YoEBoxACondition::Write(stream) && stream->WriteInt32(mSourceKind) && stream->WriteInt32(mTargetKind) &&
           WriteText(stream, mSourceName) && WriteText(stream, mTargetName) && stream->WriteReal(mThreshold);
}

// Resolves both ends, then compares the source's flat facing with the flat direction to the
// target. Only the source's facing matters, which is why a mark, having a position alone, can be a
// target.
int32_t EBoxLookAtCondition::Evaluate(TsActor* actor)
{
    LookEnd source;
    if (mSourceKind == 0 || mSourceKind == 1)
        source = ActorEnd(mSourceKind == 0 ? TsFindActorByName(mSourceName.c_str()) : actor);
    LookEnd target;
    if (mTargetKind == 0 || mTargetKind == 1)
        target = ActorEnd(mTargetKind == 0 ? TsFindActorByName(mTargetName.c_str()) : actor);
    else if (mTargetKind == 2)
    {
        TsMarkSystem* marks = TsGetMarkSystem();
        YoScenaricMark* mark = marks ? marks->FindMark(mTargetName.c_str()) : nullptr;
        target.found = mark != nullptr;
        if (mark)
            target.position = mark->GetPosition();
    }
    // The same actor can be reached twice, for instance by name and as the actor in the box; it
    // has no direction to itself, so the answer is 0.
    if (!source.found || !target.found || source.actor == target.actor)
        return 0;
    const Vector delta = Flat({target.position.x - source.position.x, target.position.y - source.position.y,
                               target.position.z - source.position.z});
    const Vector at = Flat(source.at);
    // Both vectors have length 1, so the sum is the cosine of the angle between them. A source at
    // the origin facing (0, 0, 1) and a target at (3, 9, 4) give 0.8, which passes a threshold of
    // 0.7 but not 0.8 or 0.9. A target straight above gives 0, and so passes only a negative
    // threshold.
    return at.x * delta.x + at.z * delta.z > mThreshold ? 1 : 0;
}
