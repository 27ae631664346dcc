// The actor layer's start-up, the family registrations and the lookups by name.
#include "tsactorlayer.h"

#include "animmovectrl.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "tsdof.h"
#include "tsdofskills.h"
#include "tsevent.h"
#include "tseventboxes.h"
#include "tsfamilytable.h"
#include "tsfmod.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsnothingtodo.h"
#include "tsscriptbinding.h"
#include "tssenses.h"
#include "tsskillregistry.h"
#include "tssoundmodule.h"
#include "tssplinedatabase.h"
#include "tstrigger.h"
#include "w3dnode.h"

#include <Python.h>

namespace
{
// Connects the actor layer to the script world and lets native code reach actors by name or script
// object. The install fills the family table, queues skill registrations and gives the script
// world small functions through which it calls back into this layer. The lookups walk the script
// world's actor list, and the by-name calls run one of them first, then pass the actor on to the
// script binding. Subscriptions are stored as event records that belong to the actor once it
// accepts them.
struct FamilyName
{
    const char* name;
    int32_t value;
};

// Apart from UndefinedFamily, each value is a single bit, so families combine into one mask:
// HeroFamily with HeroEnemyFamily gives 5. The bit 128 has no name in this table.
constexpr FamilyName kFamilies[] = {
    {"UndefinedFamily", 0},  {"HeroFamily", 1},       {"HeroFriendFamily", 2},  {"HeroEnemyFamily", 4},
    {"WeaponFamily", 8},     {"HeroWeaponFamily", 16}, {"SaveActorFamily", 32}, {"TriggerFamily", 64},
    {"faction0", 256},       {"faction1", 512},       {"faction2", 1024},       {"faction3", 2048},
    {"faction4", 4096},      {"faction5", 8192},      {"faction6", 16384},      {"faction7", 32768},
    {"DofFamily", 65536},    {"CameraCollFamily", 131072},
};

/// Registered before the entry point, as the scripts expect the table filled at start.
struct FamilyRegistration
{
    // Runs during static initialisation. If the table has no instance at that point the call does
    // nothing, and TsActorsInstall repeats it later.
    FamilyRegistration() { TsRegisterFamilies(); }
} gFamilyRegistration;

void FillActorTools(PyObject* module)
{
    PyActorToolsInit(module);
}

int PublishSkillConstant(const char* name, int32_t value)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // Without a script world the constant is not stored and the result is -1.
    return world ? world->AddSkillConstant(name, value) : -1;
}

void FillSoundModule(PyObject* module)
{
    TsSoundModuleInit(module);
}

void StopAllSoundChannels()
{
    TsFModStopAllChannels();
}

bool InWorld(TsActor* actor)
{
    return actor && actor->mRegistered;
}
} // namespace

void TsRegisterFamilies()
{
    TsFamilyTable* table = TsFamilyTable::Instance();
    if (!table)
        return;
    // A name already in the table keeps the value it has, which is what makes repeated calls
    // harmless.
    for (const FamilyName& family : kFamilies)
        if (!table->FindByName(family.name))
            table->AddEntry(family.name, family.value);
}

void TsActorsInstall(ScriptWorldManager* world)
{
    TsRegisterFamilies();
    TsRegisterActorTypes();
    TsAnimActorInstallRequestHooks();
    if (TsSkillRegistry* registry = TsSkillRegistry::Instance())
    {
        registry->SetConstantPublisher(PublishSkillConstant);
        TsNothingToDoQueueRegistration(registry);
        TsDofSkillsQueueRegistration(registry);
    }
    TsSensesInstall(world, TsSkillRegistry::Instance());
    if (world)
    {
        world->Hooks().fillActorToolsModule = FillActorTools;
        world->Hooks().fillSoundModule = FillSoundModule;
        world->Hooks().stopAllSoundChannels = StopAllSoundChannels;
        // A graph of another class gives -1, so it cannot be mistaken for a pathfinder with 0
        // cells.
        world->Hooks().graphCellCount = [](HbRoot* graph) -> int32_t
        {
            auto* pathfinder = HbCastTo<TsAStarPathfinder>(graph);
            return pathfinder ? pathfinder->GetCellCount() : -1;
        };
        world->Hooks().isSplineDatabase = [](HbRoot* resource) -> int32_t
        { return HbCastTo<TsSplineDataBase>(resource) ? 1 : 0; };
        // The movement controllers keep actors on the graph the level loads.
        world->Hooks().levelGraphChanged = [](HbRoot* graph)
        { AnimMoveCtrl::SetLevelGraph(HbCastTo<TsAStarPathfinder>(graph)); };
        // The hook above reports later changes; a graph that is already loaded is handed over
        // here.
        AnimMoveCtrl::SetLevelGraph(HbCastTo<TsAStarPathfinder>(world->GetAStar()));
        TsMarkSystemInstall(world);
        TsEventBoxesInstall(world);
        TriggerManager::Install(world);
    }
}

TsActor* TsFindActorByName(const char* name)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world || !name)
        return nullptr;
    // The list stores untyped pointers, so the cast below relies on its holding nothing but
    // TsActor objects.
    for (HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        if (actor->GetName() == name)
            return actor;
    }
    return nullptr;
}

TsActor* TsFindActorOfScriptObject(PyObject* object)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world || !object)
        return nullptr;
    // The hero is tested before the list, so he is found whether or not the list contains him.
    if (TsActor* hero = world->GetHero(); hero && hero->GetScriptObject() == object)
        return hero;
    for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
        if (auto* actor = static_cast<TsActor*>(node->value); actor->GetScriptObject() == object)
            return actor;
    return nullptr;
}

int32_t TsActorRequestBehaviour(TsActor* actor, const char* behaviour, PyObject* parameter)
{
    if (!InWorld(actor) || !behaviour)
        return 0;
    // The "O" format takes a reference of its own on the parameter; the caller's reference is
    // untouched.
    PyObject* args = parameter ? Py_BuildValue("(isO)", 0, behaviour, parameter) : Py_BuildValue("(is)", 0, behaviour);
    if (!args)
    {
        // A failed build leaves a Python exception pending, which would otherwise surface in some
        // later, unrelated call.
        PyErr_Clear();
        return 4;
    }
    int32_t result = TsActorCallScriptMethod(actor, "requestBehaviourFromScenaric", args);
    Py_DECREF(args);
    return result;
}

int32_t TsActorByNameCallScript(const char* name, const char* behaviour, PyObject* parameter)
{
    TsActor* actor = TsFindActorByName(name);
    if (!actor)
        return 4;
    // An actor out of play (its must-be-updated flag clear) takes no behaviour from a box.
    return actor->mMustBeUpdated ? TsActorRequestBehaviour(actor, behaviour, parameter) : 0;
}

int32_t TsActorByNameBehaviourNameEquals(const char* name, const char* text)
{
    TsActor* actor = TsFindActorByName(name);
    return actor ? TsActorBehaviourNameEquals(actor, text) : 0;
}

int32_t TsActorByNameGetBehaviourName(const char* name, std::string& out)
{
    // Cleared before the lookup, so a caller reusing its string does not see an old name when no
    // actor matches.
    out.clear();
    TsActor* actor = TsFindActorByName(name);
    return actor ? TsActorGetBehaviourName(actor, out) : 1;
}

const char* TsActorGetChangingSkillName(TsActor* actor)
{
    TsMotorSkills* skills = actor ? actor->GetMotorSkills() : nullptr;
    return skills ? skills->GetCurrentSkillName() : nullptr;
}

int32_t TsActorSubscribe(TsActor* actor, int32_t id, uint32_t mask, PyObject* callable, float radius, TsActor* other)
{
    if (!actor)
        return 0;
    TsEvent* event = actor->FindEvent(id);
    bool fresh = event == nullptr;
    // The other actor is stored just for a new record; renewing a subscription changes its
    // callable, mask and value but leaves the target as it was.
    if (fresh)
    {
        event = new TsEvent();
        event->id = id;
        event->SetTarget(other);
    }
    event->SetCallable(callable);
    event->familyMask = mask;
    if (id >= kEventTimer1 && id <= kEventTimer4)
    {
        event->value = radius;
        event->period = radius;
    }
    else
    {
        // An actor without a node or bounding sphere keeps the radius 0.
        if (radius == 0.0f)
        {
            W3dNode* node = actor->GetNode();
            const Sphere* sphere = node ? node->GetBoundingSphere() : nullptr;
            radius = sphere ? sphere->radius : 0.0f;
        }
        // The square lets distances be compared without a square root: a radius of 300 is stored
        // as 90000.
        event->value = radius * radius;
    }
    // A reused record already belongs to the actor and is not added again. A new one that is
    // refused still belongs to this function, hence the delete.
    if (fresh && !actor->AddEvent(event))
    {
        delete event;
        return 0;
    }
    return 1;
}
