// What the soldier and tank tests share: an actor driven on flat ground, the move skills' path
// service over an A* graph, a graph loaded from the writers' rooms, an ammunition source that
// records the shots, and the move services a soldier runs on, put in place and taken back.
#pragma once

#include "frame.h"
#include "hbchunkstream.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "skeletonwriter.h"
#include "tsanimactor.h"
#include "tsastarpathfinder.h"
#include "w3dnode.h"
#include "weaponshoot.h"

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
} // namespace soldiertest
