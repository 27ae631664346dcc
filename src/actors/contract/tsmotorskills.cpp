// TsMotorSkills and the skill every table starts with.
#include "tsmotorskills.h"

#include "tsactor.h"

#include <cstring>

// Runs one named skill per call for an actor and handles the change from one skill to the next.
// LoopSkill is the centre: it finds the skill by name, moves the current one to previous, runs
// Exit on the skill left, then Init if a reset was requested, Enter after a change, and finally
// Loop. The list, the current slot and the previous slot each hold their own reference. Skills
// report back through the table's flags, which they reach by way of their owner.
HB_DEFINE_CLASS_DESC(DoNothingMSState, TsMotorSkill);
HB_DEFINE_CLASS_DESC(TsMotorSkills, HbRoot);
HB_DEFINE_CLASS_POOL(DoNothingMSState, "DoNothingMSState", TsMotorSkills::kPoolSize);
HB_DEFINE_CLASS_POOL(TsMotorSkills, "TsMotorSkills", TsMotorSkills::kPoolSize);

namespace
{
// Takes the new reference before releasing the old, so putting a skill into the slot that already
// holds it cannot destroy it.
void Hold(TsMotorSkill*& slot, TsMotorSkill* skill)
{
    if (skill)
        skill->AddRef();
    TsMotorSkill* old = slot;
    slot = skill;
    if (old)
        old->Release();
}
} // namespace

int32_t DoNothingMSState::Loop()
{
    if (TsMotorSkills* table = mOwner ? mOwner->GetMotorSkills() : nullptr)
        table->mFlags |= TsMotorSkills::kRunning;
    return 1;
}

int32_t DoNothingMSState::AttachTo(TsActor* owner)
{
    mOwner = owner;
    return 1;
}

TsMotorSkills::TsMotorSkills(TsActor* owner) : mOwner(owner)
{
    auto* idle = new DoNothingMSState(owner);
    AddSkill(idle);
    Hold(mCurrent, idle);
    Hold(mPrevious, idle);
    mFlags = kConstructed;
}

TsMotorSkills::~TsMotorSkills()
{
    Hold(mCurrent, nullptr);
    Hold(mPrevious, nullptr);
    while (!mSkills.IsEmpty())
        static_cast<TsMotorSkill*>(mSkills.PopFront())->Release();
}

int32_t TsMotorSkills::AddSkill(TsMotorSkill* skill)
{
    // A skill that cannot serve this owner would run on an actor it was not made for.
    if (!skill || !skill->AttachTo(mOwner))
        return 0;
    skill->AddRef();
    for (HbPtrListNode* node = mSkills.GetHead(); node; node = node->next)
    {
        auto* filed = static_cast<TsMotorSkill*>(node->value);
        if (std::strcmp(filed->GetName(), skill->GetName()) == 0)
        {
            // The old skill may still be current and is then kept alive by that slot. LoopSkill
            // compares names, so it goes on running the old one until another skill has been
            // current.
            node->value = skill;
            filed->Release();
            return 1;
        }
    }
    if (!mSkills.AddTail(skill))
    {
        skill->Release();
        return 0;
    }
    return 1;
}

void TsMotorSkills::ForEachHeldActor(void (*visit)(TsActor* held, void* data), void* data) const
{
    // The current and previous skills may have left the list (replaced under their name).
    for (HbPtrListNode* node = mSkills.GetHead(); node; node = node->next)
        static_cast<const TsMotorSkill*>(node->value)->ForEachHeldActor(visit, data);
    // A skill that is still listed is visited a second time here, so visit must accept the same
    // actor more than once.
    for (const TsMotorSkill* skill : {mCurrent, mPrevious})
        if (skill)
            skill->ForEachHeldActor(visit, data);
}

TsMotorSkill* TsMotorSkills::FindSkill(const char* name) const
{
    if (!name)
        return nullptr;
    for (HbPtrListNode* node = mSkills.GetHead(); node; node = node->next)
    {
        auto* skill = static_cast<TsMotorSkill*>(node->value);
        if (std::strcmp(skill->GetName(), name) == 0)
            return skill;
    }
    return nullptr;
}

const char* TsMotorSkills::GetCurrentSkillName() const
{
    return mCurrent ? mCurrent->GetName() : nullptr;
}

int32_t TsMotorSkills::LoopSkill(const char* name)
{
    // Cleared on every loop so that one unknown name does not mark every later loop.
    mFlags &= ~uint32_t(kUnknownSkill);
    if (mCurrent && name && std::strcmp(name, mCurrent->GetName()) == 0)
    {
        mFlags &= ~uint32_t(kChanged);
    }
    else
    {
        TsMotorSkill* found = FindSkill(name);
        if (!found)
        {
            // A table that could not make its do-nothing skill has nothing to fall back on.
            if (name && std::strcmp(name, DoNothingMSState::kName) == 0)
            {
                mFlags |= kUnknownSkill;
                return 0;
            }
            int32_t result = LoopSkill(DoNothingMSState::kName);
            // Set after the nested call, because that call clears the flag on entry.
            mFlags |= kUnknownSkill;
            return result;
        }
        // The previous slot takes the skill being left before the current slot lets go of it,
        // which keeps it alive for its Exit even if it is no longer listed.
        Hold(mPrevious, mCurrent);
        Hold(mCurrent, found);
        mFlags |= kChanged;
        if (mPrevious)
            mPrevious->Exit();
    }
    if (!mCurrent)
        return 0;
    if (mFlags & kResetRequested)
    {
        mCurrent->Init();
        mFlags &= ~uint32_t(kResetRequested);
        // Emptied after Init, so messages added by Init are dropped too.
        mMessages.clear();
    }
    if (mFlags & kChanged)
        mCurrent->Enter();
    mError = 0;
    // Cleared just before Loop, so these bits describe this run only; kChanged stays readable
    // until the next call.
    mFlags &= ~uint32_t(kRunning | kSucceeded | kFailed);
    return mCurrent->Loop();
}

void TsMotorSkills::ExitCurrent()
{
    LoopSkill(DoNothingMSState::kName);
}
