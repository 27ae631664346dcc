// The mission manager: its table of objectives, the mission file's run, sector entry and the
// completion of actions, and the program-wide state of mission files under construction.
#include "missionmanager.h"

#include "hbcommand.h"
#include "hbresource.h"

namespace
{
// Functions supplied from outside through SetServices. An entry may be null, so each use tests it
// first.
MissionServices gServices;
std::string gMissionWorld;
std::string gCurrentSector;
int32_t gSignaleticId = -1;
// A plain pointer without a reference, which is why the destructor clears it when the manager
// under construction goes.
MissionManager* gBuilding = nullptr;
// Holds a reference, which SetBuildingObjective takes and releases.
Objective* gBuildingObjective = nullptr;

int32_t HideMarker(Objective*, ObjectiveAction* action, void*)
{
    action->SetMarkerVisible(0);
    return 1;
}

/// Tells the action's actor, when it exists, that it is the action's. Told before the call: a
/// walk the actor's script starts (it loads scenario data) passes the action over.
void TellActor(ObjectiveAction* action)
{
    // The actor's script may run inside the call and drop this action; the reference keeps it
    // alive for the writes that follow.
    action->AddRef();
    action->mActorTold = 1;
    action->mToldActor.Assign(gServices.findActor ? gServices.findActor(action->mActorName.c_str()) : nullptr);
    if (!gServices.initActor || !gServices.initActor(action->mActorName.c_str(), action->mArgument.c_str()))
    {
        // A failed call leaves the action untold, so the next walk that reaches it tries again.
        action->mActorTold = 0;
        action->mToldActor.Reset();
    }
    action->Release();
}

/// The entry told the actor the name finds now: each actor of the name is told once per entry,
/// so the level's own that replaced the restore's copy, or one made again after the told one
/// went, is told as well.
bool ActorTold(ObjectiveAction* action)
{
    if (!action->mActorTold)
        return false;
    // With no way to look the actor up, the flag alone decides.
    if (!gServices.findActor)
        return true;
    HbRoot* now = gServices.findActor(action->mActorName.c_str());
    // While the name finds no actor there is nobody to tell, so the action counts as told. If copy
    // A was told and the name now finds B, the answer is false and B is told.
    return !now || (action->mToldActor.IsValid() && action->mToldActor.GetObject() == now);
}

int32_t ForgetTold(Objective*, ObjectiveAction* action, void*)
{
    action->mActorTold = 0;
    action->mToldActor.Reset();
    return 1;
}

// The walk's step for entering a sector. The point is read even for a done action; after that an
// action with an actor name tells its actor, and one without shows its marker according to
// mActive.
int32_t EnterSectorAction(Objective*, ObjectiveAction* action, void*)
{
    action->ReadPoint();
    if (action->mDone)
        return 1;
    if (!action->mActorName.empty())
    {
        if (!ActorTold(action))
            TellActor(action);
    }
    else
        action->SetMarkerVisible(action->mActive);
    return 1;
}

// The step for newly loaded sector data. Every action visited is placed at its mark, done or not,
// but only an unfinished one with an untold actor calls TellActor.
int32_t SectorDataLoadedAction(Objective*, ObjectiveAction* action, void*)
{
    action->PlaceAtMark();
    if (!action->mDone && !action->mActorName.empty() && !ActorTold(action))
        TellActor(action);
    return 1;
}
} // namespace

MissionManager::~MissionManager()
{
    if (gBuilding == this)
        gBuilding = nullptr;
    Clear();
}

void MissionManager::SetServices(const MissionServices& services)
{
    gServices = services;
}

const MissionServices& MissionManager::Services()
{
    return gServices;
}

const std::string& MissionManager::CurrentSector()
{
    return gCurrentSector;
}

const std::string& MissionManager::MissionWorld()
{
    return gMissionWorld;
}

void MissionManager::Clear()
{
    for (Objective*& objective : mObjectives)
        if (objective)
        {
            // The slot is emptied before the release, so code that runs during it finds no
            // objective there instead of one being destroyed.
            Objective* gone = objective;
            objective = nullptr;
            gone->Release();
        }
}

// Forgetting the world matters as much as the objectives: RunMissionFile would otherwise take the
// emptied table for one already loaded.
void MissionManager::Reset()
{
    Clear();
    gMissionWorld.clear();
}

int32_t MissionManager::GetObjectiveCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < kMaxObjectives; ++i)
        count += GetObjective(i) ? 1 : 0;
    return count;
}

Objective* MissionManager::GetObjective(int32_t index) const
{
    return index >= 0 && index < kMaxObjectives ? mObjectives[index] : nullptr;
}

int32_t MissionManager::SetObjective(Objective* objective)
{
    if (!objective || objective->mId < 0 || objective->mId >= kMaxObjectives)
        return 0;
    // The new reference comes before the old one goes. Setting the objective already in the slot
    // could otherwise destroy it when the table held its last reference.
    objective->AddRef();
    if (Objective* old = mObjectives[objective->mId])
        old->Release();
    mObjectives[objective->mId] = objective;
    return 1;
}

int32_t MissionManager::RunMissionFile(const char* resourceId)
{
    const std::string sector = gServices.profileSector ? gServices.profileSector() : std::string();
    // The world is the first two characters of the sector id: "ab12" gives "ab". A shorter id
    // gives an empty world, which does not count as loaded, so the file runs each time.
    const std::string world = sector.size() >= 2 ? sector.substr(0, 2) : std::string();
    if (world == gMissionWorld && !world.empty())
        return 1;
    Reset();
    gMissionWorld = world;
    gSignaleticId = -1;
    HbResourceManager* resources = HbResourceManager::Instance();
    const char* path = resources && resourceId ? resources->GetPath(resourceId) : nullptr;
    if (!path || !*path)
        return 0;
    HbCommandManager* commands = HbCommandManager::Instance();
    if (!commands)
        return 0;
    const std::string line = std::string("execute ") + path;
    // The commands of the file find their manager through Building() while the line executes.
    // Clearing it afterwards also releases the objective under construction.
    SetBuilding(this);
    const int result = commands->ExecuteLine(line.c_str());
    SetBuilding(nullptr);
    return result == HbCommandManager::kDone ? 1 : 0;
}

void MissionManager::OnEnterSector(const char* sectorId)
{
    gCurrentSector = sectorId ? sectorId : "";
    // Hides the markers of every sector, because the walk below only sets those of the sector
    // being entered.
    ForEachObjectiveAction(HideMarker, nullptr);
    // No actor of the new entry is told yet, whichever the walk reaches first.
    ForEachObjectiveAction(ForgetTold, nullptr);
    // While the count is above 0, OnSectorDataLoaded only notes the request. It is a count and not
    // a flag because a script may enter a sector during a walk; the inner entry then leaves the
    // noted request to the outer walk.
    ++mWalking;
    ForEachSectorObjectiveAction(gCurrentSector.c_str(), EnterSectorAction, nullptr);
    --mWalking;
    if (mDataAsked && !mWalking)
        OnSectorDataLoaded();
}

void MissionManager::OnSectorDataLoaded()
{
    // Data an actor's script loads as it is told come after the walk that told it.
    if (mWalking)
    {
        mDataAsked = true;
        return;
    }
    ++mWalking;
    do
    {
        // Cleared before the walk, so a request made during it survives and brings another pass.
        // The loop ends after a pass in which no data were asked for.
        mDataAsked = false;
        ForEachSectorObjectiveAction(gCurrentSector.c_str(), SectorDataLoadedAction, nullptr);
    } while (mDataAsked);
    --mWalking;
}

int32_t MissionManager::CompleteAction(int32_t objectiveIndex, int32_t actionIndex)
{
    Objective* objective = GetObjective(objectiveIndex);
    // Code 3 stands for an empty or out-of-range objective slot; other non-zero results come from
    // the objective and are passed on unchanged.
    if (!objective)
        return 3;
    const int32_t result = objective->CompleteAction(actionIndex);
    if (result != 0)
        return result;
    // Once the action completes its objective, the whole table hears of it, the finished objective
    // included.
    if (objective->IsDone())
        for (int32_t i = 0; i < kMaxObjectives; ++i)
            if (Objective* other = GetObjective(i))
                other->OnObjectiveDone(objective, gCurrentSector);
    return 0;
}

int32_t MissionManager::OpenObjective(int32_t objectiveIndex)
{
    Objective* objective = GetObjective(objectiveIndex);
    if (!objective)
        return 0;
    objective->Open(gCurrentSector);
    return 1;
}

int32_t MissionManager::FindActionByName(const char* sector, const char* name, int32_t* objective,
                                         int32_t* action) const
{
    if (!sector || !name)
        return 0;
    for (int32_t i = 0; i < kMaxObjectives; ++i)
    {
        Objective* candidate = GetObjective(i);
        if (!candidate || candidate->GetSector() != sector)
            continue;
        for (int32_t a = 0; a < kMaxActions; ++a)
        {
            ObjectiveAction* entry = candidate->GetAction(a);
            if (!entry)
                continue;
            // An action with an actor name is found by that name alone; its mark name counts only
            // when the actor name is empty.
            const std::string& own = entry->mActorName.empty() ? entry->mMarkName : entry->mActorName;
            if (own == name)
            {
                *objective = i;
                *action = a;
                // The first match wins, in order of objective and then action. The two outputs are
                // written only here, so a failed search leaves them untouched.
                return 1;
            }
        }
    }
    return 0;
}

// A walk that answers 0 ends the whole pass with 0. Slots are read as the loop reaches them, so an
// objective the function adds further on is still visited.
int32_t MissionManager::ForEachObjectiveAction(Objective::ActionFunction function, void* data) const
{
    for (int32_t i = 0; i < kMaxObjectives; ++i)
        if (Objective* objective = GetObjective(i))
            if (!objective->ForEachAction(function, data))
                return 0;
    return 1;
}

// A null sector matches no objective, and the pass then answers 1 as a completed one does.
int32_t MissionManager::ForEachSectorObjectiveAction(const char* sector, Objective::ActionFunction function,
                                                     void* data) const
{
    for (int32_t i = 0; i < kMaxObjectives; ++i)
        if (Objective* objective = GetObjective(i))
            if (sector && objective->GetSector() == sector && !objective->ForEachAction(function, data))
                return 0;
    return 1;
}

// ---- Mission files -----------------------------------------------------------------------------------

MissionManager* MissionManager::Building()
{
    return gBuilding;
}

void MissionManager::SetBuilding(MissionManager* missions)
{
    gBuilding = missions;
    // Ending the construction also drops the reference to the objective being built.
    if (!missions)
        SetBuildingObjective(nullptr);
}

Objective* MissionManager::BuildingObjective()
{
    return gBuildingObjective;
}

void MissionManager::SetBuildingObjective(Objective* objective)
{
    // Taking the new reference first keeps the objective alive when it is set a second time.
    if (objective)
        objective->AddRef();
    if (gBuildingObjective)
        gBuildingObjective->Release();
    gBuildingObjective = objective;
}

int32_t MissionManager::SignaleticEffectId()
{
    return gSignaleticId;
}

void MissionManager::SetSignaleticEffectId(int32_t id)
{
    // Everything below -1 becomes -1, the value a mission run starts from: -5 gives -1, 0 stays 0.
    gSignaleticId = id < -1 ? -1 : id;
}
