// The movement controller's test fixtures: a four-bone walker made by the writers (AnimMove), before
// a wall (AnimMoveWall), two walkers listed in the script world (AnimMoveActors), with the content's
// stance and bodies of upright boxes (AnimMoveBodies), and on a yard of the level's own ground
// (AnimMoveYard). Shared by the tests of each of the controller's rules.
#pragma once

#include "animmovectrl.h"
#include "animation.h"
#include "animationwriter.h"
#include "clump.h"
#include "clumpwriter.h"
#include "collisiontreewriter.h"
#include "frame.h"
#include "geometry.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "hierarchy.h"
#include "hierarchywriter.h"
#include "material.h"
#include "navgraphwriter.h"
#include "rdanim.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdmodel.h"
#include "rdskeleton.h"
#include "renderer_fixture.h"
#include "scene_fixture.h"
#include "scriptworld_fixture.h"
#include "scriptworldmanager.h"
#include "skeletonwriter.h"
#include "stdkey.h"
#include "stream.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "world.h"
#include "worldwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace animmovetest
{
inline constexpr int32_t kAll = 1;
/// "Head" in the bone-name table.
inline constexpr int32_t kHeadBone = 27;
inline constexpr float kPi = 3.14159265f;

/// An actor whose ground snap is recorded and answers as told.
class GroundActor : public TsAnimActor
{
public:
    int32_t SnapToGround(const Vector* offset) override
    {
        mSnaps.push_back(offset ? *offset : Vector{0, 0, 0});
        return mSnapAnswer;
    }
    int32_t FindGround(const Vector*, float* height) override
    {
        *height = GetNode()->GetWorldPosition()->y;
        return mSnapAnswer;
    }
    std::vector<Vector> mSnaps;
    int32_t mSnapAnswer = 1;
};

/// An animated actor on the four-bone model, with its movement controller.
inline GroundActor* MakeWalker()
{
    int32_t built = 0;
    W3dAnimObject* model = WalkerModel::Create(nullptr, &built);
    if (!model)
        return nullptr;
    EXPECT_EQ(built, 1) << "the model takes the clump and the motor the model";
    auto* actor = new GroundActor();
    actor->AddRef();
    actor->SetModel(model);
    return actor;
}

/// The root moves by rootMove and turns by yaw degrees about y over one second; the other
/// bones hold still.
inline RdAnimation* BuildAnim(const char* name, Vector rootMove, float yaw = 0.0f)
{
    int32_t setUp = 0;
    RdAnimation* resource =
        WalkerModel::ReadAnimation(WalkerModel::AnimationBytes(rootMove, yaw, 0.0f, 1.0f), name, "walk.anm", &setUp);
    EXPECT_EQ(setUp, 1);
    return resource;
}

class AnimMove : public renderertest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        Started();
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime = 0;
        clock->mStepSeconds = 0.0f;

        mActor = MakeWalker();
        ASSERT_NE(mActor, nullptr);
        mModel = static_cast<W3dAnimObject*>(mActor->GetNode());
        mController = mActor->GetMoveController();
        ASSERT_NE(mController, nullptr);
        mWalk = MakeAnim("WALK", {0, 0, 120});
    }
    void TearDown() override
    {
        if (mActor)
            mActor->Release();
        for (RdAnimation* a : mAnims)
            a->Release();
        RendererTest::TearDown();
    }

    RdAnimation* MakeAnim(const char* name, Vector rootMove, float yaw = 0.0f)
    {
        RdAnimation* resource = BuildAnim(name, rootMove, yaw);
        resource->AddRef();
        mAnims.push_back(resource);
        return resource;
    }

    static int64_t Ticks(double seconds) { return int64_t(seconds * double(HbPerformanceFrequency()) + 0.5); }

    /// One frame of the motor after seconds of game clock.
    void Tick(double seconds)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += Ticks(seconds);
        clock->mStepSeconds = float(seconds);
        mModel->GetMotor().Update();
    }

    Vector Position() { return ::Frame::GetWorldMatrix(mModel->GetEngineFrame())->pos; }
    Vector Facing() { return ::Frame::GetWorldMatrix(mModel->GetEngineFrame())->at; }

    GroundActor* mActor = nullptr;
    W3dAnimObject* mModel = nullptr;
    AnimMoveCtrl* mController = nullptr;
    RdAnimation* mWalk = nullptr;
    std::vector<RdAnimation*> mAnims;
};

/// A vertical wall from (x0, z0) to (x1, z1), y from low to high (-100 to 300); its face is up x
/// (p1 - p0).
struct Wall
{
    float x0, z0, x1, z1;
    std::array<uint8_t, 4> colour = {200, 0, 0, 255};
    float low = -100.0f, high = 300.0f;
};

inline World* MakeWorld(const std::vector<Wall>& walls)
{
    WorldDescription d;
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (size_t i = 0; i < walls.size(); ++i)
    {
        const Wall& w = walls[i];
        GeometryDescription::Material material;
        material.colour = w.colour;
        d.materials.push_back(material);
        d.listEntries.push_back(int32_t(i));
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (float y : {w.low, w.high})
            for (int end = 0; end < 2; ++end)
                leaf.positions.insert(leaf.positions.end(), {end ? w.x1 : w.x0, y, end ? w.z1 : w.z0});
        for (std::array<uint16_t, 3> t : {std::array<uint16_t, 3>{0, 2, 1}, std::array<uint16_t, 3>{1, 2, 3}})
        {
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back(
                {uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), uint16_t(i)});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {1000, 400, 1000, -1000, -200, -1000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

/// A wall across z = 100 from y = -100 to 300, its face towards -z.
inline World* MakeWallWorld(std::array<uint8_t, 4> colour = {200, 0, 0, 255})
{
    return MakeWorld({{-1000, 100, 1000, 100, colour}});
}

class AnimMoveWall : public AnimMove
{
protected:
    void SetUp() override
    {
        AnimMove::SetUp();
        if (HasFatalFailure())
            return;
        mWorld = MakeWallWorld();
        ASSERT_NE(mWorld, nullptr);
        mController->SetCollisionWorlds(mWorld, nullptr);
    }
    void TearDown() override
    {
        mController->SetCollisionWorlds(nullptr, nullptr);
        if (mWorld)
            World::Destroy(mWorld);
        AnimMove::TearDown();
    }
    /// Walks diagonally (+x, +z) into the wall from just before it.
    void WalkIntoWall(uint32_t flags)
    {
        const float radius = mModel->GetBoundingSphere()->radius;
        const Vector start = {0, 0, 100 - radius - 1.0f};
        ::Frame::Translate(mModel->GetEngineFrame(), &start, 2);
        mController->SetMode(AnimMoveCtrl::kModeWalls);
        mController->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
        mController->PlayAnim(mWalk, kAll, 0, 0, 1);
    }
    void Walk(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            const Vector diagonal = {1, 0, 1};
            mController->SetDirection(&diagonal);
            Tick(0.05);
        }
    }
    World* mWorld = nullptr;
};

/// Two walkers listed in the script world, walking at each other.
class AnimMoveActors : public scriptworldtest::ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        HbGameClock::Instance()->mStepSeconds = 0.0f;
        mWalk = BuildAnim("WALK", {0, 0, 120});
        mWalk->AddRef();
        for (int i = 0; i < 2; ++i)
        {
            mWalkers[i] = MakeWalker();
            ASSERT_NE(mWalkers[i], nullptr);
            mWorld->AddActor(mWalkers[i]);
        }
    }
    void TearDown() override
    {
        for (GroundActor* walker : mWalkers)
            if (walker)
            {
                mWorld->RemoveActor(walker);
                walker->Release();
            }
        if (mWalk)
            mWalk->Release();
        ScriptWorldTest::TearDown();
    }
    ::Frame* FrameOf(int i) { return mWalkers[i]->GetNode()->GetEngineFrame(); }
    Vector At(int i) { return ::Frame::GetWorldMatrix(FrameOf(i))->pos; }
    /// The first at (-2, 0, 0) walking +z, the second at (2, 0, 100) walking -z.
    void Start(uint32_t flags)
    {
        const float sign[2] = {1.0f, -1.0f};
        for (int i = 0; i < 2; ++i)
        {
            const Vector at = {-2.0f * sign[i], 0.0f, i ? 100.0f : 0.0f};
            ::Frame::Translate(FrameOf(i), &at, 2);
            AnimMoveCtrl* c = mWalkers[i]->GetMoveController();
            c->SetMode(AnimMoveCtrl::kModeActors);
            c->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
            c->PlayAnim(mWalk, kAll, 0, 0, 1);
        }
    }
    void Walk(int frames)
    {
        HbGameClock* clock = HbGameClock::Instance();
        for (int f = 0; f < frames; ++f)
        {
            clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
            clock->mStepSeconds = 0.05f;
            for (int i = 0; i < 2; ++i)
            {
                const Vector direction = {0, 0, i ? -1.0f : 1.0f};
                mWalkers[i]->GetMoveController()->SetDirection(&direction);
                static_cast<W3dAnimObject*>(mWalkers[i]->GetNode())->GetMotor().Update();
            }
        }
    }
    GroundActor* mWalkers[2] = {};
    RdAnimation* mWalk = nullptr;
};

/// Walkers and bodies as the content makes them: a figure's stance (one sphere of 35 round his
/// waist, 90 above his feet, as the level scripts give every figure) and bodies whose movement
/// set is an upright box on their node (a crate, a tank's hull, a door's leaf).
class AnimMoveBodies : public AnimMoveActors
{
protected:
    void TearDown() override
    {
        for (GroundActor* walker : mWalkers)
            if (walker)
                walker->GetNode()->GetMoveCollisionSet().Clear();
        for (scriptworldtest::FakeActor* body : mBodies)
            body->mNode->GetMoveCollisionSet().Clear();
        AnimMoveActors::TearDown();
    }
    /// Gives walker i the content's stance; he stands at the place, facing +z.
    void Stance(int i, Vector at, float radius = 35.0f)
    {
        W3dNode* node = mWalkers[i]->GetNode();
        ::Frame* frame = ::Frame::Create();
        ASSERT_NE(frame, nullptr);
        const Vector waist = {0, 90, 0};
        ::Frame::Translate(frame, &waist, 2);
        ::Frame::AddChild(node->GetEngineFrame(), frame);
        W3dCollisionNode* sphere =
            W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, radius}), nullptr);
        ASSERT_NE(sphere, nullptr);
        node->GetMoveCollisionSet().SetRoot(sphere);
        Place(i, at);
    }
    void Place(int i, Vector at)
    {
        ::Frame::SetIdentity(FrameOf(i));
        ::Frame::Translate(FrameOf(i), &at, 2);
        ::Frame::SyncDirtyList();
    }
    /// A listed body whose movement set is an upright box: half sizes along its own x and z, from
    /// low to high above its node, at the place turned by the degrees.
    scriptworldtest::FakeActor* Box(const char* name, Vector at, float halfX, float halfZ, float low, float high,
                                    float degrees = 0.0f, uint32_t family = HeroEnemyFamily)
    {
        scriptworldtest::FakeActor* body = Listed(name, {0, 0, 0}, family);
        const float box[6] = {halfX, high, halfZ, -halfX, low, -halfZ};
        Atomic* atomic = CreateBoxGeometry(box);
        EXPECT_NE(atomic, nullptr);
        AtomicOwner::Get(atomic)->owner = body->mNode;
        ::Frame::AddChild(body->mNode->GetEngineFrame(), atomic->object.frame);
        body->mNode->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
        Turn(body, at, degrees);
        mBodies.push_back(body);
        return body;
    }
    void Turn(scriptworldtest::FakeActor* body, Vector at, float degrees)
    {
        const Vector up = {0, 1, 0};
        ::Frame* node = body->mNode->GetEngineFrame();
        ::Frame::Rotate(node, &up, degrees, kCombineReplace);
        ::Frame::Translate(node, &at, kCombinePostConcat);
        ::Frame::SyncDirtyList();
    }
    /// Walker i takes the walk (at 120 a second along the way he is given) with the mode and
    /// flags, from his level's walls when walls is set.
    void Take(int i, uint32_t mode, uint32_t flags = 0)
    {
        AnimMoveCtrl* c = mWalkers[i]->GetMoveController();
        c->Reset();
        c->SetMode(mode);
        c->SetFlags(flags | AnimMoveCtrl::kAlongDirection);
        c->PlayAnim(mWalk, kAll, 0, 0, 1);
    }
    /// A frame of 0.05 s: walker i goes the way (zero: he stands), the other stands.
    void Go(int i, Vector way)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(0.05 * double(HbPerformanceFrequency()));
        clock->mStepSeconds = 0.05f;
        for (int k = 0; k < 2; ++k)
        {
            const Vector still = {0, 0, 0};
            mWalkers[k]->GetMoveController()->SetDirection(k == i ? &way : &still);
            static_cast<W3dAnimObject*>(mWalkers[k]->GetNode())->GetMotor().Update();
        }
        ::Frame::SyncDirtyList();
    }
    /// How far a point stands outside an upright box's footprint (negative inside it).
    static float Outside(Vector p, Vector at, float halfX, float halfZ, float degrees)
    {
        const float a = degrees * kPi / 180.0f;
        const float dx = p.x - at.x, dz = p.z - at.z;
        // The box's x axis turned by the degrees about +y, as the frame turns it.
        const float u = std::fabs(dx * std::cos(a) - dz * std::sin(a)) - halfX;
        const float v = std::fabs(dx * std::sin(a) + dz * std::cos(a)) - halfZ;
        return u > 0.0f || v > 0.0f ? std::hypot(std::max(u, 0.0f), std::max(v, 0.0f)) : std::max(u, v);
    }
    std::vector<scriptworldtest::FakeActor*> mBodies;
};

/// A yard of the level's own: quads of four corners in order round them, each with its face's
/// way (the ground up only, so that the ground snap stands on it; walls both ways).
struct Quad
{
    std::array<Vector, 4> corners;
    bool bothWays = true;
};

inline World* MakeQuadWorld(const std::vector<Quad>& quads)
{
    WorldDescription d;
    d.materials = {{{200, 0, 0, 255}}};
    d.listEntries = {0};
    WorldDescription::Leaf leaf;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (const Quad& q : quads)
    {
        const auto base = uint16_t(leaf.positions.size() / 3);
        for (const Vector& c : q.corners)
            leaf.positions.insert(leaf.positions.end(), {c.x, c.y, c.z});
        std::vector<std::array<uint16_t, 3>> faces = {{0, 1, 2}, {0, 2, 3}};
        if (q.bothWays)
            faces.insert(faces.end(), {{0, 2, 1}, {0, 3, 2}});
        for (const auto& t : faces)
        {
            triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2])});
            leaf.triangles.push_back({uint16_t(base + t[0]), uint16_t(base + t[1]), uint16_t(base + t[2]), 0});
        }
    }
    leaf.extension = CollisionTreeWriter::WriteExtension(
        CollisionTreeWriter::WritePluginData(CollisionTreeWriter::Build(leaf.positions, triangles, 4)));
    d.leaves.push_back(leaf);
    d.box = {2000, 600, 2000, -2000, -100, -2000};
    return renderertest::ReadWorldChunk(WorldWriter::Write(d));
}

/// The ground (y = 0, facing up) over x and z within 2000.
inline Quad Ground(float y = 0.0f, float x0 = -2000, float z0 = -2000, float x1 = 2000, float z1 = 2000)
{
    return {{{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}}, false};
}

/// An upright wall from (x0, z0) to (x1, z1), from low to high, met from either side.
inline Quad Upright(float x0, float z0, float x1, float z1, float low, float high)
{
    return {{{{x0, low, z0}, {x0, high, z0}, {x1, high, z1}, {x1, low, z1}}}, true};
}

/// The faces of a closed solid, each facing out of it: an upright box from (x0, z0) to (x1, z1),
/// from low to high.
inline std::vector<Quad> Solid(float x0, float z0, float x1, float z1, float low, float high)
{
    const Vector c[8] = {{x0, low, z0}, {x1, low, z0}, {x1, low, z1}, {x0, low, z1},
                         {x0, high, z0}, {x1, high, z0}, {x1, high, z1}, {x0, high, z1}};
    const int faces[6][4] = {{4, 7, 6, 5}, {0, 1, 2, 3}, {0, 4, 5, 1}, {2, 6, 7, 3}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    std::vector<Quad> quads;
    for (const auto& f : faces)
        quads.push_back({{{c[f[0]], c[f[1]], c[f[2]], c[f[3]]}}, false});
    return quads;
}

/// The head a level script names on a figure (his node's shoot frame 1, what the rules take for
/// his drawn head): a frame under his node's frame, or under the bone given, at a reach; taken
/// off him and destroyed when it goes, however the test ends.
class DrawnHead
{
public:
    explicit DrawnHead(TsActor* figure, const Vector& reach = {0, 0, 0}, ::Frame* parent = nullptr)
        : mModel(static_cast<W3dAnimObject*>(figure->GetNode())), mHead(::Frame::Create())
    {
        if (!mHead)
            return;
        ::Frame::AddChild(parent ? parent : figure->GetNode()->GetEngineFrame(), mHead);
        At(reach);
        Name(true);
    }
    ~DrawnHead()
    {
        if (!mHead)
            return;
        mModel->SetShootFrame(1, nullptr);
        ::Frame::RemoveChild(mHead);
        ::Frame::Destroy(mHead);
    }
    DrawnHead(const DrawnHead&) = delete;
    DrawnHead& operator=(const DrawnHead&) = delete;

    bool Made() const { return mHead != nullptr; }
    ::Frame* Get() const { return mHead; }
    /// Moves the head to a reach of its parent.
    void At(const Vector& reach) const { ::Frame::Translate(mHead, &reach, kCombineReplace); }
    /// Names the head on him, or names none.
    void Name(bool named) const { mModel->SetShootFrame(1, named ? mHead : nullptr); }
    Vector InWorld() const { return ::Frame::GetWorldMatrix(mHead)->pos; }

private:
    W3dAnimObject* mModel;
    ::Frame* mHead;
};

/// Walkers on the level's own ground: their ground snap and its test are the game's.
class AnimMoveYard : public AnimMoveBodies
{
protected:
    void SetUp() override
    {
        AnimMoveBodies::SetUp();
        if (HasFatalFailure())
            return;
        for (GroundActor* walker : mWalkers)
            mWorld->RemoveActor(walker);
        int32_t built = 0;
        W3dAnimObject* model = WalkerModel::Create(nullptr, &built);
        ASSERT_NE(model, nullptr);
        mFigure = new TsAnimActor();
        mFigure->AddRef();
        mFigure->SetModel(model);
        mWorld->AddActor(mFigure);
        // His stance: the content's sphere of 35 at his waist.
        ::Frame* waist = ::Frame::Create();
        const Vector up = {0, 90, 0};
        ::Frame::Translate(waist, &up, kCombineReplace);
        ::Frame::AddChild(mFigure->GetNode()->GetEngineFrame(), waist);
        mFigure->GetNode()->GetMoveCollisionSet().SetRoot(
            W3dCollisionNode::CreateForFrame(waist, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, 35.0f}), nullptr));
    }
    void TearDown() override
    {
        AnimMoveCtrl::SetLevelGraph(nullptr);
        if (mGraph)
            mGraph->Release();
        if (mFigure)
        {
            mFigure->GetNode()->GetMoveCollisionSet().Clear();
            mWorld->RemoveActor(mFigure);
            mFigure->Release();
        }
        mLevel->SetMainWorld(mWallWorld);
        if (mYard)
            World::Destroy(mYard);
        for (GroundActor* walker : mWalkers)
            mWorld->AddActor(walker);
        AnimMoveBodies::TearDown();
    }
    /// The level's world becomes the yard.
    void Yard(const std::vector<Quad>& quads)
    {
        World* made = MakeQuadWorld(quads);
        ASSERT_NE(made, nullptr);
        mLevel->SetMainWorld(made);
        // In place of a yard made before.
        if (mYard)
            World::Destroy(mYard);
        mYard = made;
    }
    /// The level's graph: the rectangle's cells, given to the controllers as the level gives it.
    void Graph(int32_t x0, int32_t z1, int32_t x1, int32_t z0)
    {
        mGraph = new TsAStarPathfinder();
        HbMChunkStream stream(
            new VectorStreamBuf(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles({{x0, z1, x1, z0}}))));
        ASSERT_EQ(mGraph->LoadFromChunks(&stream), 1);
        AnimMoveCtrl::SetLevelGraph(mGraph);
    }
    Vector FigureAt() { return ::Frame::GetWorldMatrix(mFigure->GetNode()->GetEngineFrame())->pos; }
    /// A frame (0.05 s unless given) of his skill's animation going the way (zero: he stands): his
    /// own step.
    void Walk(Vector way, float seconds = 0.05f)
    {
        HbGameClock* clock = HbGameClock::Instance();
        clock->mGameTime += int64_t(double(seconds) * double(HbPerformanceFrequency()));
        clock->mStepSeconds = seconds;
        mFigure->GetMoveController()->SetDirection(&way);
        static_cast<W3dAnimObject*>(mFigure->GetNode())->GetMotor().Update();
        ::Frame::SyncDirtyList();
    }
    void Stand() { Walk({0, 0, 0}); }
    /// Puts him at a place, his controller reset to the mode and flags given (his walk along his
    /// direction, on its own channel, besides), his walk playing, standing for a frame.
    AnimMoveCtrl* StartWalking(const Vector& at, uint32_t mode, uint32_t flags = 0)
    {
        ::Frame::SetIdentity(mFigure->GetNode()->GetEngineFrame());
        ::Frame::Translate(mFigure->GetNode()->GetEngineFrame(), &at, kCombineReplace);
        ::Frame::SyncDirtyList();
        AnimMoveCtrl* controller = mFigure->GetMoveController();
        controller->Reset();
        controller->SetMode(mode);
        controller->SetFlags(AnimMoveCtrl::kAlongDirection | AnimMoveCtrl::kCurrentChannelOnly | flags);
        controller->PlayAnim(mWalk, kAll, 0, 0, 1);
        Stand();
        return controller;
    }

    TsAnimActor* mFigure = nullptr;
    World* mYard = nullptr;
    TsAStarPathfinder* mGraph = nullptr;
};

/// How far a figure's middle is from the platform's footprint, x and z within 200 of the middle.
inline float OffThePlatform(const Vector& p)
{
    return std::hypot(std::max(std::fabs(p.x) - 200.0f, 0.0f), std::max(std::fabs(p.z) - 200.0f, 0.0f));
}
/// The yard's figure with a head the level script named on him, at his feet until moved.
class AnimMoveNamedHead : public AnimMoveYard
{
protected:
    void SetUp() override
    {
        AnimMoveYard::SetUp();
        if (HasFatalFailure())
            return;
        mHead.emplace(mFigure);
        ASSERT_TRUE(mHead->Made());
    }
    void TearDown() override
    {
        mHead.reset();
        AnimMoveYard::TearDown();
    }

    std::optional<DrawnHead> mHead;
};
} // namespace animmovetest
