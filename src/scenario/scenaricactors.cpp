// The actor functions of the module "scenaric": creating, listing and deleting actors, the
// hero, models, visibility and collision switches, shooting frames, animations and the object
// in hand; and the family and hit-point functions.
#include "frame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "mobiledof.h"
#include "scenario_local.h"
#include "scenaricmodule.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsactortyperegistry.h"
#include "tsanimactor.h"
#include "tsheroactor.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "weaponshoot.h"

#include <cmath>

namespace
{
// Lets Python scripts create, find, change and remove the game's actors. A script object reaches
// its actor through the binding that CreateActor makes and DeleteActor drops; functions given an
// existing actor look it up through ScenaricActorArg or ScenaricNodeArg, which set the Python
// error when there is nothing to work on. Work then goes to the actor itself, to its node, or to
// the script world that lists the actors and knows the hero. The world is asked for at the point
// of use and may be null. The method table at the end publishes the functions by name.
ScriptWorldManager* World()
{
    return ScriptWorldManager::Instance();
}

// ---- Creation and the script world's list ------------------------------------------------------

PyObject* CreateActor(PyObject*, PyObject* args)
{
    // PyArg_ParseTuple gives a borrowed reference here, so this function must not release the
    // script object.
    PyObject* object = nullptr;
    int type = 0;
    if (!PyArg_ParseTuple(args, "Oi:CreateActor", &object, &type))
        return nullptr;
    TsActorTypeRegistry* types = TsActorTypeRegistry::Instance();
    TsActor* actor = types ? types->Create(type) : nullptr;
    if (!actor)
        return ScenaricFail("Actor creation failed");
    // A missing world does not fail the call: the hero slot and the list are skipped, but the two
    // bindings below are still made.
    ScriptWorldManager* world = World();
    if (world && HbCastTo<TsHeroActor>(actor))
        world->SetHero(actor);
    // The link is kept on both sides. ScenaricGetBoundActor finds the actor in the table and then
    // accepts it only if its own script object is the same one, so leaving out this call or
    // ScenaricBindActor would make later lookups fail.
    actor->BindScriptObject(object);
    if (world)
        world->AddActor(actor);
    ScenaricBindActor(object, actor);
    // The script world's list (and the hero slot) hold the actor from here on.
    actor->Release();
    Py_RETURN_NONE;
}

// Finds the actor first, then cuts the script's link, then takes the actor off the world's list.
// The table holds only a weak handle, so dropping the entry does not release the actor and the
// pointer is still good for RemoveActor. A second call with the same object raises a TypeError.
PyObject* DeleteActor(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:DeleteActor", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "DeleteActor");
    if (!actor)
        return nullptr;
    // A holder may keep the actor alive past its removal (the last reference in a hand): the
    // script's object must not reach it any more, or handing it on would work on an actor the
    // level no longer has.
    ScenaricUnbind(object);
    if (World())
        World()->RemoveActor(actor);
    Py_RETURN_NONE;
}

// Makes the same AddActor call as CreateActor, for an actor that is already bound. Neither the
// bindings nor the hero slot are touched.
PyObject* AddActorToGreen(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:AddActorToGreen", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "AddActorToGreen");
    if (!actor)
        return nullptr;
    if (World())
        World()->AddActor(actor);
    Py_RETURN_NONE;
}

// Gives the script the flag as a Python integer, not a bool. On a failed lookup the nullptr passes
// on the TypeError that ScenaricActorArg has set.
PyObject* IsActorMustBeUpdated(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:IsActorMustBeUpdated", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "IsActorMustBeUpdated");
    return actor ? PyLong_FromLong(actor->mMustBeUpdated) : nullptr;
}

PyObject* GetHeroPyActor(PyObject*, PyObject*)
{
    TsActor* hero = World() ? World()->GetHero() : nullptr;
    PyObject* script = hero ? hero->GetScriptObject() : nullptr;
    if (!script)
        Py_RETURN_NONE;
    // The actor's pointer is passed on as a result, and Python takes over one reference with each
    // result. Without this increment the caller's release would use up a reference that belongs to
    // someone else.
    Py_INCREF(script);
    return script;
}

// Compares the profile's hero group with the main one. With no manager, state or profile the
// answer is 0, not an error, so a script cannot tell "another hero" from "no game running".
PyObject* IsCurrentHeroJohn(PyObject*, PyObject*)
{
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    return PyLong_FromLong(profile && profile->heroGroup == GameProfile::kMainHeroGroup ? 1 : 0);
}

// ---- Models --------------------------------------------------------------------------------------------

/// Takes the node out of the level's root, loads the model, hangs the new node under the root
/// and gives it the old node's place and facing.
PyObject* ReplaceModel(TsActor* actor, int32_t (*load)(TsActor*, const char*, const char*), const char* id,
                       const char* parameters)
{
    W3dFrame* root = ScenaricLevelRoot();
    W3dNode* old = actor->GetNode();
    // Place and facing are copied by value before the load, because the load may replace the node
    // they are read from.
    Vector position = {};
    Vector at = {};
    if (old)
    {
        position = *old->GetWorldPosition();
        at = *old->GetWorldAt();
        // The actor keeps its own reference on the node it leaves.
        if (root && old->GetParent() == root)
            root->RemoveChild(old);
    }
    // The result is checked only after the node is back under the root. If a load fails and leaves
    // the actor its old node, that node was taken out above and would otherwise stay out of the
    // level.
    const int32_t loaded = load(actor, id, parameters);
    W3dNode* node = actor->GetNode();
    // A node that already hangs under the root is not attached twice, and the root is never
    // attached to itself.
    if (node && root && node->GetParent() != root && node != root)
        root->AttachChild(node);
    if (!loaded)
        return ScenaricFail("Resource not defined");
    // An actor that had no node before has no place to hand over, so its first model stays where
    // the load put it.
    if (old && node)
    {
        node->LookAlong(&at);
        node->SetWorldPosition(&position);
    }
    Py_RETURN_NONE;
}

// The lambda captures nothing, so it converts to the plain function pointer ReplaceModel takes.
// LoadModel needs no parameters, hence the nullptr in their place.
PyObject* SetModel(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* id = nullptr;
    if (!PyArg_ParseTuple(args, "Os:SetModel", &object, &id))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetModel");
    if (!actor)
        return nullptr;
    return ReplaceModel(
        actor, [](TsActor* a, const char* model, const char*) { return a->LoadModel(model); }, id, nullptr);
}

PyObject* SetModelAndParameters(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* id = nullptr;
    const char* parameters = nullptr;
    if (!PyArg_ParseTuple(args, "Oss:SetModelAndParameters", &object, &id, &parameters))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetModelAndParameters");
    if (!actor)
        return nullptr;
    // Only the mobile degree-of-freedom actors load a model with parameters; another actor
    // is left as it is.
    if (!HbCastTo<MobileDof>(actor))
        return ScenaricFail("Resource not defined");
    // The order of the two strings turns round on the way: a script call with "a" as id and "b" as
    // parameters ends as Setup("b", "a"). The static_cast relies on the HbCastTo check just above.
    return ReplaceModel(
        actor,
        [](TsActor* a, const char* model, const char* loader)
        { return static_cast<MobileDof*>(a)->Setup(loader, model); },
        id, parameters);
}

// ---- Visibility and collision switches --------------------------------------------------------------

PyObject* SetActorVisible(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int visible = 0;
    if (!PyArg_ParseTuple(args, "Oi:SetActorVisible", &object, &visible))
        return nullptr;
    // An actor without a node raises a TypeError here, whereas ActorPlayAnim and IsHeadShoot
    // return None when there is no animated model to act on.
    W3dNode* node = ScenaricNodeArg(object, "SetActorVisible");
    if (!node)
        return nullptr;
    if (visible)
        node->Show();
    else
        node->Hide();
    Py_RETURN_NONE;
}

// Switches the movement and the shooting collision together. Any nonzero value counts as on, so 5
// and -1 both arrive as 1.
PyObject* SetActorCollideable(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int on = 0;
    if (!PyArg_ParseTuple(args, "Oi:SetActorCollideable", &object, &on))
        return nullptr;
    W3dNode* node = ScenaricNodeArg(object, "SetActorCollideable");
    if (!node)
        return nullptr;
    node->GetMoveCollisionSet().SetEnabled(on ? 1 : 0);
    node->GetShootCollisionSet().SetEnabled(on ? 1 : 0);
    Py_RETURN_NONE;
}

// A positive distance is stored as a whole number with the fraction cut off, so 150.9 becomes 150
// and 0.5 becomes 0. Zero, a negative number or NaN switches the node's movement collision off
// instead and leaves the stored distance alone. A later positive distance does not switch it on
// again; SetActorCollideable does.
PyObject* SetActorToActorCollDistance(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float distance = 0.0f;
    if (!PyArg_ParseTuple(args, "Of:SetActorToActorCollDistance", &object, &distance))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorToActorCollDistance");
    if (!actor)
        return nullptr;
    // The limit comes before the conversion because turning a float beyond the int32_t range into
    // an integer is undefined; infinity is stored as 1000000000.
    if (distance > 0.0f)
        actor->mActorCollisionDistance = distance < 1.0e9f ? int32_t(distance) : 1000000000;
    else if (W3dNode* node = actor->GetNode())
        node->GetMoveCollisionSet().SetEnabled(0);
    Py_RETURN_NONE;
}

PyObject* SetOverWrittingBBoxRadius(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float radius = 0.0f;
    if (!PyArg_ParseTuple(args, "Of:SetOverWrittingBBoxRadius", &object, &radius))
        return nullptr;
    if (!ScenaricActorArg(object, "SetOverWrittingBBoxRadius"))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* StopOverWrittingBBox(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:StopOverWrittingBBoxRadius", &object))
        return nullptr;
    if (!ScenaricActorArg(object, "StopOverWrittingBBox"))
        return nullptr;
    Py_RETURN_NONE;
}

// ---- The animated model ---------------------------------------------------------------------------------

Frame* BoneArg(W3dNode* node, PyObject* bone)
{
    const char* name = PyUnicode_Check(bone) ? PyUnicode_AsUTF8(bone) : nullptr;
    // PyUnicode_AsUTF8 can fail on a string that has no UTF-8 form and leaves an error behind.
    // SetActorFrames skips such a bone and returns None, and Python rejects a result that comes
    // with an error still set.
    if (!name)
        PyErr_Clear();
    return name ? ScenaricBoneFrame(node, name) : nullptr;
}

// The three bones have different uses: the first two become shoot frames 0 and 1 of the model, the
// third is added to its shooting collision set. An actor whose node is not an animated model is
// left as it is, without an error.
PyObject* SetActorFrames(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    PyObject* bones[3] = {};
    if (!PyArg_ParseTuple(args, "OOOO:SetShootFrames", &object, &bones[0], &bones[1], &bones[2]))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetActorFrames");
    if (!actor)
        return nullptr;
    W3dNode* node = actor->GetNode();
    auto* model = HbCastTo<W3dAnimObject>(node);
    if (!model)
        Py_RETURN_NONE;
    for (int32_t i = 0; i < 3; ++i)
    {
        // Bones are handled one by one. Passing None or an unknown name skips that slot, and the
        // others are still set.
        Frame* frame = BoneArg(node, bones[i]);
        if (!frame)
            continue;
        if (i < 2)
            model->SetShootFrame(i, frame);
        else
            model->GetShootCollisionSet().AddElementFrame(frame);
    }
    Py_RETURN_NONE;
}

// Starts the named animation on the model's motor. The script gets None whether or not the motor
// knows the name, and also when the node is not an animated model.
PyObject* ActorPlayAnim(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* animation = nullptr;
    if (!PyArg_ParseTuple(args, "Os:AddEventActor", &object, &animation))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "ActorPlayAnim");
    if (!actor)
        return nullptr;
    if (auto* model = HbCastTo<W3dAnimObject>(actor->GetNode()))
        model->GetMotor().PlayAnimByName(animation, 1, 0.0f);
    Py_RETURN_NONE;
}

// Despite its name this sets the head-shot flag and answers nothing: the script gets None, and the
// number is handed on as given.
PyObject* IsHeadShoot(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int on = 0;
    if (!PyArg_ParseTuple(args, "Oi:IsHeadShoot", &object, &on))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "IsHeadShoot");
    if (!actor)
        return nullptr;
    if (auto* model = HbCastTo<W3dAnimObject>(actor->GetNode()))
        model->SetHeadShot(on);
    Py_RETURN_NONE;
}

PyObject* SetObjectInHand(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    PyObject* held = nullptr;
    if (!PyArg_ParseTuple(args, "OO:SetObjectInHand", &object, &held))
        return nullptr;
    auto* holder = HbCastTo<TsAnimActor>(ScenaricActorArg(object, "SetObjectInHand"));
    // The holder can be null for two reasons. An unbound object already has its error set, and
    // that one is kept; a live actor of the wrong type has none yet, so it is set here.
    if (!holder)
        return PyErr_Occurred() ? nullptr : ScenaricFail("SetObjectInHand : trouble when attach object");
    // None empties the hand. This must come before the lookup below, which would reject None as an
    // unbound object.
    if (held == Py_None)
    {
        holder->SetWeapon(nullptr);
        Py_RETURN_NONE;
    }
    TsActor* weapon = ScenaricActorArg(held, "SetObjectInHand");
    if (!weapon)
        return nullptr;
    if (!holder->SetWeapon(weapon))
        return ScenaricFail("SetObjectInHand : trouble when attach object");
    // Runs only after the weapon was accepted, and looks at the holder's family at that moment. A
    // script must therefore call SetFamily before SetObjectInHand for this to apply; changing the
    // family later does not touch the gun.
    if (holder->mFamily & HeroEnemyFamily)
        if (auto* gun = HbCastTo<WeaponShoot>(weapon))
            gun->mHit.wideHit = 0;
    Py_RETURN_NONE;
}

// ---- Families and hit points ------------------------------------------------------------------------------

PyObject* SetFamily(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    unsigned int family = 0;
    if (!PyArg_ParseTuple(args, "OI:SetFamily", &object, &family))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetFamily");
    if (!actor)
        return nullptr;
    // Replaces the whole mask and adds nothing to it: family 6 followed by SetFamily with 1 leaves
    // 1. The "I" format does no overflow check, so bits above the width of an unsigned int are
    // lost silently.
    actor->mFamily = family;
    Py_RETURN_NONE;
}

PyObject* SetEnemyFamily(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    unsigned int family = 0;
    if (!PyArg_ParseTuple(args, "OI:SetEnemyFamily", &object, &family))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetEnemyFamily");
    if (!actor)
        return nullptr;
    // A mask of its own, replaced as a whole too. IsInFamily does not look at it.
    actor->mEnemyFamily = family;
    Py_RETURN_NONE;
}

PyObject* IsInFamily(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    unsigned int mask = 0;
    if (!PyArg_ParseTuple(args, "OI:IsInFamily", &object, &mask))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "IsInFamily");
    // Answers with the shared bits, not with 0 or 1: family 6 tested against mask 12 gives 4. A
    // script should test for nonzero, and one common bit is enough for that.
    return actor ? PyLong_FromUnsignedLong(actor->mFamily & mask) : nullptr;
}

PyObject* GetHitPoints(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetHitPoints", &object))
        return nullptr;
    // Without this test None would still fail in ScenaricActorArg, but with the general text about
    // an unbound object.
    if (object == Py_None)
        return ScenaricFail("Actor is None");
    TsActor* actor = ScenaricActorArg(object, "GetHitPoints");
    return actor ? PyLong_FromLong(actor->mHitPoints) : nullptr;
}

PyObject* SetHitPoints(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int points = 0;
    if (!PyArg_ParseTuple(args, "Oi:SetHitPoints", &object, &points))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetHitPoints");
    if (!actor)
        return nullptr;
    // Goes through the actor's method and not straight to mHitPoints. The number is not
    // range-checked here, so zero and negative values reach the method as they are.
    actor->SetHitPoints(points);
    Py_RETURN_NONE;
}

PyObject* GetMaxHitPoints(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "O:GetMaxHitPoints", &object))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "GetMaxHitPoints");
    return actor ? PyLong_FromLong(actor->mMaxHitPoints) : nullptr;
}

// Both numbers are required by the format. The maximum goes through the actor's method, while the
// parameter is written straight to its field afterwards, so SetMaxHitPoints still runs with the
// previous parameter in place.
PyObject* SetMaxHitPoints(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    int maximum = 0;
    int parameter = 0;
    if (!PyArg_ParseTuple(args, "Oii:SetMaxHitPoints", &object, &maximum, &parameter))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetMaxHitPoints");
    if (!actor)
        return nullptr;
    actor->SetMaxHitPoints(maximum);
    actor->mHitPointParameter = parameter;
    Py_RETURN_NONE;
}

// Python keeps pointers to these entries, so the table must have static storage. METH_VARARGS
// functions receive an argument tuple, METH_NOARGS ones a null second argument. The all-null entry
// ends the table and must stay last.
PyMethodDef gMethods[] = {
    {"CreateActor", CreateActor, METH_VARARGS, nullptr},
    {"DeleteActor", DeleteActor, METH_VARARGS, nullptr},
    {"AddActorToGreen", AddActorToGreen, METH_VARARGS, nullptr},
    {"IsActorMustBeUpdated", IsActorMustBeUpdated, METH_VARARGS, nullptr},
    {"GetHeroPyActor", GetHeroPyActor, METH_NOARGS, nullptr},
    {"IsCurrentHeroJohn", IsCurrentHeroJohn, METH_NOARGS, nullptr},
    {"SetModel", SetModel, METH_VARARGS, nullptr},
    {"SetModelAndParameters", SetModelAndParameters, METH_VARARGS, nullptr},
    {"SetActorVisible", SetActorVisible, METH_VARARGS, nullptr},
    {"SetActorCollideable", SetActorCollideable, METH_VARARGS, nullptr},
    {"SetActorToActorCollDistance", SetActorToActorCollDistance, METH_VARARGS, nullptr},
    {"SetOverWrittingBBoxRadius", SetOverWrittingBBoxRadius, METH_VARARGS, nullptr},
    {"StopOverWrittingBBox", StopOverWrittingBBox, METH_VARARGS, nullptr},
    {"SetActorFrames", SetActorFrames, METH_VARARGS, nullptr},
    {"ActorPlayAnim", ActorPlayAnim, METH_VARARGS, nullptr},
    {"IsHeadShoot", IsHeadShoot, METH_VARARGS, nullptr},
    {"SetObjectInHand", SetObjectInHand, METH_VARARGS, nullptr},
    {"SetFamily", SetFamily, METH_VARARGS, nullptr},
    {"SetEnemyFamily", SetEnemyFamily, METH_VARARGS, nullptr},
    {"IsInFamily", IsInFamily, METH_VARARGS, nullptr},
    {"GetHitPoints", GetHitPoints, METH_VARARGS, nullptr},
    {"SetHitPoints", SetHitPoints, METH_VARARGS, nullptr},
    {"GetMaxHitPoints", GetMaxHitPoints, METH_VARARGS, nullptr},
    {"SetMaxHitPoints", SetMaxHitPoints, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

// Hands out the table without its length; whoever walks it has to stop at the null entry.
PyMethodDef* ScenaricActorMethods()
{
    return gMethods;
}
