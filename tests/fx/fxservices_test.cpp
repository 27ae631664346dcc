// The effect services: the shared context and its one-shot plays, the script module "fx"
// (its functions, constants and argument errors, plays at a point and on an actor's node).
#include "fx_fixture.h"
#include "scriptworld_fixture.h"

#include "fxcontext.h"
#include "frame.h"
#include "script_fixture.h"
#include "fxphysics.h"
#include "fxservices.h"
#include "kemitter.h"
#include "kfxmanagerimp.h"
#include "kparticle.h"
#include "clump.h"
#include "w3dframe.h"
#include "w3dobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace scriptworldtest
{
namespace
{
using fxtest::ParseBody;

// Runs script text against the fx module and then looks at what it left behind: the shared
// context, the manager's render lists and the effect attached to a node. The Set functions only
// fill the context; Play reads it and starts an emitter, at the context's point or on its node.
// Two definitions exist, 44 with priority 1 and 45 with priority 2, so the list an emitter lands
// in tells which one was played. The context outlives a test and is therefore reset at both ends.
class FxModule : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // A fixed seed makes the random part of the emitters repeat from run to run.
        KfxSetSharedSeed(1);
        KfxManagerImp& manager = KfxManagerImp::Instance();
        manager.SetDefinitionCount(kFxEffectCount);
        // Only these two slots get an emitter class; tests use the others as missing definitions.
        for (int32_t id : {44, 45})
        {
            manager.LoadDefinition(id, FxEffectScriptName(id));
            auto parsed = ParseBody(id == 44 ? "Priority 1" : "Priority 2");
            ASSERT_EQ(parsed.result, 1) << parsed.report;
            auto* c = new KEmitterClass();
            ASSERT_TRUE(c->Build(*parsed.def));
            manager.GetDefinition(id)->AddClass(c);
        }
        // Has to follow the loop, because the lists are assigned from the priorities of the
        // classes added there.
        manager.AssignRenderLists();
        FxServicesInstall();
        // The new reference is dropped once both dictionaries hold their own: the interpreter's
        // module table, for import, and __main__, for plain use of the name.
        PyObject* module = PyModule_New("fx");
        FxModuleFill(module, 0);
        PyDict_SetItemString(PyImport_GetModuleDict(), "fx", module);
        PyDict_SetItemString(scripttest::MainDict(), "fx", module);
        Py_DECREF(module);
        FxContextGet()->Reset();
    }
    void TearDown() override
    {
        // The services are shut down while the interpreter and the world still exist; the base
        // takes those away last.
        FxServicesShutdown();
        FxContextGet()->Reset();
        PyDict_DelItemString(PyImport_GetModuleDict(), "fx");
        ScriptWorldTest::TearDown();
    }

    static KfxManagerImp& Manager() { return KfxManagerImp::Instance(); }
    /// Instances linked in the list of group 2, priority p.
    static int32_t Linked(int32_t p) { return Manager().GetList(10 + p)->Count(); }
    /// The actor's script object in __main__ under its name.
    FakeActor* Scripted(const char* name, Placement placement = kInScene)
    {
        // The position 5, 6, 7 differs from the points the tests set, so a play at the actor
        // cannot pass for a play at a point. With kNoNode the actor exists for scripts but has no
        // node.
        FakeActor* actor = Listed(name, {5, 6, 7}, HeroEnemyFamily, placement);
        PyDict_SetItemString(scripttest::MainDict(), name, actor->GetScriptObject());
        return actor;
    }
};

TEST_F(FxModule, ConstantsAndFunctions)
{
    // The numbers do not run on within a family: id_impact_6 is 54, but id_impact_7 is 58, after
    // id_foot_3 at 57. Scripts therefore have to go by the names.
    EXPECT_EQ(Eval("(fx.id_explosion_1, fx.id_signaletic_15, fx.id_impact_1, fx.id_impact_6, fx.id_foot_3, "
                   "fx.id_impact_7, fx.id_explosion_6)"),
              "(0, 33, 44, 54, 57, 58, 59)");
    EXPECT_EQ(Eval("len([n for n in dir(fx) if n.startswith('id_')])"), "60");
    EXPECT_EQ(Eval("sorted(n for n in dir(fx) if not n.startswith(('id_', '__')))"),
              "['ContextReset', 'Play', 'SetAngle', 'SetNode', 'SetOrientation', 'SetPosition']");
}

TEST_F(FxModule, PlayAtAPointLinksAOneShotThere)
{
    // Exec returns the error text, so an empty string means that every line ran.
    ASSERT_EQ(Exec("fx.ContextReset(1, 2)\nfx.SetOrientation(vertex(0, 1, 0))\nfx.SetAngle(90.0)\n"
                   "fx.SetPosition(vertex(1, 2, 3))\nfx.Play(fx.id_impact_1)"),
              "");
    ASSERT_EQ(Linked(1), 1);
    // List 11 is 10 plus priority 1. Its head's next is an emitter only because the count was
    // asserted to be one.
    auto* e = static_cast<KEmitterStd*>(KEmitter::FromNode(Manager().GetList(11)->head.next));
    ASSERT_NE(e, nullptr);
    const Vector at = e->mAtomic->object.frame->modelling.pos;
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    EXPECT_FLOAT_EQ(at.y, 2.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
    const FxContext* shared = FxContextGet();
    EXPECT_FLOAT_EQ(shared->angle, 90.0f);
    EXPECT_FLOAT_EQ(shared->direction[1], 1.0f) << "Play does not reset the context";
    EXPECT_FLOAT_EQ(shared->scale, 1.0f);
}

TEST_F(FxModule, WrongArgumentsRaiseAndLeaveTheContext)
{
    FakeActor* bare = Scripted("bare", kNoNode);
    (void)bare;
    // Gives the position a known value: if the failing call with (4, 5, 6) wrote anything,
    // position[0] would no longer be 1.
    ASSERT_EQ(Exec("fx.SetPosition(vertex(1, 2, 3))"), "");
    // The types are strict: a tuple of three numbers is no vertex, and the integer 3 is no Float.
    // An id of 61 is the first one above the range.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fx.SetPosition((4, 5, 6))", "FxServicesContextSetPosition : Object is not a vertex"},
        {"fx.SetOrientation(1.0)", "FxServicesContextSetOrientation : Object is not a vertex (vector)"},
        {"fx.SetAngle(3)", "FxServicesContextSetAngle : Object is not a Float"},
        {"fx.SetNode('nobody')", "FxServicesContextSetNode : Object is not an actor"},
        {"fx.SetNode(bare)", "FxServicesContextSetNode : Actor has no node"},
        {"fx.Play(61)", "FxServicesPlay : effect id 61 out of range"},
        {"fx.Play(-1)", "FxServicesPlay : effect id -1 out of range"},
    };
    for (const auto& [code, text] : cases)
    {
        std::string error = Exec(code);
        EXPECT_NE(error.find(text), std::string::npos) << code << ": " << error;
    }
    EXPECT_NE(Exec("fx.Play('x')"), "") << "the parse error of the interpreter";
    // 60 is one past the last named effect and still accepted: it plays nothing and raises
    // nothing.
    EXPECT_EQ(Exec("fx.Play(60)"), "") << "no effect";
    const FxContext* shared = FxContextGet();
    EXPECT_FLOAT_EQ(shared->position[0], 1.0f);
    // The direction still has the value from the reset, as the one call to SetOrientation failed.
    EXPECT_FLOAT_EQ(shared->direction[2], 1.0f);
    EXPECT_EQ(shared->node, nullptr);
    EXPECT_EQ(Linked(1) + Linked(2), 0);
}

TEST_F(FxModule, PlaysOnANodeShareItsEffectObject)
{
    FakeActor* crate = Scripted("crate");
    ASSERT_EQ(Exec("fx.SetNode(crate)"), "");
    EXPECT_EQ(FxContextGet()->node, crate->GetNode());
    EXPECT_EQ(FxContextGet()->frame, crate->GetNode()->GetEngineFrame());
    // The first play attaches an effect object to the node and the second adds its emitter to the
    // same one: one attachment, two emitters, each in the list of its own priority.
    ASSERT_EQ(Exec("fx.Play(fx.id_impact_1)\nfx.Play(fx.id_impact_2)"), "");
    HbPtrArray& attachments = crate->GetNode()->GetAttachments();
    ASSERT_EQ(attachments.GetCount(), 1);
    // The array's elements carry no type, so the pointer goes through HbRoot to the checked cast,
    // which gives null for another class.
    KFX* effect = HbCastTo<KFX>(static_cast<HbRoot*>(attachments[0]));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(FxContextGet()->effect, effect);
    EXPECT_EQ(effect->GetEmitterCount(), 2);
    EXPECT_EQ(Linked(1), 1);
    EXPECT_EQ(Linked(2), 1);
    EXPECT_EQ(effect->IsFinished(), 0) << "started";
    // A play of a missing definition on the node binds nothing more.
    ASSERT_EQ(Exec("fx.Play(fx.id_smoke_1)"), "");
    EXPECT_EQ(effect->GetEmitterCount(), 2);
}

TEST_F(FxModule, APlayAfterTheBoundNodesActorIsDestroyedPlaysAtThePointInstead)
{
    FakeActor* crate = Scripted("crate");
    // The point is set before the node, so that the context has somewhere to fall back to when the
    // node is gone.
    ASSERT_EQ(Exec("fx.SetPosition(vertex(1, 2, 3))\nfx.SetNode(crate)\nfx.Play(fx.id_impact_1)"), "");
    ASSERT_EQ(Linked(1), 1);
    // The actor goes, and with it its node and the node's effect object.
    mWorld->RemoveActor(crate);
    // The fixture's list must forget the actor before the release, or the teardown would release
    // it again.
    mActors.erase(std::find(mActors.begin(), mActors.end(), crate));
    PyDict_DelItemString(scripttest::MainDict(), "crate");
    crate->Release();
    const FxContext* shared = FxContextGet();
    // No script call came in between: the three pointers were cleared by the destruction itself.
    EXPECT_TRUE(shared->node == nullptr);
    EXPECT_TRUE(shared->frame == nullptr);
    EXPECT_TRUE(shared->effect == nullptr);
    ASSERT_EQ(Exec("fx.Play(fx.id_impact_2)"), "");
    ASSERT_EQ(Linked(2), 1) << "a one-shot";
    auto* e = static_cast<KEmitterStd*>(KEmitter::FromNode(Manager().GetList(12)->head.next));
    // 3 is the z of the point that was set; the actor stood at z = 7.
    EXPECT_FLOAT_EQ(e->mAtomic->object.frame->modelling.pos.z, 3.0f);
}

/// An actor whose node is a static object with a clump, in no scene: a door, a weapon kept
/// in the inventory.
class ObjectActor : public FakeActor
{
public:
    // Gives back the reference the test took on the object, so the object goes together with its
    // actor.
    ~ObjectActor() override
    {
        if (mObject)
            mObject->Release();
    }
    W3dNode* GetNode() override { return mObject; }
    W3dObject* mObject = nullptr;
};

// The object gives its effect back before its clump's frames go: the emitters' frames hang
// under them and are the effect's to free.
class FxOnObjects : public FxModule, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Must be set before the base set-up, which starts the engine with or without its free
        // lists.
        mNoEngineFreeLists = GetParam();
        FxModule::SetUp();
    }
};

TEST_P(FxOnObjects, AnEffectPlayedOnAnObjectOutsideTheSceneGoesWithIt)
{
    auto* door = new ObjectActor();
    door->AddRef();
    door->mName = "door";
    // A plain string serves as the script object here. The local reference is dropped after it has
    // been handed over, and the X form tolerates null.
    PyObject* name = PyUnicode_FromString("door");
    door->SetScriptObject(name);
    Py_XDECREF(name);
    door->mObject = W3dObject::Create();
    door->mObject->AddRef();
    Clump* clump = Clump::Create();
    ASSERT_NE(clump, nullptr);
    // The global qualifier is needed because the fixture has a method named Frame, called at the
    // end of this test, which hides the class.
    clump->frame = ::Frame::Create();
    door->mObject->SetClump(clump);
    mWorld->AddActor(door);
    PyDict_SetItemString(scripttest::MainDict(), "door", door->GetScriptObject());

    ASSERT_EQ(Exec("fx.SetNode(door)\nfx.Play(fx.id_impact_1)"), "");
    KFX* effect = HbCastTo<KFX>(static_cast<HbRoot*>(door->mObject->GetAttachments()[0]));
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetEmitterCount(), 1);
    // Shows the dependency: the emitter's frame is a child of the clump's frame, so the effect has
    // to free it before the clump goes.
    EXPECT_EQ(effect->GetEmitter(0)->mAtomic->object.frame->parent, clump->frame);
    ASSERT_EQ(Linked(1), 1);

    mWorld->RemoveActor(door);
    PyDict_DelItemString(scripttest::MainDict(), "door");
    // Drops the last reference; the destructor then releases the object, and with it the effect.
    door->Release();
    EXPECT_EQ(Linked(1), 0) << "the emitter went with its effect";
    // One more frame after the destruction would run into the emitter if anything still pointed at
    // it.
    Frame(1.0f / 60.0f);
}

// The parameter means no free lists, so true gets the name WithoutFreeLists.
INSTANTIATE_TEST_SUITE_P(EngineFreeLists, FxOnObjects, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WithoutFreeLists" : "WithFreeLists"; });

TEST_F(FxModule, ContextEntryPoints)
{
    FakeActor* crate = Scripted("crate");
    // Leaves a node in the shared context, which the play at a point has to clear instead of
    // attaching to it.
    ASSERT_EQ(Exec("fx.SetNode(crate)"), "");
    const float at[3] = {7, 8, 9};
    const float up[3] = {0, 1, 0};
    EXPECT_EQ(PlayFxAt(44, at, up), 1);
    const FxContext* shared = FxContextGet();
    EXPECT_EQ(shared->node, nullptr) << "a stale node is cleared";
    EXPECT_EQ(shared->frame, nullptr);
    EXPECT_FLOAT_EQ(shared->position[2], 9.0f);
    EXPECT_FLOAT_EQ(shared->direction[1], 1.0f);
    EXPECT_EQ(Linked(1), 1);
    EXPECT_EQ(crate->GetNode()->GetAttachments().GetCount(), 0);

    // A caller may pass its own context in place of the shared one.
    FxContext own;
    own.position[0] = 3;
    EXPECT_EQ(FxPlayOneShot(45, &own), 1);
    EXPECT_EQ(Linked(2), 1);
    for (int32_t id : {60, -1, 61})
        EXPECT_EQ(FxPlayOneShot(id, nullptr), 0) << id;

    // The effect goes straight into the shared context, with no node involved. Binding with a null
    // context then adds the emitter to this effect, so null stands for the shared one.
    KFX* effect = new KFX();
    FxContextGet()->effect = effect;
    EXPECT_EQ(FxBindDefinition(44, nullptr), 1);
    EXPECT_EQ(FxBindDefinition(46, nullptr), 0) << "an empty slot";
    EXPECT_EQ(effect->GetEmitterCount(), 1);
    delete effect;
    // The context does not own the effect made here, so the pointer is cleared by hand after the
    // delete, before the teardown resets the context.
    FxContextGet()->effect = nullptr;

    for (int i = 0; i < 100; ++i)
    {
        // The lower bound may be returned, the upper one may not.
        const float r = RandomFloatInRange(-2.0f, 3.0f);
        EXPECT_GE(r, -2.0f);
        EXPECT_LT(r, 3.0f);
    }
}
} // namespace
} // namespace scriptworldtest

namespace scriptworldtest
{
namespace
{
TEST_F(FxModule, PhysicAnswersForActorsWithNodesOnly)
{
    FakeActor* crate = Scripted("crate");
    FakeActor* bare = Scripted("bare", kNoNode);
    (void)crate, (void)bare;
    PyObject* module = PyModule_New("physic");
    PhysicsModuleFill(module, 0);
    PyDict_SetItemString(scripttest::MainDict(), "physic", module);
    Py_DECREF(module);
    // The tuple runs from left to right: the crate is registered, taken off again, and SetDirty
    // answers 1 with nothing left to wake.
    EXPECT_EQ(Eval("(physic.Register(crate), physic.UnRegister(crate), physic.SetDirty(crate))"), "(1, 1, 1)");
    // Unlike the fx functions, these answer 0 for a wrong object and raise nothing. The string
    // 'crate' is not the actor, although it has the same name. Only a missing argument raises.
    EXPECT_EQ(Eval("(physic.Register(bare), physic.Register('crate'), physic.UnRegister(5), physic.SetDirty(None))"),
              "(0, 0, 0, 0)");
    EXPECT_NE(Exec("physic.Register()"), "") << "the parse error";
    // This fixture's teardown does not empty the physics, so the test does it while the nodes are
    // alive.
    PhysicsFreeAll();
    PyDict_DelItemString(scripttest::MainDict(), "physic");
}
} // namespace
} // namespace scriptworldtest
