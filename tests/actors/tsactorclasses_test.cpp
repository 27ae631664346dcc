// The actor classes over a running script world: types and factories, the animated actor's
// model, weapon, bones, events and target search, degrees of freedom and dummies.
#include "animmovectrl.h"
#include "frame.h"
#include "gameplayactortypes.h"
#include "script_fixture.h"
#include "scriptworld_fixture.h"
#include "tsactortyperegistry.h"
#include "tsanimactor.h"
#include "tsdof.h"
#include "tsdummyactor.h"
#include "tsevent.h"
#include "tsmotorskill.h"
#include "tsmotorskills.h"
#include "virtualtargetactor.h"
#include "w3danimobject.h"
#include "w3dframe.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <gtest/gtest.h>

#include <vector>

namespace scriptworldtest
{
namespace tsactorclasses_test
{
namespace
{

namespace
{

/// An animated model whose bones are plain frames under its own frame.
class BonedModel : public W3dAnimObject
{
public:
    ~BonedModel() override
    {
        // Nodes attached to bones have to go before the bones do, since the loop below destroys
        // the frames they hang from.
        DetachAllNodes();
        for (Frame* bone : mBones)
        {
            // The link to the model's own frame is cut before the bone is destroyed, so that the
            // parent is not left with a dead child. The base class destructor runs after this
            // body, so the parent frame still exists here.
            Frame::RemoveChild(bone);
            Frame::Destroy(bone);
        }
    }
    // Bones are made on demand and in order: a first request for bone 7 creates bones 0 to 7 and
    // returns the last. A later request for the same id returns the same frame. Ids outside 0 to
    // 29 give null.
    Frame* GetBoneFrame(int32_t boneId) override
    {
        if (boneId < 0 || boneId >= 30)
            return nullptr;
        while (int32_t(mBones.size()) <= boneId)
        {
            mBones.push_back(Frame::Create());
            Frame::AddChild(GetEngineFrame(), mBones.back());
        }
        return mBones[size_t(boneId)];
    }
    // Indexed by bone id. The frames belong to this model and are destroyed with it.
    std::vector<Frame*> mBones;
};

// Records the event ids it receives, in order of arrival, and does nothing else, so a test can
// compare the whole sequence.
class EventSkill : public TsMotorSkill
{
public:
    explicit EventSkill(const char* name) : TsMotorSkill(nullptr, name) {}
    int32_t AttachTo(TsActor* owner) override
    {
        mOwner = owner;
        return 1;
    }
    void Init() override {}
    void Enter() override {}
    void Exit() override {}
    int32_t Loop() override { return 0; }
    void OnEvent(int32_t id) override { mEvents.push_back(id); }
    std::vector<int32_t> mEvents;
};

// Holds one reference on each actor passed to Own, so a test may drop or swap actors freely and
// still read them until TearDown.
class ActorClasses : public ScriptWorldTest
{
protected:
    void TearDown() override
    {
        // The actors are released while the world and its scene still stand. The base TearDown has
        // to come last, because an actor's end may still touch its node's place in the scene.
        for (TsActor* actor : mOwned)
            actor->Release();
        mOwned.clear();
        ScriptWorldTest::TearDown();
    }

    // Takes the fixture's reference and returns the pointer with its own type, so a test can
    // create and register an actor in one expression. The test must not release that reference
    // itself.
    template <typename T> T* Own(T* actor)
    {
        actor->AddRef();
        mOwned.push_back(actor);
        return actor;
    }

    /// An animated actor with a boned model hung under the level's root.
    TsAnimActor* Animated()
    {
        auto* actor = Own(new TsAnimActor());
        auto* model = new BonedModel();
        actor->SetModel(model);
        return actor;
    }

    std::vector<TsActor*> mOwned;
};

TEST_F(ActorClasses, TypesFollowTheGameplayIds)
{
    TsActorTypeRegistry* registry = TsActorTypeRegistry::Instance();
    ASSERT_NE(registry, nullptr);
    // The gameplay layer's own types, registered in any order around these.
    struct Stand : TsActorFactory
    {
        // The factory is never asked for an actor in this test; registering its name and id is
        // what matters, so null will do.
        TsActor* Create() override { return nullptr; }
    };
    const std::pair<const char*, int32_t> gameplay[] = {{"Hero", kActorTypeHero},
                                                        {"WeaponContact", kActorTypeWeaponContact},
                                                        {"WeaponShoot", kActorTypeWeaponShoot},
                                                        {"MobileDof", kActorTypeMobileDof}};
    // The registry is a shared instance, and an earlier test in the same process may have put
    // these names in already. Only the missing ones are added, which keeps the test independent of
    // run order.
    for (const auto& [name, id] : gameplay)
        if (!registry->FindByName(name))
        {
            EXPECT_EQ(registry->Register(new Stand(), name, id), 1) << name;
        }
    TsRegisterActorTypes();
    // Publishing comes after both groups are registered, since the checks below expect names from
    // both in the one module.
    ASSERT_EQ(registry->PublishToModule("actors_type"), 1);
    EXPECT_EQ(Eval("__import__('actors_type').Hero, __import__('actors_type').MobileDof"), "(1, 4)");
    EXPECT_EQ(Eval("tuple(getattr(__import__('actors_type'), n) for n in "
                   "('TsDummyActor', 'TsAnimActor', 'TsDof', 'TsGroupAnimActor'))"),
              "(5, 6, 7, 8)");

    // Each id must produce exactly the class registered for it. Descriptors are compared by
    // address, so a base class's descriptor would not pass for a derived one.
    const std::pair<int32_t, const HbClassDesc*> made[] = {{5, &TsDummyActor::sClassDesc},
                                                           {6, &TsAnimActor::sClassDesc},
                                                           {7, &TsDof::sClassDesc},
                                                           {8, &TsGroupAnimActor::sClassDesc}};
    for (const auto& [id, desc] : made)
    {
        TsActor* actor = registry->Create(id);
        ASSERT_NE(actor, nullptr) << id;
        EXPECT_EQ(actor->GetClassDesc(), desc) << id;
        // Create hands its caller one reference, so the single Release below ends the actor and
        // Own is not needed here.
        EXPECT_EQ(actor->GetRefCount(), 1);
        actor->Release();
    }
}

TEST_F(ActorClasses, ModelControllerTargetAndEvents)
{
    // An actor starts without a node or controller; both appear when a model is set. A last hit
    // event of -1 stands for none so far, as 0 could be mistaken for an id.
    auto* actor = Own(new TsAnimActor());
    EXPECT_EQ(actor->GetNode(), nullptr);
    EXPECT_EQ(actor->GetMoveController(), nullptr);
    EXPECT_EQ(actor->mLastHitEvent, -1);
    EXPECT_EQ(actor->mMovementFactor, 1.0f);

    auto* model = new BonedModel();
    actor->SetModel(model);
    ASSERT_EQ(actor->GetNode(), model);
    EXPECT_EQ(model->GetParent(), mScene->GetRoot());
    AnimMoveCtrl* controller = actor->GetMoveController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetActor(), actor);
    TsActor* target = actor->GetTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_NE(HbCastTo<VirtualTargetActor>(target), nullptr);
    // Compared by address: the actor hands out the model's own motor and not a copy.
    EXPECT_EQ(actor->GetAnimMotor(), &model->GetMotor());

    // The same model again: nothing new.
    actor->SetModel(model);
    // The old pointers must come back, because a rebuilt controller or target would leave anything
    // that had kept them pointing at the wrong object.
    EXPECT_EQ(actor->GetMoveController(), controller);
    EXPECT_EQ(actor->GetTarget(), target);

    // Animation events of the model reach the current skill.
    auto* skill = new EventSkill("MS_PROBE");
    ASSERT_EQ(actor->GetMotorSkills()->AddSkill(skill), 1);
    // Events go to the current skill, so the probe has to be made current before the model
    // delivers any.
    actor->GetMotorSkills()->LoopSkill("MS_PROBE");
    model->DeliverEvent(17);
    model->DeliverEvent(3);
    EXPECT_EQ(skill->mEvents, (std::vector<int32_t>{17, 3}));

    // A node that is not an animated model leaves the actor without one.
    W3dFrame* frame = W3dFrame::Create();
    actor->SetModel(frame);
    EXPECT_EQ(actor->GetNode(), nullptr);
    EXPECT_EQ(actor->GetMoveController(), nullptr) << "the controller went with the model";
    // This gives back the reference from Create. The actor did not adopt the frame as its node, so
    // the test still has to release it.
    frame->Release();
}

/// A skill that keeps references on the actors it lists (as a tank's keeps its guns).
class HoldingSkill : public TsMotorSkill
{
public:
    HoldingSkill() : TsMotorSkill(nullptr, "holding") {}
    // Returns the references taken in Hold, one for each entry. An actor held twice is listed
    // twice and released twice.
    ~HoldingSkill() override
    {
        for (TsActor* actor : mHeld)
            actor->Release();
    }
    void Init() override {}
    void Enter() override {}
    void Exit() override {}
    int32_t Loop() override { return 0; }
    int32_t AttachTo(TsActor* owner) override
    {
        mOwner = owner;
        return 1;
    }
    // Shows the held actors to a visitor function with a caller-supplied data pointer. This lets a
    // search for reference loops pass from an actor through its skill to further actors.
    void ForEachHeldActor(void (*visit)(TsActor* held, void* data), void* data) const override
    {
        for (TsActor* actor : mHeld)
            visit(actor, data);
    }
    void Hold(TsActor* actor)
    {
        actor->AddRef();
        mHeld.push_back(actor);
    }
    std::vector<TsActor*> mHeld;
};

TEST_F(ActorClasses, AFigureHoldsNothingThatHoldsItAndLetsGoOfWhatItHoldsAsItLeaves)
{
    // Figures without a model: nothing in their nodes tells what holds what.
    auto* a = Own(new TsAnimActor());
    auto* b = Own(new TsAnimActor());
    auto* c = Own(new TsAnimActor());
    ASSERT_EQ(a->SetWeapon(b), 1);
    ASSERT_EQ(b->SetWeapon(c), 1);
    // a already holds b and b holds c, so giving a to c would close the ring a, b, c, a. With
    // counted references such a ring would keep all three alive for good, hence the 0 and the
    // still empty hand.
    EXPECT_EQ(c->SetWeapon(a), 0) << "a chain back to itself";
    EXPECT_EQ(c->GetWeapon(), nullptr);
    // Through what a skill of one holds.
    auto* skill = new HoldingSkill();
    ASSERT_EQ(c->GetMotorSkills()->AddSkill(skill), 1);
    skill->Hold(a);
    // a lets b go first, so the refusal on the next line can come only from the path c, its skill,
    // a, and not from the weapon chain.
    EXPECT_EQ(a->SetWeapon(nullptr), 0);
    EXPECT_EQ(a->SetWeapon(c), 0) << "c's skill holds a";

    // Leaving the world for good: its hand and what its registrations name go.
    auto* watched = Own(new TsDummyActor());
    auto* event = new TsEvent();
    event->id = kEventSee;
    event->owner = b;
    event->callback = [](TsActor*, float, TsActor*) {};
    event->SetTarget(watched);
    ASSERT_EQ(b->AddEvent(event), 1);
    // The count is read after the subscription has its target, so it includes the event's
    // reference and must fall by exactly one.
    const int32_t references = watched->GetRefCount();
    b->LetGoOfHeldActors();
    EXPECT_EQ(b->GetWeapon(), nullptr);
    // The event can still be read here: letting go clears its target and deactivates it, but does
    // not free the record.
    EXPECT_EQ(event->target, nullptr);
    EXPECT_EQ(event->active, 0);
    EXPECT_EQ(watched->GetRefCount(), references - 1);
}

TEST_F(ActorClasses, WeaponsAndObjectsHangOnBones)
{
    TsAnimActor* actor = Animated();
    auto* model = static_cast<BonedModel*>(actor->GetModel());
    // SetWeapon(nullptr) answers 0 both with an empty hand and after really dropping a weapon, as
    // further down, so the result does not tell the two apart.
    EXPECT_EQ(actor->SetWeapon(nullptr), 0) << "nothing held";

    auto* weapon = Own(new TsDummyActor());
    W3dNode* node = weapon->GetNode();
    // The weapon is hidden and moved away on purpose, so that the checks below can see SetWeapon
    // show it and reset its placement. Without the reset its x would not come back as 0.
    node->SetFlags(node->GetFlags() & ~W3dNode::kVisible);
    const Vector away = {50, 60, 70};
    node->SetWorldPosition(&away);
    EXPECT_EQ(actor->SetWeapon(weapon), 1);
    EXPECT_EQ(model->GetAttachedNode(TsAnimActor::kWeaponBone), node);
    EXPECT_EQ(node->GetParent(), model);
    EXPECT_TRUE(node->GetFlags() & W3dNode::kVisible);
    EXPECT_EQ(Frame::GetWorldMatrix(node->GetEngineFrame())->pos.x, 0.0f) << "reset to the bone";
    EXPECT_EQ(actor->GetWeapon(), weapon);

    EXPECT_EQ(actor->SetWeapon(nullptr), 0);
    EXPECT_EQ(model->GetAttachedNode(TsAnimActor::kWeaponBone), nullptr);
    // A dropped weapon's node is left without a parent; it does not return to the level's root by
    // itself.
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(actor->GetWeapon(), nullptr);

    EXPECT_EQ(actor->AttachToBone(weapon, 7), 1);
    EXPECT_EQ(model->GetAttachedNode(7), node);
    // Clearing a bone with null answers 1 here, unlike SetWeapon(nullptr).
    EXPECT_EQ(actor->AttachToBone(nullptr, 7), 1);
    EXPECT_EQ(model->GetAttachedNode(7), nullptr);
}

TEST_F(ActorClasses, FindNearestTarget)
{
    TsAnimActor* self = Animated();
    mWorld->AddActor(self);
    self->mHitPoints = 10;
    // The searcher stands at the origin looking along +z.
    struct Spot
    {
        const char* name;
        Vector at;
        int32_t hitPoints;
    };
    // Within the 130 range and in front stand "aside" (distance 100, cosine 0.6), "ahead" (about
    // 100.1, cosine 0.999) and "close" (about 44.7, cosine 0.45). The others each fail one test:
    // "behind" has cosine -1, "far" is 200 away and "dead" has no hit points.
    const Spot spots[] = {
        {"aside", {80, 0, 60}, 5}, {"ahead", {5, 0, 100}, 5}, {"behind", {0, 0, -50}, 5},
        {"far", {0, 0, 200}, 5},   {"dead", {0, 0, 60}, 0},   {"close", {40, 0, 20}, 5},
    };
    for (const Spot& spot : spots)
        Listed(spot.name, spot.at)->mHitPoints = spot.hitPoints;
    // Each search starts facing +z again: a found target turns the searcher toward it.
    auto find = [self](uint32_t mask, float cosine, int32_t mode, int32_t event)
    {
        Frame::SetIdentity(self->GetNode()->GetEngineFrame());
        TsActor* actor = self->FindNearestTarget(mask, 130, cosine, mode, 0, event, 0);
        // The cast relies on every actor that can be found being a FakeActor made by Listed. The
        // searcher itself is not one and must not be returned.
        return actor ? static_cast<FakeActor*>(actor)->mName : std::string("none");
    };
    // Mode 1 prefers the best aligned target over the nearest, so "ahead" wins although "close" is
    // less than half as far.
    EXPECT_EQ(find(HeroEnemyFamily, 0, 1, 0), "ahead");
    const Vector at = *self->GetNode()->GetWorldAt();
    // The direction to (5, 0, 100) has x = 5 / sqrt(10025), about 0.0499.
    EXPECT_NEAR(at.x, 0.05f, 0.001f) << "turned toward the target";
    EXPECT_EQ(find(HeroEnemyFamily, 0, 0, 0), "close");
    // A tighter cone leaves "close" out of the nearest search.
    EXPECT_EQ(find(HeroEnemyFamily, 0.95f, 0, 0), "ahead");
    EXPECT_EQ(find(HeroFriendFamily, 0, 1, 0), "none");
    // A first event id that nobody subscribed to finds nothing.
    EXPECT_EQ(find(HeroEnemyFamily, 0, 1, 12345), "none");
}

TEST_F(ActorClasses, LocalDirectionsFollowTheNode)
{
    auto* dummy = Own(new TsDummyActor());
    const Vector east = {1, 0, 0};
    FrameLookAlong(dummy->GetNode()->GetEngineFrame(), &east);
    const Matrix* m = Frame::GetWorldMatrix(dummy->GetNode()->GetEngineFrame());
    Vector local;
    dummy->GetLocalDirection(&east, &local);
    EXPECT_NEAR(local.z, 1.0f, 1e-5f) << "straight ahead";
    EXPECT_NEAR(local.x, 0.0f, 1e-5f);
    // Three times the node's right vector would give a local x of 3. The result is 1 because
    // components are clamped to the range -1 to 1; the vector is not normalised.
    const Vector side = {m->right.x * 3, 0, m->right.z * 3};
    dummy->GetLocalDirection(&side, &local);
    EXPECT_EQ(local.x, 1.0f) << "clamped";
    EXPECT_NEAR(local.z, 0.0f, 1e-5f);
    // An actor without a node has no rotation to apply, so the vector passes through with the
    // clamp alone: -4 becomes -1 and 0.5 stays.
    auto* bare = Own(new TsGroupAnimActor());
    const Vector big = {-4, 2, 0.5f};
    bare->GetLocalDirection(&big, &local);
    EXPECT_EQ(local.x, -1.0f);
    EXPECT_EQ(local.z, 0.5f);
}

TEST_F(ActorClasses, DofGroupDummyAndFadeOut)
{
    auto* dof = Own(new TsDof());
    EXPECT_NE(dof->GetMotorSkills(), nullptr);
    // An empty name still gives the actor a node, a plain W3dFrame.
    EXPECT_EQ(dof->LoadModel(""), 1);
    ASSERT_NE(HbCastTo<W3dFrame>(dof->GetNode()), nullptr);
    EXPECT_EQ(dof->LoadModel("NO_SUCH_NODE_CLP"), 1) << "the model it has stays";

    auto* group = Own(new TsGroupAnimActor());
    // A group actor has no node of its own and accepts a model name it cannot resolve, so its
    // result says nothing about a model being loaded.
    EXPECT_EQ(group->GetNode(), nullptr);
    EXPECT_EQ(group->LoadModel("anything"), 1);
    EXPECT_NE(group->GetMotorSkills(), nullptr);

    // Without a mark system a dummy hangs under the level but is not placed.
    auto* dummy = Own(new TsDummyActor());
    EXPECT_EQ(dummy->PlaceAtMark("nowhere"), 0);
    EXPECT_EQ(dummy->GetNode()->GetParent(), mScene->GetRoot());

    TsAnimActor* actor = Animated();
    // The id is passed by address because the call resets it. Zero means no channel, and fading it
    // out is accepted as already done.
    uint16_t id = 0;
    EXPECT_EQ(TsAnimActorFadeOutChannel(actor, &id, 100), 1);
    EXPECT_EQ(id, 0);
    id = 99;
    EXPECT_EQ(TsAnimActorFadeOutChannel(actor, &id, 100), 1);
    EXPECT_EQ(id, 0) << "an id that names no channel is cleared too";
}
} // namespace

} // namespace
} // namespace tsactorclasses_test
} // namespace scriptworldtest
