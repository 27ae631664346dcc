// The mission commands that mission files run (BeginCreateMission, CreateObjective,
// AddObjectiveAction, AddNeededObjective, AddObjective, EndCreateMission,
// SetSignaleticForAllObjectiveActions), and the services the missions reach the world through:
// marks, actors' scripts, the head-up display's texts and the effect markers.
#include "boardcontroltheme_ingame.h"
#include "fxcontext.h"
#include "fxservices.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hbcommand.h"
#include "kfxmanagerimp.h"
#include "missionmanager.h"
#include "scenario_local.h"
#include "scenariocommands_local.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsactorlayer.h"
#include "tsmarksystem.h"
#include "tsscriptbinding.h"
#include "w3dframe.h"
#include "wscene.h"
#include "yoscenaricmark.h"

#include <Python.h>

#include <cstdint>

namespace
{
// Builds missions from command lines and gives the mission code its way into the world. The
// commands share the mission being built, the current objective and the signaletic effect id, all
// held by MissionManager, so their order matters. BeginCreateMission fills in the mission,
// CreateObjective starts an objective, the action and needed-objective lines add to it,
// AddObjective hands it to the mission, and EndCreateMission closes the work. The signaletic id is
// read as each action is made, so it must be set before the actions it is meant for.
constexpr const char* kNoText = "INVALID_RESOURCE_ID";

// ---- Services ------------------------------------------------------------------------------------

W3dFrame* CurrentLevelRoot()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    // A scene without a level gives null even if it has a root, so markers are attached only while
    // a level is present.
    return scene && scene->GetLevel() ? scene->GetRoot() : nullptr;
}

// Leaves out untouched when it returns 0, so callers must test the result before using the point.
int32_t FindMarkPoint(const char* name, float out[3])
{
    TsMarkSystem* marks = TsGetMarkSystem();
    YoScenaricMark* mark = marks && name ? marks->FindMark(name) : nullptr;
    if (!mark)
        return 0;
    const Vector& at = mark->GetPosition();
    out[0] = at.x;
    out[1] = at.y;
    out[2] = at.z;
    return 1;
}

// Returns 1 once the actor was found and its script method called, whatever the call itself gave.
int32_t InitActor(const char* actorName, const char* argument)
{
    TsActor* actor = TsFindActorByName(actorName);
    if (!actor)
        return 0;
    PyObject* text = PyUnicode_FromString(argument);
    if (!text)
    {
        // A failed conversion, such as text that is not valid UTF-8, leaves a Python exception
        // set; it is cleared so that it does not surface in a later, unrelated call.
        PyErr_Clear();
        return 0;
    }
    TsActorCallScriptMethod(actor, "initObjectiveFromObjectiveManager", text);
    // Drops the reference that PyUnicode_FromString gave this function.
    Py_DECREF(text);
    return 1;
}

HbRoot* FindActor(const char* actorName)
{
    return TsFindActorByName(actorName);
}

void ShowText(const char* textId)
{
    if (BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find())
        hud->LogMessageFromResource(textId);
}

/// Binds the signaletic effect of that id to the effect object, at the node.
void BindMarkerEffect(KFX* effect, W3dFrame* node, int32_t effectId)
{
    // The context is obtained from FxContextGet and not made here, so it is reset before use to
    // drop earlier settings and again afterwards so that it does not keep pointing at this effect
    // and node.
    FxContext* context = FxContextGet();
    context->Reset();
    context->effect = effect;
    context->frame.Set(node->GetEngineFrame(), node);
    FxBindDefinition(effectId, context);
    context->Reset();
}

/// A frame node playing a signaletic effect; it holds one reference on each.
class EffectMarker : public MissionMarker
{
public:
    // Takes over references the caller has already added and adds none itself; the destructor
    // gives them back.
    EffectMarker(W3dFrame* node, KFX* effect, int32_t effectId) : mNode(node), mEffect(effect), mEffectId(effectId) {}
    ~EffectMarker() override
    {
        // The node leaves its parent while this object still holds its reference, and the effect
        // is stopped before it is released.
        Detach();
        if (mEffect)
        {
            mEffect->Stop();
            mEffect->Release();
        }
        mNode->Release();
    }
    int32_t Show(const float point[3]) override
    {
        W3dFrame* root = CurrentLevelRoot();
        if (!root)
            return 0;
        // Detaching first lets Show be called on a marker already shown: the node moves to the
        // current root and is not added twice.
        Detach();
        root->AddChild(mNode, nullptr);
        const Vector at = {point[0], point[1], point[2]};
        mNode->SetWorldPosition(&at);
        if (mEffect)
        {
            // The marker lives as long as the mission; every stage entry resets the effects'
            // emitters, so one shown at a later entry binds its effect again.
            if (mEffect->GetEmitterCount() == 0)
                BindMarkerEffect(mEffect, mNode, mEffectId);
            mEffect->Start();
        }
        return 1;
    }
    // Without a level it changes nothing and returns 0. With one it returns 1 even for a marker
    // already hidden, since detaching a node without a parent does nothing.
    int32_t Hide() override
    {
        if (!CurrentLevelRoot())
            return 0;
        Detach();
        if (mEffect)
            mEffect->Stop();
        return 1;
    }
    int32_t GetWorldPosition(float out[3]) const override
    {
        const Vector* at = mNode->GetWorldPosition();
        if (!at)
            return 0;
        out[0] = at->x;
        out[1] = at->y;
        out[2] = at->z;
        return 1;
    }
    int32_t GetEmitterCount() const override { return mEffect ? mEffect->GetEmitterCount() : 0; }
    HbRoot* GetNode() const override { return mNode; }
    int32_t IsPlaying() const override { return mEffect && !mEffect->IsFinished() ? 1 : 0; }

private:
    // The marker's own reference keeps the node alive once its parent has let go of it, so it can
    // be attached again later.
    void Detach()
    {
        if (W3dNode* parent = mNode->GetParent())
            parent->RemoveChild(mNode);
    }

    W3dFrame* mNode;
    KFX* mEffect;
    // Kept after creation because Show needs it to bind the effect again.
    int32_t mEffectId;
};

// The two AddRef calls make the references that the marker's destructor releases. The node has no
// parent yet, so nothing is placed in the level until Show. Null when no frame could be made.
MissionMarker* CreateMarker(int32_t effectId)
{
    W3dFrame* node = W3dFrame::Create();
    if (!node)
        return nullptr;
    node->AddRef();
    auto* effect = new KFX();
    effect->AddRef();
    BindMarkerEffect(effect, node, effectId);
    return new EffectMarker(node, effect, effectId);
}

// An empty string stands for no manager, no state or no profile.
std::string ProfileSector()
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    return profile ? profile->sectorId : std::string();
}

// The integer exists only so that the lambda runs during static initialisation, which installs the
// services before the game's own code asks for them.
[[maybe_unused]] const int sServices = []()
{
    MissionServices services;
    services.findMark = FindMarkPoint;
    services.initActor = InitActor;
    services.findActor = FindActor;
    services.showText = ShowText;
    services.createMarker = CreateMarker;
    services.profileSector = ProfileSector;
    MissionManager::SetServices(services);
    return 1;
}();

// ---- Commands --------------------------------------------------------------------------------------

std::string Text(const HbCommandArgs& args, int32_t index, const char* empty)
{
    const std::string& token = args.GetToken(index);
    // The placeholder must match the whole token: with "none" as the placeholder, "none" becomes
    // empty and "none2" is kept.
    return token == empty ? std::string() : token;
}

int32_t Int(const HbCommandArgs& args, int32_t index)
{
    return scmd::Int(args, index);
}

int BeginCreateMission(const HbCommandArgs& args)
{
    MissionManager* missions = MissionManager::Building();
    // The count includes token 0, so 3 means two parameters. As in most commands here, a line with
    // the wrong count is ignored and still returns 1.
    if (args.GetCount() != 3 || !missions)
        return 1;
    missions->mNumber = Int(args, 1);
    missions->mTitleText = Text(args, 2, kNoText);
    return 1;
}

int CreateObjective(const HbCommandArgs& args)
{
    if (args.GetCount() != 7)
        return 1;
    auto* objective = new Objective();
    objective->mId = Int(args, 1);
    objective->mSector = args.GetToken(2);
    // Categories are numbered from 1 in the file; the lowest integer has none below it.
    const int32_t category = Int(args, 3);
    objective->mCategory = category == INT32_MIN ? INT32_MIN : category - 1;
    objective->mActive = Int(args, 4) != 0 ? 1 : 0;
    objective->mDescriptionText = Text(args, 5, kNoText);
    objective->mCompletionText = Text(args, 6, kNoText);
    // From here the action and needed-objective lines apply to this objective, until AddObjective
    // clears it.
    MissionManager::SetBuildingObjective(objective);
    return 1;
}

int AddObjectiveAction(const HbCommandArgs& args)
{
    Objective* objective = MissionManager::BuildingObjective();
    if (args.GetCount() != 6 || !objective)
        return 1;
    const std::string actor = Text(args, 3, "none");
    const std::string argument = Text(args, 4, "none");
    // An actor needs an argument: a named actor with "none" for its argument drops the line, while
    // "none" for both goes on as an action without an actor.
    if (!actor.empty() && argument.empty())
        return 1;
    const int32_t id = Int(args, 1);
    // Only slots 0 to 14 exist; an action for another slot is never built.
    if (id < 0 || id >= Objective::kMaxActions)
        return 1;
    auto* action = new ObjectiveAction();
    action->mId = id;
    action->mMarkName = Text(args, 2, "none");
    action->mActorName = actor;
    action->mArgument = argument;
    action->mMessageText = Text(args, 5, kNoText);
    const int32_t signaletic = MissionManager::SignaleticEffectId();
    // The upper bound is exclusive; an id outside 0 to kMaxEffectId - 1 becomes -1, which means no
    // marker below.
    action->mEffectId = signaletic >= 0 && signaletic < MissionManager::kMaxEffectId ? signaletic : -1;
    action->ReadPoint();
    // Only an action without an actor gets a marker of its own, and only if an effect is chosen
    // and the service is installed.
    if (action->mActorName.empty() && action->mEffectId != -1 && MissionManager::Services().createMarker)
        action->SetMarker(MissionManager::Services().createMarker(action->mEffectId));
    objective->SetAction(id, action);
    // The action starts out active exactly when its objective was created active.
    action->mActive = objective->mActive;
    return 1;
}

int AddNeededObjective(const HbCommandArgs& args)
{
    Objective* objective = MissionManager::BuildingObjective();
    if (args.GetCount() != 2 || !objective)
        return 1;
    objective->AddNeeded(Int(args, 1));
    return 1;
}

int AddObjective(const HbCommandArgs&)
{
    MissionManager* missions = MissionManager::Building();
    if (Objective* objective = MissionManager::BuildingObjective(); missions && objective)
        missions->SetObjective(objective);
    // Cleared even when there was no mission to add to, so later action lines do nothing until the
    // next CreateObjective.
    MissionManager::SetBuildingObjective(nullptr);
    return 1;
}

int EndCreateMission(const HbCommandArgs&)
{
    // Only the building pointer is cleared; after this BeginCreateMission and AddObjective find no
    // mission until another is set.
    MissionManager::SetBuilding(nullptr);
    return 1;
}

int SetSignaleticForAllObjectiveActions(const HbCommandArgs& args)
{
    if (args.GetCount() != 2)
        return 1;
    // Looks only among modules already imported and imports nothing. The dictionary and the module
    // are borrowed references, so neither is released.
    PyObject* modules = Py_IsInitialized() ? PyImport_GetModuleDict() : nullptr;
    PyObject* fx = modules ? PyDict_GetItemString(modules, "fx") : nullptr;
    if (!fx || !PyModule_Check(fx))
        return 1;
    PyObject* value = PyObject_GetAttrString(fx, args.GetToken(1).c_str());
    const bool isInt = value && PyLong_Check(value);
    long id = -1;
    if (isInt)
        id = PyLong_AsLong(value);
    // The attribute is a new reference, unlike the module, and may be null if the lookup failed.
    Py_XDECREF(value);
    // Clears the error left by a missing attribute or by an integer too large for a long.
    PyErr_Clear();
    // A name that is no integer in the module returns 0 and keeps the id set before.
    if (!isInt)
        return 0;
    // Values that do not fit become -1: 12 stays 12, while -5 and 3000000000 both give -1.
    MissionManager::SetSignaleticEffectId(id < -1 || id > INT32_MAX ? -1 : int32_t(id));
    return 1;
}

// Lets a plain function serve as a console command; the second argument of Execute is not passed
// on.
class MissionCommand : public HbCommand
{
public:
    using Body = int (*)(const HbCommandArgs&);
    MissionCommand(const char* name, const char* help, Body body) : HbCommand(name, help), mBody(body) {}
    int Execute(const HbCommandArgs& args, int32_t) override { return mBody(args); }

private:
    Body mBody;
};

// Static objects, so the commands and their bodies last as long as the program. A new command
// needs a row here and a function of the Body signature.
MissionCommand sCommands[] = {
    {"BeginCreateMission", "Start mission creation : update mission params and add ovjectives\n ", BeginCreateMission},
    {"CreateObjective", "Start mission creation : update mission params and add ovjectives\n ", CreateObjective},
    {"AddObjectiveAction", "Add objective action : Cree un sous objectif et l'ajoute a l'objective courant\n ",
     AddObjectiveAction},
    {"AddNeededObjective", "Add needed objective : Ajoute un objectif necessaire a l'activation du courant\n ",
     AddNeededObjective},
    {"AddObjective", "Add objective to the mission : Ajoute l'objectif cree a la mission\n ", AddObjective},
    {"EndCreateMission", "End mission creation : fin de creation de la mission.\n ", EndCreateMission},
    {"SetSignaleticForAllObjectiveActions",
     "Set a signaletic for all actions : definit un fx id pour toutes les actions.\n ",
     SetSignaleticForAllObjectiveActions},
};
} // namespace
