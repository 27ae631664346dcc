// What the soldier and tank tests share: an actor driven on flat ground, the move skills' path
// service over an A* graph, a graph loaded from the writers' rooms, an ammunition source that
// records the shots, the move services a soldier runs on, put in place and taken back, and the
// walker animations filed in the animation set, and the collision box shots and sight stop on.
#pragma once

#include "frame.h"
#include "hbchunkstream.h"
#include "hbresource.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "rdanim.h"
#include "rdanimset.h"
#include "skeletonwriter.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "tsfamilies.h"
#include "w3dcollision.h"
#include "w3dnode.h"
#include "walkermodel.h"
#include "watomicowner.h"
#include "weaponshoot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace soldiertest
{
/// An actor on flat ground: the ground snap moves it by the step.
class FlatGroundActor : public TsAnimActor
{
public:
    int32_t SnapToGround(const Vector* offset) override
    {
        if (offset)
            if (::Frame* frame = GetNode() ? GetNode()->GetEngineFrame() : nullptr)
                ::Frame::Translate(frame, offset, kCombinePostConcat);
        return 1;
    }
    int32_t FindGround(const Vector*, float* height) override
    {
        *height = GetNode()->GetWorldPosition()->y;
        return 1;
    }
};

/// The path service over an A* graph (not held).
class AStarPathGraph : public MovePathGraph
{
public:
    explicit AStarPathGraph(TsAStarPathfinder* graph) : mGraph(graph) {}
    bool IsPointOnGraph(const Vector* p) override { return mGraph->IsPointOnGraph(*p) != 0; }
    bool FindNearestPoint(const Vector* p, float d, Vector* out) override
    {
        return mGraph->SnapToGraph(out, *p, d) != 0;
    }
    bool IsStraightWalkable(const Vector* a, const Vector* b) override
    {
        return mGraph->IsStraightWalkable(*a, *b) != 0;
    }
    void ResetSearch() override { mGraph->SetSearchState(0); }
    bool FindPath(const Vector* s, const Vector* g, const Vector* f, int32_t flags) override
    {
        return mGraph->FindPath(*s, *g, f, flags) != 0;
    }
    int32_t GetResultCount() const override { return int32_t(mGraph->GetPath().size()); }
    Vector GetResultPoint(int32_t i) const override { return mGraph->GetPath()[size_t(i)]; }

private:
    TsAStarPathfinder* mGraph;
};

/// The move hooks' path service over the graph from Install to Remove (or the end); the hook
/// answers null once removed.
class PathGraphHook
{
public:
    ~PathGraphHook() { Remove(); }
    void Install(TsAStarPathfinder* graph)
    {
        Remove();
        mService = std::make_unique<AStarPathGraph>(graph);
        Current() = mService.get();
        GetMoveSkillHooks().getPathGraph = []() -> MovePathGraph* { return Current(); };
    }
    void Remove()
    {
        if (mService && Current() == mService.get())
            Current() = nullptr;
        mService.reset();
    }

private:
    static AStarPathGraph*& Current()
    {
        static AStarPathGraph* current = nullptr;
        return current;
    }
    std::unique_ptr<AStarPathGraph> mService;
};

/// A pathfinder (one reference) holding the writers' graph of the rooms; null when the bytes do
/// not load.
inline TsAStarPathfinder* LoadRooms(const std::vector<NavRect>& rooms)
{
    auto* graph = new TsAStarPathfinder();
    graph->AddRef();
    HbMChunkStream stream(new VectorStreamBuf(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(rooms))));
    if (graph->LoadFromChunks(&stream) == 1)
        return graph;
    graph->Release();
    return nullptr;
}

/// Gives every projectile a slot and records its launch; no casings.
class LaunchRecorder : public WeaponAmmoSource
{
public:
    int32_t TakeProjectile() override { return int32_t(mLaunches.size()); }
    void LaunchProjectile(int32_t, const WeaponLaunch& launch) override { mLaunches.push_back(launch); }
    int32_t TakeCasing() override { return -1; }
    void LaunchCasing(int32_t, const WeaponCasingRecord&, const Matrix&, float) override {}
    std::vector<WeaponLaunch> mLaunches;
};

/// The services a soldier's move skill runs on: Begin keeps the move hooks found and installs
/// the game's; Use puts the path service over the graph, the soldiers' blend tables and the
/// ammunition source in place; End takes them back and restores the hooks Begin found.
class SoldierServices
{
public:
    void Begin()
    {
        mSavedHooks = GetMoveSkillHooks();
        MoveSkillHooksInstall();
        mBegun = true;
    }
    void Use(TsAStarPathfinder* graph, WeaponAmmoSource* ammunition)
    {
        mPaths.Install(graph);
        PnjMoveBlendTablesInit();
        WeaponSetAmmoSource(ammunition);
    }
    void End()
    {
        WeaponSetAmmoSource(nullptr);
        PnjMoveTablesFree();
        if (mBegun)
            GetMoveSkillHooks() = mSavedHooks;
        mBegun = false;
        mPaths.Remove();
    }

private:
    MoveSkillHooks mSavedHooks;
    bool mBegun = false;
    PathGraphHook mPaths;
};

/// A walker animation of a test: its resource id, the root's motion over the clip, the clip's
/// length in seconds.
struct AnimationCell
{
    const char* id;
    Vector root;
    float seconds;
};

/// Each cell's walker animation handed to `declare` (id, bytes; false when it cannot declare the
/// resource) and filed as that cell of the kind for the hero's enemies; the animations held in
/// `held`, since the animation set keeps no reference. False when one does not load.
template <typename Declare>
bool FileAnimationCells(int32_t kind, const std::vector<AnimationCell>& cells, Declare declare,
                        std::vector<RdAnimation*>& held)
{
    for (int32_t cell = 0; cell < int32_t(cells.size()); ++cell)
    {
        const AnimationCell& c = cells[size_t(cell)];
        if (!declare(c.id, WalkerModel::AnimationBytes(c.root, 0.0f, 0.0f, c.seconds)))
            return false;
        auto* animation = HbCastTo<RdAnimation>(HbResourceManager::Instance()->GetResource(c.id));
        if (!animation)
            return false;
        animation->AddRef();
        held.push_back(animation);
        AnimSetAddVariant(kind, cell, c.id, 1, 2, 1.0f, HeroEnemyFamily);
    }
    return true;
}

/// The animation set emptied and the animations FileAnimationCells held released.
inline void ReleaseAnimationCells(std::vector<RdAnimation*>& held)
{
    AnimSetFreeAll();
    for (RdAnimation* animation : held)
        animation->Release();
    held.clear();
}

/// The node's move collisions become the box (max x, y, z, then min x, y, z), owned by the
/// node; false when the box cannot be made.
inline bool GiveCollisionBox(W3dNode* node, const float box[6])
{
    Atomic* atomic = CreateBoxGeometry(box);
    if (!atomic)
        return false;
    AtomicOwner::Get(atomic)->owner = node;
    node->GetMoveCollisionSet().SetRoot(W3dCollisionNode::CreateForAtomic(atomic, nullptr));
    return true;
}

/// The node's move collisions become a soldier's stance: a sphere round a frame at his waist,
/// owned by the node (cleared with its move collisions).
inline void GiveWaistSphere(W3dNode* node, float waist = 90.0f, float radius = 35.0f)
{
    ::Frame* frame = ::Frame::Create();
    const Vector up = {0, waist, 0};
    ::Frame::Translate(frame, &up, kCombineReplace);
    ::Frame::AddChild(node->GetEngineFrame(), frame);
    node->GetMoveCollisionSet().SetRoot(
        W3dCollisionNode::CreateForFrame(frame, W3dCollisionNode::NewSphere(Sphere{{0, 0, 0}, radius}), nullptr));
}
} // namespace soldiertest
