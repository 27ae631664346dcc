// Benchmark: the soldier move skill. 30 soldiers on a 4-bone skeleton run MS_PNJMOVE through
// their skill tables: half patrol between two points of a 60-cell navigation graph (turn in
// place, walk the path, turn back), half stand aiming at a point that circles them. Each frame
// is the skill (both animation players and their callbacks) and the motor with its movement
// controller. The bare side is 30 more actors of the same model whose movement controllers
// play the same walk with no skill. The skill side also counts heap allocations per frame.
#include "animmovectrl.h"
#include "benchscriptworld.h"
#include "benchsupport.h"
#include "frame.h"
#include "hbchunkstream.h"
#include "hbclock.h"
#include "hbresource.h"
#include "moveblendtables.h"
#include "moveskillhooks.h"
#include "navgraphwriter.h"
#include "pnjmove.h"
#include "rdanim.h"
#include "rdanimset.h"
#include "scriptinterpreter.h"
#include "scriptworldmanager.h"
#include "skeletonwriter.h"
#include "tsanimactor.h"
#include "tsanimactorctrl.h"
#include "tsastarpathfinder.h"
#include "tsmotorskills.h"
#include "w3danimobject.h"
#include "walkermodel.h"
#include "weaponshoot.h"
#include "wrenderer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// Every heap allocation of the program is counted, so that the frames can say whether they take
// any: under the address sanitizer through its allocation hook (its allocator owns the
// operators), otherwise by the program's own allocation operators.
namespace
{
// Atomic because any thread may allocate. Its constant initial value is in place before dynamic
// initialisers run, so allocations made before main can already be counted.
std::atomic<int64_t> gAllocations{0};
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{
// Called by the sanitizer during an allocation, so it must not allocate itself.
void CountAllocation(const volatile void*, std::size_t)
{
    ++gAllocations;
}
void IgnoreFree(const volatile void*) {}
// The initialiser is run for its effect: it installs the hooks before main. Allocations made
// earlier are missed, which does no harm because BM_Skill uses only differences of the counter.
[[maybe_unused]] const int gHooked = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
} // namespace
#else

// Not inlined into the frames: the compiler would pair a delete with the malloc inside new.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    ++gAllocations;
    // malloc may return null for a size of 0, but this operator must return a usable pointer, so
    // at least one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Counts through the single-object form; adding to the counter here as well would count each array
// twice.
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return operator new(size);
}
// Reports failure by returning null instead of throwing, as callers of the nothrow form expect.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++gAllocations;
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++gAllocations;
    return std::malloc(size ? size : 1);
}
// The operators above take their memory from malloc, so each form of delete must give it back with
// free.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace
{
constexpr int kSoldiers = 30;
constexpr float kStep = 1.0f / 60.0f;
// The animation variants and the guns' records must use the same kind, or the records would not
// lead to the two clips.
constexpr int32_t kKind = 3;

class Soldier : public TsAnimActor
{
public:
    /// Flat ground: the snap moves by the step.
    int32_t SnapToGround(const Vector* offset) override
    {
        // A null offset moves nothing and still reports success. Otherwise the offset is added to
        // the present position.
        if (offset)
            Frame::Translate(GetNode()->GetEngineFrame(), offset, kCombinePostConcat);
        return 1;
    }
};

// Passes the move skill's path queries on to the pathfinder, turning pointers into references and
// integers into bools. A path is not copied: the result calls read the one the pathfinder holds at
// that moment. The pathfinder is not owned and must outlive this object.
class Graph : public MovePathGraph
{
public:
    explicit Graph(TsAStarPathfinder* graph) : mGraph(graph) {}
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

// State shared by Start, the benchmarks and Stop. The soldiers, skills and leg lists run in
// parallel: entry i of each belongs to soldier i.
struct Bench
{
    WRenderer* renderer = nullptr;
    ScriptWorldManager* scriptWorld = nullptr;
    TsAStarPathfinder* astar = nullptr;
    Graph* graph = nullptr;
    std::string directory;
    std::vector<std::string> files;
    RdAnimation* walk = nullptr;
    RdAnimation* still = nullptr;
    std::vector<Soldier*> soldiers;
    std::vector<PnjMoveMSState*> skills;
    // The patrol end each soldier is heading for, 0 or 1, as Patrol takes it.
    std::vector<int32_t> leg;
    std::vector<Soldier*> bare;
    int64_t frame = 0;
};
Bench gBench;

/// Patrol ends: the soldier's lane at z = -100 and z = -900 (the graph is x 0..600, z 0..-1000).
Vector Patrol(int i, int end)
{
    // 15 lanes, 40 units apart, from x = 20 to 580. Soldiers i and i + 15 share a lane, and as one
    // index is even and the other odd, each lane has one patrolling and one aiming soldier: 4 and
    // 19 are both at x = 180.
    return {20.0f + 40.0f * float(i % 15), 0.0f, end ? -900.0f : -100.0f};
}

// Writes a clip to a file in the current directory and registers its path under the id. Start must
// have changed into its temporary directory first, since the path is relative.
bool Declare(const char* id, Vector root)
{
    const std::vector<uint8_t> bytes = WalkerModel::AnimationBytes(root, 0.0f, 0.0f, 1.0f);
    const std::string path = std::string(id) + ".anm";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // Remembered so that Stop can delete the file; the directory can be removed only once it is
    // empty.
    gBench.files.push_back(path);
    HbResourceManager::Instance()->AddPath(id, path.c_str());
    return true;
}

// Returns a soldier with one reference that the caller must release, or null when the model cannot
// be made.
Soldier* MakeSoldier(Vector at)
{
    W3dAnimObject* model = WalkerModel::Create(nullptr);
    if (!model)
        return nullptr;
    auto* soldier = new Soldier();
    soldier->AddRef();
    soldier->SetModel(model);
    soldier->mFamily = HeroEnemyFamily;
    Frame::Translate(model->GetEngineFrame(), &at, kCombineReplace);
    return soldier;
}

// Sends soldier i to the end named by its leg entry, so a caller that wants him to turn round
// flips the entry first. The goal is set before the move state is requested, so the request finds
// it in place.
void Order(int i)
{
    Bench& b = gBench;
    const Vector goal = Patrol(i, b.leg[size_t(i)]);
    b.skills[size_t(i)]->SetTargetPosition(&goal, MovePathFollower::kAstar);
    TsAnimActorRequestMoveState(b.soldiers[size_t(i)], 87, 0);
}

// Builds both groups in gBench. A failure returns at once, and main then calls Stop on whatever
// was made.
bool Start()
{
    Bench& b = gBench;
    if (!BenchStartRendererAndInterpreter("PnjMoveBench", "soldier move skill bench", b.renderer))
        return false;
    b.scriptWorld = new ScriptWorldManager();
    // Must come before getPathGraph is set below, so that installing the hooks cannot replace that
    // one.
    MoveSkillHooksInstall();
    b.astar = new TsAStarPathfinder();
    b.astar->AddRef();
    HbMChunkStream stream(
        new VectorStreamBuf(NavGraphWriter::Bytes(NavGraphWriter::FromRectangles(NavGraphWriter::Grid(6, 10, 100)))));
    if (!b.astar->LoadFromChunks(&stream))
    {
        std::fprintf(stderr, "the graph could not be read\n");
        return false;
    }
    b.graph = new Graph(b.astar);
    static Graph* graph = b.graph;
    // The lambda captures nothing and so reaches the graph through the static variable above.
    GetMoveSkillHooks().getPathGraph = []() -> MovePathGraph* { return graph; };
    PnjMoveBlendTablesInit();

    char directory[] = "/tmp/pnjmove_benchXXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the name is a local array
    // and not a string literal. Changing into the directory makes the clip files land there.
    if (!mkdtemp(directory) || chdir(directory) != 0)
        return false;
    b.directory = directory;
    AnimSetFreeAll();
    // The clips differ only in their root vector: zero for standing still, 120 along z for the
    // walk.
    if (!Declare("B_STILL_ANM", {0, 0, 0}) || !Declare("B_WALK_ANM", {0, 0, 120}))
        return false;
    // Variant 0 is the still clip and variant 1 the walk; the guns' records below choose between
    // them by these numbers.
    AnimSetAddVariant(kKind, 0, "B_STILL_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    AnimSetAddVariant(kKind, 1, "B_WALK_ANM", 1, 2, 1.0f, HeroEnemyFamily);
    // Both held for the run: the animation set keeps no reference.
    b.walk = HbCastTo<RdAnimation>(HbResourceManager::Instance()->GetResource("B_WALK_ANM"));
    b.still = HbCastTo<RdAnimation>(HbResourceManager::Instance()->GetResource("B_STILL_ANM"));
    if (!b.walk || !b.still)
        return false;
    b.walk->AddRef();
    b.still->AddRef();

    for (int i = 0; i < kSoldiers; ++i)
    {
        Soldier* soldier = MakeSoldier(Patrol(i, 0));
        if (!soldier)
            return false;
        // Each soldier holds a gun whose records lead to the two animations.
        auto* gun = new WeaponShoot();
        gun->AddRef();
        // Record 6 leads to the walk and every other record to the still clip, so whichever state
        // the skill asks for has a clip to play.
        for (int32_t anim = 0; anim < kAnimStateCount; ++anim)
            gun->GetAnimation(anim)->SetAnimation(kKind, anim == 6 ? 1 : 0);
        soldier->SetWeapon(gun);
        // Gives up the local reference, which leaves the gun to the soldier.
        gun->Release();
        auto* skill = static_cast<PnjMoveMSState*>(PnjMoveMSState::Create(soldier, nullptr));
        soldier->GetMotorSkills()->AddSkill(skill);
        b.scriptWorld->AddActor(soldier);
        b.soldiers.push_back(soldier);
        b.skills.push_back(skill);
        // Soldiers are placed at end 0, so the first leg goes to end 1, from z = -100 to z = -900.
        b.leg.push_back(1);
        soldier->GetMotorSkills()->LoopSkill(PnjMoveMSState::kName);
        // Even soldiers patrol and odd ones aim. BM_Skill splits them by the same test, so the two
        // must agree.
        if (i % 2 == 0)
            Order(i);
        else
            TsAnimActorRequestMoveState(soldier, 7, 0);

        // The bare actor starts where soldier i does, but gets no gun, no skill and no place in
        // the script world.
        Soldier* bare = MakeSoldier(Patrol(i, 0));
        if (!bare || !bare->GetMoveController())
            return false;
        AnimMoveCtrl* controller = bare->GetMoveController();
        controller->SetMode(AnimMoveCtrl::kModeActors);
        controller->SetFlags(0x8D0);
        // The same walk object that the animation set offers the soldiers, so both sides play
        // identical data.
        controller->PlayAnim(b.walk, 1, 0, 0, 1);
        b.bare.push_back(bare);
    }
    // Set once for both benchmarks, as Advance moves only the game time.
    HbGameClock::Instance()->mStepSeconds = kStep;
    return true;
}

void Stop()
{
    Bench& b = gBench;
    for (Soldier* soldier : b.soldiers)
    {
        // Each soldier leaves the script world and ends his skills while he is still referenced,
        // and the script world is deleted only after all of them.
        b.scriptWorld->RemoveActor(soldier);
        soldier->ExitMotorSkills();
        soldier->Release();
    }
    for (Soldier* bare : b.bare)
        bare->Release();
    delete b.scriptWorld;
    if (b.walk)
        b.walk->Release();
    if (b.still)
        b.still->Release();
    AnimSetFreeAll();
    PnjMoveTablesFree();
    // The installed hook returns the graph, so the hooks go back to their defaults before the
    // graph is deleted. The graph in turn goes before the pathfinder it points to.
    GetMoveSkillHooks() = MoveSkillHooks();
    delete b.graph;
    if (b.astar)
        b.astar->Release();
    // The names are relative, so the files must be deleted before the change to the root directory
    // below.
    for (const std::string& file : b.files)
        std::remove(file.c_str());
    // The process steps out of the directory before removing it; rmdir takes only an empty one.
    if (!b.directory.empty() && chdir("/") == 0)
        rmdir(b.directory.c_str());
    ScriptInterpreter::Stop();
    WRenderer::DestroyInstance();
}

void Advance()
{
    // One frame in ticks of the performance counter, with the fraction cut off: a counter of
    // 1,000,000 ticks a second would advance by 16666.
    HbGameClock::Instance()->mGameTime += int64_t(double(kStep) * double(HbPerformanceFrequency()));
}

void BM_Skill(benchmark::State& state)
{
    Bench& b = gBench;
    // Frames where a patrol leg ends plan a new path; the others should take nothing.
    int64_t steadyAllocations = 0, steadyFrames = 0, legs = 0;
    for (auto _ : state)
    {
        Advance();
        ++b.frame;
        // Read before the soldier loop, so the difference at the end covers the skills, the motors
        // and the moving of the aim points.
        const int64_t before = gAllocations.load();
        bool ordered = false;
        for (int i = 0; i < kSoldiers; ++i)
        {
            Soldier* soldier = b.soldiers[size_t(i)];
            TsMotorSkills* table = soldier->GetMotorSkills();
            if (i % 2 == 1)
            {
                // The aim point circles the soldier.
                const float a = 0.02f * float(b.frame) + float(i);
                // The angle grows by 0.02 a frame, so a full circle of radius 150 takes about 314
                // frames. Adding the soldier's index spreads the soldiers round the circle.
                const Vector* at = soldier->GetNode()->GetWorldPosition();
                const Vector aim = {at->x + 150.0f * std::cos(a), 0.0f, at->z + 150.0f * std::sin(a)};
                Frame::Translate(soldier->GetTarget()->GetNode()->GetEngineFrame(), &aim, kCombineReplace);
            }
            // The skill runs before the motor, so the motor update works with what the skill has
            // set in this frame.
            table->LoopSkill(PnjMoveMSState::kName);
            static_cast<W3dAnimObject*>(soldier->GetNode())->GetMotor().Update();
            // Success and failure both end a leg, so a soldier whose walk failed is also sent to
            // the other end instead of standing for the rest of the run.
            if (i % 2 == 0 && (table->mFlags & (TsMotorSkills::kSucceeded | TsMotorSkills::kFailed)))
            {
                // Flips between 0 and 1; Order reads the entry, so this has to come first.
                b.leg[size_t(i)] ^= 1;
                Order(i);
                ordered = true;
                ++legs;
            }
        }
        // One new order is enough to leave the whole frame out, because the counter cannot tell
        // the soldiers apart.
        if (!ordered)
        {
            steadyAllocations += gAllocations.load() - before;
            ++steadyFrames;
        }
    }
    // Guards the division for a run in which each frame gave an order, or which had no frames.
    state.counters["allocations/frame"] = steadyFrames ? double(steadyAllocations) / double(steadyFrames) : 0.0;
    state.counters["legs"] = double(legs);
}
BENCHMARK(BM_Skill)->Name("PnjMove/30 soldiers patrolling and aiming")->Unit(benchmark::kMicrosecond);

void BM_Bare(benchmark::State& state)
{
    Bench& b = gBench;
    for (auto _ : state)
    {
        // The clock advances as on the skill side, so both motors see the same frame length.
        Advance();
        for (Soldier* bare : b.bare)
            static_cast<W3dAnimObject*>(bare->GetNode())->GetMotor().Update();
    }
}
BENCHMARK(BM_Bare)->Name("PnjMove/30 bare movement controllers")->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // A failed start may leave actors, hooks and files behind, so Stop runs on this path too.
    if (!Start())
    {
        std::fprintf(stderr, "the soldiers could not be made\n");
        Stop();
        return 1;
    }
    const int result = BenchRunWithRatios(
        argc, argv,
        {{"skill / bare controller", "PnjMove/30 soldiers patrolling and aiming",
          "PnjMove/30 bare movement controllers"}},
        "30 soldiers on a 4-bone skeleton, 15 patrolling between two points of a 60-cell graph and 15 aiming at "
        "a circling point, 1/60 s frames; the bare side is the same model's motor and movement controller "
        "playing the walk with no skill; allocations/frame counts heap allocations in the skill frames where no "
        "patrol leg ended (a new leg plans its path); legs counts the legs walked");
    Stop();
    return result;
}
