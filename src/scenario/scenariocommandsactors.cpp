// The scenario commands on actors: their creation by type, paths and behaviours, animations,
// taking them out of the level and back, marks, enemies, the hero's lists and the objects
// hung on bones.
#include "frame.h"
#include "gameprofile.h"
#include "hbptr.h"
#include "mobiledof.h"
#include "pnjmove.h"
#include "rdanimrequest.h"
#include "rdnameidtable.h"
#include "scenario_local.h"
#include "scenaricmodule.h"
#include "scenariocommands.h"
#include "scenariocommands_local.h"
#include "scenarioslots.h"
#include "scriptvertex.h"
#include "sectordatamanager.h"
#include "tsactorlayer.h"
#include "tsheroactor.h"
#include "tsinventory.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsscriptbinding.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "yoscenaricmark.h"

#include <vector>

namespace
{
struct CarriedObject
{
    HbHandlePtr hero;
    HbHandlePtr node;
    int32_t bone = -1;
};

CarriedObject& Carried()
{
    static auto* carried = new CarriedObject();
    return *carried;
}

void AddToLevel(W3dNode* node)
{
    W3dFrame* root = scmd::LevelRoot();
    if (node && root && node->GetParent() != root && node != root)
        root->AttachChild(node);
}

void RemoveFromLevel(W3dNode* node)
{
    W3dFrame* root = scmd::LevelRoot();
    if (node && root && node->GetParent() == root)
        root->RemoveChild(node);
}

YoScenaricMark* FindMark(const std::string& name)
{
    TsMarkSystem* marks = TsGetMarkSystem();
    return marks ? marks->FindMark(name.c_str()) : nullptr;
}

/// Calls the actor's script method with the argument tuple and drops the tuple (null: no
/// call) and any error the call left. The method's result; 4 when there was no argument.
int32_t CallScriptMethodWith(TsActor* actor, const char* method, PyObject* argument)
{
    const int32_t result = argument ? TsActorCallScriptMethod(actor, method, argument) : 4;
    Py_XDECREF(argument);
    PyErr_Clear();
    return result;
}

int CallWithTwoStrings(const HbCommandArgs& args, int32_t count, const char* method, const char* a, const char* b)
{
    if (args.GetCount() != count || scmd::Int(args, 1) != 0)
        return 1;
    const int32_t slot = scmd::Slot(args, 2);
    if (slot < 0)
        return 0;
    if (TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot))
        CallScriptMethodWith(actor, method, Py_BuildValue("(ss)", a, b));
    return 1;
}

/// Bonus, Door, MobileDof, Gard and ExplosiveObject. failure is what a refused line answers.
int CreateActor(const HbCommandArgs& args, const char* className, const char* package, int failure)
{
    using namespace scmd;
    const int32_t form = Int(args, 1);
    if (args.GetCount() < 11 || (form != 1 && form != 2))
        return failure;
    const int32_t slot = Slot(args, 2);
    if (slot < 0)
        return failure;
    const std::string& name = Text(args, 3);
    TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot);
    if (!actor)
    {
        const std::string data = std::string(package) + "." + Text(args, 11);
        const char* cls = form == 2 ? Text(args, 13).c_str() : className;
        GameProfile* profile = Profile();
        SectorDataManager* sectors = SectorDataManager::Existing();
        // The copy a sector's record made stands for the one this line makes: the script's name
        // is let go for him (given back when he cannot be made), and he takes over from the copy.
        PyObject* standIn = profile && sectors ? sectors->StandIn(profile->sectorId.c_str(), name.c_str()) : nullptr;
        PyObject* main = TsScriptMainModule();
        if (standIn && main)
        {
            Py_INCREF(standIn);
            PyDict_DelItemString(PyModule_GetDict(main), name.c_str());
            PyErr_Clear();
        }
        const bool made = TsCreateScriptObject(cls, name.c_str(), data.c_str()) == 0;
        // The actor the line made: its script object's, which the name now holds. Another of the name may
        // stand before him in the world's list (the copy, one the level keeps its own way), and the name finds
        // that one; an object bound to none is looked for by the name.
        PyObject* object = made && main ? PyDict_GetItemString(PyModule_GetDict(main), name.c_str()) : nullptr;
        actor = !made ? nullptr : ScenaricGetBoundActor(object);
        if (made && !actor)
            actor = TsFindActorByName(name.c_str());
        if (standIn)
        {
            if (!made && main && !PyDict_GetItemString(PyModule_GetDict(main), name.c_str()))
                PyDict_SetItemString(PyModule_GetDict(main), name.c_str(), standIn);
            PyErr_Clear();
            Py_DECREF(standIn);
        }
        if (!actor)
            return failure;
        HbHandlePtr alive(actor);
        // The start method's behaviour unless the sector's record gives him one: a line run
        // after the entry's restore makes one the record never named (made after the leave) or
        // has reached already in this entry.
        const bool stored = profile && sectors && sectors->RecordReaches(profile->sectorId.c_str(), actor);
        if (!stored)
        {
            const int32_t result = CallScriptMethodWith(actor, "main", PyUnicode_FromString(Text(args, 10).c_str()));
            if (result != 0 || !alive.IsValid())
                return failure;
        }
        actor->mScenarioSlot = slot;
    }
    ScenarioActorSlots::Set(slot, actor);
    actor->mMustBeUpdated = Int(args, 12);
    W3dNode* node = actor->GetNode();
    if (actor->mMustBeUpdated)
        AddToLevel(node);
    else
        RemoveFromLevel(node);
    const Vector position = Vec(args, 4);
    const Vector direction = Vec(args, 7);
    ScenarioActorSlots::SetPosition(slot, position);
    ScenarioActorSlots::SetDirection(slot, direction);
    if (node)
    {
        node->SetWorldPosition(&position);
        node->LookAlong(&direction);
    }
    TsMotorSkills* skills = actor->GetMotorSkills();
    if (auto* move = skills ? HbCastTo<PnjMoveMSState>(skills->FindSkill(PnjMoveMSState::kName)) : nullptr)
        move->mHomePosition = position;
    return 1;
}

void TakeOut(int32_t slot)
{
    TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot);
    if (!actor || !actor->mMustBeUpdated)
        return;
    if (W3dNode* node = actor->GetNode())
    {
        ScenarioActorSlots::SetPosition(slot, *node->GetWorldPosition());
        ScenarioActorSlots::SetDirection(slot, *node->GetWorldAt());
        actor->mMustBeUpdated = 0;
        RemoveFromLevel(node);
    }
    else
        actor->mMustBeUpdated = 0;
}

void PutBack(int32_t slot)
{
    TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot);
    if (!actor || actor->mMustBeUpdated)
        return;
    actor->mMustBeUpdated = 1;
    W3dNode* node = actor->GetNode();
    const Vector* position = ScenarioActorSlots::GetPosition(slot);
    const Vector* direction = ScenarioActorSlots::GetDirection(slot);
    if (!node || !position || !direction)
        return;
    AddToLevel(node);
    node->SetWorldPosition(position);
    node->LookAlong(direction);
}

/// The bone of the hero (mode 0) or of the slot's actor (mode 1) the node goes on.
void HangOnBone(W3dNode* node, int32_t mode, int32_t holderSlot, const std::string& heroBone,
                const std::string& actorBone)
{
    TsActor* holder = nullptr;
    const std::string* bone = nullptr;
    if (mode == 0)
    {
        holder = scmd::Hero();
        bone = &heroBone;
    }
    else if (mode == 1)
    {
        holder = ScenarioActorSlots::GetAs<TsActor>(holderSlot);
        bone = &actorBone;
    }
    else
        return;
    NameIdTable* bones = NameIdTable::Bones();
    const int32_t boneId = bones ? bones->FindIdByName(bone->c_str()) : 0;
    if (mode == 0 && holder && boneId == kScenarioCarriedObjectBone)
    {
        Carried().hero.Assign(holder);
        Carried().node.Assign(node);
        Carried().bone = boneId;
    }
    if (Frame* frame = node->GetEngineFrame())
        Frame::SetIdentity(frame);
    auto* model = holder ? HbCastTo<W3dAnimObject>(holder->GetNode()) : nullptr;
    if (!model)
        return;
    node->SetFlags(node->GetFlags() | W3dNode::kVisible);
    model->AttachNode(node, boneId);
}

/// HangOnBone as an object line asks: the mode in argument 2; at `holderAt`, the holder's slot
/// (mode 1) and the hero's bone, the actor's bone after it. 0 for a holder slot out of range.
int HangAsLineSays(W3dNode* node, const HbCommandArgs& args, int32_t holderAt)
{
    const int32_t mode = scmd::Int(args, 2);
    const int32_t holder = mode == 1 ? scmd::Slot(args, holderAt) : -1;
    if (mode == 1 && holder < 0)
        return 0;
    HangOnBone(node, mode, holder, scmd::Text(args, holderAt), scmd::Text(args, holderAt + 1));
    return 1;
}
} // namespace

ScenarioHeroHooks& ScenarioGetHeroHooks()
{
    static ScenarioHeroHooks hooks;
    return hooks;
}

int32_t ScenarioGetCarriedBone(TsActor* hero)
{
    CarriedObject& carried = Carried();
    if (!hero || !carried.hero.IsValid() || carried.hero.GetObject() != hero || !carried.node.IsValid())
        return -1;
    return carried.bone;
}

W3dNode* ScenarioGetCarriedNode(TsActor* hero)
{
    return ScenarioGetCarriedBone(hero) < 0 ? nullptr : static_cast<W3dNode*>(Carried().node.GetObject());
}

void ScenarioForgetCarriedObject()
{
    Carried().hero.Reset();
    Carried().node.Reset();
    Carried().bone = -1;
}

namespace scmd
{
int SetActorPath(const HbCommandArgs& args)
{
    return CallWithTwoStrings(args, 4, "setActorPathFromScenaric", Text(args, 3).c_str(), "");
}

int SetActorRestrictionPath(const HbCommandArgs& args)
{
    return CallWithTwoStrings(args, 4, "setActorPathFromScenaric", "", Text(args, 3).c_str());
}

int SetActorBhvScenaricCallBack(const HbCommandArgs& args)
{
    return CallWithTwoStrings(args, 5, "addWantedBhvCallBackFromScenaric", Text(args, 3).c_str(),
                              Text(args, 4).c_str());
}

int PlayAnim(const HbCommandArgs& args)
{
    if (args.GetCount() < 10 || Int(args, 1) != 1)
        return 1;
    const int32_t slot = Slot(args, 4);
    if (slot < 0)
        return 0;
    if (TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot))
    {
        const float blend = Real(args, 6);
        // A blend, duration or fraction the request refuses fails the line.
        if (AnimRequestPlay(actor, Text(args, 5).c_str(), Int(args, 2), Int(args, 3) == 0 ? 16u : 0u, blend, blend,
                            Real(args, 7) / 100.0f, Real(args, 8) / 100.0f, Real(args, 9)) == 4)
            return 0;
    }
    return 1;
}

const ActorLineClass kBonusLine{"ClassBonusObject", "Actors.Object.Bonus"};
const ActorLineClass kDoorLine{"ClassDoor", "Actors.Object.Door"};
const ActorLineClass kGardLine{"ClassGardWithGraph", "Actors.characters"};
const ActorLineClass kExplosiveObjectLine{"ClassExplosiveObject", "Actors.Object.explosive"};

template <const ActorLineClass& kLine> int CreateActorLine(const HbCommandArgs& args)
{
    return CreateActor(args, kLine.className, kLine.package, 0);
}
template int CreateActorLine<kBonusLine>(const HbCommandArgs&);
template int CreateActorLine<kDoorLine>(const HbCommandArgs&);
template int CreateActorLine<kGardLine>(const HbCommandArgs&);
template int CreateActorLine<kExplosiveObjectLine>(const HbCommandArgs&);

int MobileDof(const HbCommandArgs& args)
{
    CreateActor(args, "ClassMobileDof", "Actors.Object.MobileDof", 1);
    // The door starts from where the line put it.
    const int32_t slot = args.GetCount() > 2 ? Slot(args, 2) : -1;
    auto* dof = slot >= 0 ? HbCastTo<::MobileDof>(ScenarioActorSlots::GetAs<TsActor>(slot)) : nullptr;
    W3dNode* node = dof ? dof->GetNode() : nullptr;
    if (Frame* frame = node ? node->GetEngineFrame() : nullptr)
    {
        dof->ReadEndFrames();
        dof->mRest = frame->modelling;
        dof->ComputeTravel();
    }
    return 1;
}

int SetActorState(const HbCommandArgs& args)
{
    const int32_t count = args.GetCount();
    if (count < 2 || Int(args, 1) != 0)
        return 1;
    const int32_t mode = Int(args, 2);
    std::vector<int32_t> slots;
    if (mode == 1 || mode == 2)
        slots.push_back(Int(args, 3));
    else if (mode == 3 || mode == 4)
    {
        // The listed slots, never beyond the tokens the line holds.
        const int32_t listed = Int(args, 3);
        if (listed < 0 || listed > count - 4)
            return 0;
        for (int32_t i = 0; i < listed; ++i)
            slots.push_back(Int(args, 4 + i));
    }
    else
        return 1;
    for (int32_t slot : slots)
        if (!ScenarioActorSlots::IsIndex(slot))
            return 0;
    for (int32_t slot : slots)
    {
        if (mode == 1 || mode == 3)
            TakeOut(slot);
        else
            PutBack(slot);
    }
    return 1;
}

int SetActorPosition(const HbCommandArgs& args)
{
    if (args.GetCount() != 4 || Int(args, 1) != 0)
        return 1;
    const int32_t slot = Slot(args, 2);
    if (slot < 0)
        return 0;
    TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(slot);
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    YoScenaricMark* mark = FindMark(Text(args, 3));
    if (node && mark)
    {
        node->SetWorldPosition(&mark->mMatrix.pos);
        node->LookAlong(&mark->mMatrix.at);
    }
    return 1;
}

int SetEnemy(const HbCommandArgs& args)
{
    if (args.GetCount() == 3 || Int(args, 1) != 0)
        return 1;
    const int32_t a = Slot(args, 2);
    const int32_t b = Slot(args, 3);
    if (a < 0 || b < 0)
        return 0;
    TsActor* actor = ScenarioActorSlots::GetAs<TsActor>(a);
    TsActor* enemy = ScenarioActorSlots::GetAs<TsActor>(b);
    if (!actor || !enemy || !enemy->GetScriptObject())
        return 1;
    return CallScriptMethodWith(actor, "setEnemy", Py_BuildValue("(O)", enemy->GetScriptObject())) == 0 ? 1 : 0;
}

int SetPhysicalInventoryAction(const HbCommandArgs& args)
{
    if (args.GetCount() < 2)
        return 1;
    const int32_t mode = Int(args, 2);
    const std::string& item = Text(args, 3);
    TsHeroActor* hero = Hero();
    const ScenarioHeroHooks& hooks = ScenarioGetHeroHooks();
    TsInventory* inventory = hero && hooks.inventory ? hooks.inventory(hero) : nullptr;
    TsInventory* equipment = hero && hooks.equipment ? hooks.equipment(hero) : nullptr;
    if (mode == 0)
    {
        if (inventory && inventory->Contains(item.c_str()))
            inventory->RemoveItem(item.c_str());
        else if (equipment)
            equipment->RemoveItem(item.c_str());
        return 1;
    }
    if (mode == 1)
    {
        if (Int(args, 1) != 0)
            LogText(Text(args, 5).c_str());
        return 1;
    }
    if (mode != 2)
        return 1;
    // Dropping an object at a mark.
    if (!hero)
        return 0;
    TsInventory* list = inventory && inventory->Contains(item.c_str()) ? inventory : nullptr;
    if (!list)
    {
        if (!equipment || !equipment->Contains(item.c_str()))
            return 0;
        list = equipment;
        const char* inHand = hooks.itemInHand ? hooks.itemInHand(hero) : nullptr;
        if (inHand && item == inHand && hooks.previousWeaponInHand)
            hooks.previousWeaponInHand(hero);
    }
    // The item may be the actor's last holder: the actor is held until its drop is done.
    TsInventoryItem* carried = list->FindItem(item.c_str());
    TsActor* held = carried ? carried->GetActor() : nullptr;
    if (held)
        held->AddRef();
    struct Hold
    {
        TsActor* actor;
        ~Hold()
        {
            if (actor)
                actor->Release();
        }
    } hold{held};
    TsActor* dropped = list->RemoveByName(item.c_str());
    YoScenaricMark* mark = FindMark(Text(args, 4));
    if (!dropped || !mark)
        return 1;
    // A script actor however the level script keeps it (stored under its name, in a list, not at all): its
    // script drops it, and one without a DropObject method answers 0.
    PyObject* script = dropped->GetScriptObject();
    if (!script || script == Py_None)
        return 0;
    PyObject* position = ScriptNewVertex(mark->mMatrix.pos.x, mark->mMatrix.pos.y, mark->mMatrix.pos.z);
    PyObject* at = ScriptNewVertex(mark->mMatrix.at.x, mark->mMatrix.at.y, mark->mMatrix.at.z);
    PyObject* argument = position && at ? Py_BuildValue("(OOi)", position, at, Int(args, 5)) : nullptr;
    Py_XDECREF(position);
    Py_XDECREF(at);
    return CallScriptMethodWith(dropped, "DropObject", argument) == 0 ? 1 : 0;
}

/// The opening of the lines on a node's slot: form 0 and a slot in the table. False with the
/// line's answer when the line stops there (another form is done, a slot out of the table refused).
static bool NodeSlotLine(const HbCommandArgs& args, int32_t slotArg, int32_t& slot, int& answer)
{
    answer = Int(args, 1) != 0 ? 1 : 0;
    slot = answer ? -1 : Slot(args, slotArg);
    return slot >= 0;
}

int AttachedObjectCreate(const HbCommandArgs& args)
{
    int32_t slot;
    int answer;
    if (!NodeSlotLine(args, 3, slot, answer))
        return answer;
    W3dNode* node = ScenarioActorSlots::GetAs<W3dNode>(slot);
    if (!node)
    {
        node = NodeResource(Text(args, 10));
        if (!node)
            return 1;
        // The slot is weak: the level keeps the node.
        ScenarioKeepForLevel(node);
        ScenarioActorSlots::Set(slot, node);
    }
    if (node->GetParent())
        return 1;
    return HangAsLineSays(node, args, 11);
}

int AttachObjectOnActor(const HbCommandArgs& args)
{
    int32_t slot;
    int answer;
    if (!NodeSlotLine(args, 3, slot, answer))
        return answer;
    W3dNode* node = ScenarioActorSlots::GetAs<W3dNode>(slot);
    if (!node || node->GetParent())
        return 1;
    return HangAsLineSays(node, args, 4);
}

int DetachObjectFromActor(const HbCommandArgs& args)
{
    int32_t slot;
    int answer;
    if (!NodeSlotLine(args, 2, slot, answer))
        return answer;
    W3dNode* node = ScenarioActorSlots::GetAs<W3dNode>(slot);
    if (!node)
        return 1;
    if (auto* model = HbCastTo<W3dAnimObject>(node->GetParent()))
        model->DetachNode(node);
    CarriedObject& carried = Carried();
    if (carried.node.IsValid() && carried.node.GetObject() == node)
        ScenarioForgetCarriedObject();
    return 1;
}
} // namespace scmd
