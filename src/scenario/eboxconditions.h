// The event-box condition kinds: objectives, actors' behaviours, names and script classes, the
// hero's inventory and equipment, the logical inventories and their counts, and whether one
// actor faces an actor or a mark. Each registers under its type key.
#pragma once

#include "eboxkind.h"
#include "yoeventbox.h"

#include <cstdint>
#include <string>

/// EBXOBJECTIFCOND: the done flag of the profile's objective of that index (0 outside 0 to 19).
class EBoxObjectifCondition : public YoEBoxACondition
{
    EBOX_KIND("EBXOBJECTIFCOND");
    int Read(HbMChunkStream* stream) override;
    int Write(HbMChunkStream* stream) override;
    int32_t Evaluate(TsActor* actor) override;
    virtual void SetObjectiveIndex(int32_t index) { mIndex = index; }

    int32_t mIndex = 0;
};

/// EBOXACTORBHVCOND: the actor's current behaviour (its script's currentBehaviourGenericName)
/// is the behaviour; "ACTORINBOX" names the actor in the box.
class EBoxActorBehaviourCondition : public YoEBoxACondition
{
    EBOX_KIND("EBOXACTORBHVCOND");
    int Read(HbMChunkStream* stream) override;
    int Write(HbMChunkStream* stream) override;
    int32_t Evaluate(TsActor* actor) override;
    virtual void SetName(const char* name) { mName = name ? name : ""; }
    virtual void SetBehaviourName(const char* name) { mBehaviour = name ? name : ""; }

    std::string mName;
    std::string mBehaviour;
};

/// The inventory kinds: an item name after the expected result.
class EBoxInventoryCondition : public EBoxNamed<YoEBoxACondition>
{
    HB_DECLARE_CLASS_DESC();
};

/// EBXPHYSINVCOND: the hero carries the item in its inventory or its equipment.
EBOX_CONDITION_KIND(EBoxPhysicalInventoryCondition, EBoxInventoryCondition, "EBXPHYSINVCOND");

/// EBXGLOBALLOGINVCOND: the item's count in the global logical inventory.
EBOX_CONDITION_KIND(EBoxGlobalLogicalInventoryCondition, EBoxInventoryCondition, "EBXGLOBALLOGINVCOND");

/// EBXSECTORLOGINVCOND: the item's count in the sector logical inventory (0 outside a mission).
EBOX_CONDITION_KIND(EBoxSectorLogicalInventoryCondition, EBoxInventoryCondition, "EBXSECTORLOGINVCOND");

/// EBOXOBJECTUSECONDITION: always 1.
EBOX_CONDITION_KIND(EBoxObjectUseCondition, EBoxInventoryCondition, "EBOXOBJECTUSECONDITION");

/// The occurrence kinds: mode (0 fewer, 1 more, 2 exactly) and count after the item.
class EBoxOccurencesCondition : public EBoxInventoryCondition
{
    HB_DECLARE_CLASS_DESC();

public:
    int Read(HbMChunkStream* stream) override;
    int Write(HbMChunkStream* stream) override;
    virtual void SetMode(int32_t mode) { mMode = mode; }
    virtual void SetCount(int32_t count) { mCount = count; }
    /// The mode's comparison of the count with the condition's; 0 for another mode.
    int32_t Compare(int32_t count) const;

    int32_t mMode = 0;
    int32_t mCount = 0;
};

/// EBXPHYSINVOCCCOND: always 1.
EBOX_CONDITION_KIND(EBoxPhysicalInventoryOccurencesCondition, EBoxOccurencesCondition, "EBXPHYSINVOCCCOND");

EBOX_CONDITION_KIND(EBoxGlobalLogicalInventoryOccurencesCondition, EBoxOccurencesCondition, "EBXGLLOGINVOCCCOND");

EBOX_CONDITION_KIND(EBoxSectorLogicalInventoryOccurencesCondition, EBoxOccurencesCondition, "EBXSECTLOGINVOCCCOND");

/// EBXACTNAMECOND: the actor in the box has that name.
class EBoxActorNameCondition : public EBoxNamed<YoEBoxACondition>
{
    EBOX_KIND("EBXACTNAMECOND");
    int32_t Evaluate(TsActor* actor) override;
};

/// EBXACTTYPECOND: the actor in the box is of that script class ("TheHero" tests the name,
/// "Gard" stands for ClassGardWithGraph).
EBOX_CONDITION_KIND(EBoxActorTypeCondition, EBoxActorNameCondition, "EBXACTTYPECOND");

/// EBXLOOKATCOND: the source faces the target in the horizontal plane within the threshold
/// (a cosine). Kinds: 0 the named actor, 1 the actor in the box, 2 (target only) a mark.
class EBoxLookAtCondition : public YoEBoxACondition
{
    EBOX_KIND("EBXLOOKATCOND");
    int Read(HbMChunkStream* stream) override;
    int Write(HbMChunkStream* stream) override;
    int32_t Evaluate(TsActor* actor) override;

    int32_t mSourceKind = 0;
    int32_t mTargetKind = 0;
    std::string mSourceName = "NULL";
    std::string mTargetName = "NULL";
    float mThreshold = 0.0f;
};
