// Objectives and their actions: completion, activation and the markers' visibility.
#include "objective.h"

#include "missionmanager.h"

#include <algorithm>

// Tracks progress through a mission's objectives by paired active and done flags on each objective
// and its actions. Completing an action hides its marker and shows its message; once no action of
// the objective is left undone, the objective turns done and inactive. Another objective hears of
// this through OnObjectiveDone, ticks off its needed entry and opens when none remains. After a
// restore, RecomputeState must run before RecomputeNeeded, which reads the flags it sets.
HB_DEFINE_CLASS_DESC(Objective, HbRoot);
HB_DEFINE_CLASS_DESC(ObjectiveAction, HbRoot);
HB_DEFINE_CLASS_POOL(Objective, "Objective", Objective::kPoolSize);
HB_DEFINE_CLASS_POOL(ObjectiveAction, "ObjectiveAction", ObjectiveAction::kPoolSize);

namespace
{
void ShowText(const std::string& id)
{
    if (!id.empty() && MissionManager::Services().showText)
        MissionManager::Services().showText(id.c_str());
}
} // namespace

// ---- ObjectiveAction ---------------------------------------------------------------------------

ObjectiveAction::~ObjectiveAction()
{
    delete mMarker;
}

void ObjectiveAction::SetMarker(MissionMarker* marker)
{
    if (marker == mMarker)
        return;
    delete mMarker;
    mMarker = marker;
    // The new marker counts as hidden even when the old one was shown, so SetMarkerVisible has to
    // be called again to show it.
    mMarkerShown = 0;
}

void ObjectiveAction::GetPosition(float out[3]) const
{
    if (mActive && mMarkerShown && mMarker && mMarker->GetWorldPosition(out))
        return;
    std::copy(mPoint, mPoint + 3, out);
}

void ObjectiveAction::SetMarkerVisible(int32_t show)
{
    show = show ? 1 : 0;
    if (show == mMarkerShown || !mMarker)
        return;
    // The flag follows only a call that succeeded: with no level current it keeps its old value,
    // and the same request can be made again later.
    if (show ? mMarker->Show(mPoint) : mMarker->Hide())
        mMarkerShown = show;
}

void ObjectiveAction::Complete()
{
    if (mDone)
        return;
    mDone = 1;
    mActive = 0;
    SetMarkerVisible(0);
    ShowText(mMessageText);
}

void ObjectiveAction::ReadPoint()
{
    // Read into a local first, so a failed lookup cannot disturb mPoint.
    float point[3];
    if (!mMarkName.empty() && MissionManager::Services().findMark &&
        MissionManager::Services().findMark(mMarkName.c_str(), point))
        std::copy(point, point + 3, mPoint);
}

void ObjectiveAction::PlaceAtMark()
{
    const float was[3] = {mPoint[0], mPoint[1], mPoint[2]};
    ReadPoint();
    // Show also starts the effect, so it is called again only when the point really differs.
    if (mMarkerShown && mMarker && !std::equal(was, was + 3, mPoint))
        mMarker->Show(mPoint);
}

// ---- Objective -------------------------------------------------------------------------------------

Objective::~Objective()
{
    for (ObjectiveAction*& action : mActions)
        if (action)
        {
            action->Release();
            action = nullptr;
        }
}

ObjectiveAction* Objective::GetAction(int32_t index) const
{
    return index >= 0 && index < kMaxActions ? mActions[index] : nullptr;
}

int32_t Objective::SetAction(int32_t index, ObjectiveAction* action)
{
    if (index < 0 || index >= kMaxActions)
        return 0;
    // Referenced before the old one is released: storing the action already in the slot must not
    // drop its last reference.
    if (action)
        action->AddRef();
    if (mActions[index])
        mActions[index]->Release();
    mActions[index] = action;
    return 1;
}

int32_t Objective::ForEachAction(ActionFunction function, void* data)
{
    for (ObjectiveAction* action : mActions)
        if (action && !function(this, action, data))
            return 0;
    return 1;
}

void Objective::SetActive(int32_t active, int32_t showMarkers)
{
    mActive = active;
    for (ObjectiveAction* action : mActions)
        if (action && !action->mDone)
        {
            action->mActive = active;
            action->SetMarkerVisible(active && showMarkers);
        }
}

void Objective::Open(const std::string& currentSector)
{
    if (mDone)
        return;
    SetActive(1, mSector == currentSector ? 1 : 0);
}

int32_t Objective::CompleteAction(int32_t index)
{
    if (!mActive)
        return 1;
    ObjectiveAction* action = GetAction(index);
    if (!action)
        return 2;
    if (action->mDone)
        return 0;
    action->Complete();
    // Assumed done, then taken back by an action still open: with two actions, the first
    // completion ends with mDone 0, the second with 1. The answer is 0 both times, so a caller has
    // to look at IsDone to tell them apart.
    mDone = 1;
    for (ObjectiveAction* other : mActions)
        if (other && !other->mDone)
            mDone = 0;
    if (mDone)
    {
        ShowText(mCompletionText);
        mActive = 0;
    }
    return 0;
}

void Objective::OnObjectiveDone(const Objective* finished, const std::string& currentSector)
{
    if (mDone || mActive || mNeeded.empty() || !finished || finished->mId == mId)
        return;
    for (Needed& needed : mNeeded)
        if (needed.id == finished->mId && !needed.satisfied)
        {
            needed.satisfied = 1;
            break;
        }
    for (const Needed& needed : mNeeded)
        if (!needed.satisfied)
            return;
    Open(currentSector);
}

void Objective::RecomputeState()
{
    // One action done and one active gives done 0, active 1; a further action neither done nor
    // active makes both 0. Only the objective's flags are written, markers stay as they are.
    int32_t done = 1;
    int32_t active = 1;
    for (ObjectiveAction* action : mActions)
        if (action && !action->mDone)
        {
            done = 0;
            if (!action->mActive)
                active = 0;
        }
    mDone = done;
    mActive = done ? 0 : active;
}

void Objective::RecomputeNeeded(const std::vector<int32_t>& doneIds)
{
    if (mDone || mActive || mNeeded.empty())
        return;
    // Overwrites earlier ticks, so an entry can also go back to unsatisfied.
    for (Needed& needed : mNeeded)
        needed.satisfied = std::find(doneIds.begin(), doneIds.end(), needed.id) != doneIds.end() ? 1 : 0;
}

void Objective::AddNeeded(int32_t id)
{
    // OnObjectiveDone ignores an active objective, so it has to be switched off for the wait to
    // take effect.
    if (mActive)
        SetActive(0, 0);
    mNeeded.push_back({id, 0});
}
