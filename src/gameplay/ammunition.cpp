// Projectiles, impacts and casings with their rings and geometry rows.
#include "ammunition.h"

#include "collision.h"
#include "device.h"
#include "engine.h"
#include "fmod3.h"
#include "frame.h"
#include "fxcontext.h"
#include "fxfade.h"
#include "fxservices.h"
#include "hbclock.h"
#include "hbresource.h"
#include "im3d.h"
#include "kfxmanagerimp.h"
#include "random.h"
#include "scripteventid.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "tsfmod.h"
#include "tsfmodsound.h"
#include "tsgroundtype.h"
#include "tsnoise.h"
#include "tssendevent.h"
#include "tstrigger.h"
#include "tsweaponshoot.h"
#include "w3danimobject.h"
#include "w3dlevel.h"
#include "world.h"
#include "wrenderer.h"
#include "wscene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Carries a shot from launch to its end using fixed rings of reusable scene nodes, so firing takes
// a slot instead of creating a node. RingSource gives the weapon code slot numbers, places the
// node under the level's root and launches it. A round steps through HitTest and FindStepHit; a
// hit takes an impact, which plays effects, sends the hit and may spread a blast over later
// frames. Freeing detaches and resets a node. The state is shared in gRings, which Preallocate
// must fill before use. TraceShot and FirstActorStruck run the same tests without launching.
HB_DEFINE_CLASS_DESC(Projectil, W3dFrame);
HB_DEFINE_CLASS_DESC(Impact, W3dFrame);
HB_DEFINE_CLASS_DESC(Casing, W3dFrame);
AMMO_DEFINE_POOL(Projectil, "Projectil");
AMMO_DEFINE_POOL(Impact, "Impact");
AMMO_DEFINE_POOL(Casing, "Casing");

namespace
{
constexpr int32_t kRows = 2;
constexpr int32_t kMaxRowEntries = 70;
// The order is a contract: Preallocate fills its counts in the same order, and TakeCasingGeometry
// and TakeProjectileGeometry name rows 0 and 1 directly.
const char* const kRowResources[kRows] = {"CASING_WO", "PROJECTIL_PANZER_WO"};

// A pool of preloaded models. Entries below count are usable, and cursor is the entry handed out
// last; at -1 the first search begins at entry 0, since (-1 + 1) % count is 0.
struct Row
{
    AmmoGeometry entries[kMaxRowEntries];
    int32_t count = 0;
    int32_t cursor = -1;
};

// Slots hold one reference to their object from Preallocate until Shutdown, so detaching an object
// from the scene does not destroy it. A slot is null when its object could not be created, which
// the code walking the rings has to allow for.
struct Rings
{
    Projectil* projectiles[Ammunition::kProjectiles] = {};
    Impact* impacts[Ammunition::kImpacts] = {};
    Casing* casings[Ammunition::kCasings] = {};
    int32_t projectileCursor = -1;
    int32_t impactCursor = -1;
    int32_t casingCursor = -1;
    Row rows[kRows];
    // A quarter turn about Z, built once in Preallocate; DrawStreak uses it for the second of its
    // two crossed triangles.
    Matrix streakTurn = {};
    int32_t ready = 0;
};

Rings gRings;
// A single observer, or null for none. Ended calls it directly, before the round's slot is freed.
Ammunition::ShotEndObserver gShotEndObserver = nullptr;

// ---- Small vector helpers -------------------------------------------------------------------------

Vector Add(const Vector& a, const Vector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector Scale(const Vector& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float TicksPerSecond()
{
    // The fallback of 1 keeps the divisions in Casing::Update from dividing by zero.
    const int64_t frequency = HbPerformanceFrequency();
    return frequency > 0 ? float(frequency) : 1.0f;
}

Matrix Identity()
{
    Matrix m = {};
    m.right.x = m.up.y = m.at.z = 1.0f;
    m.flags = kMatrixIdentity | kMatrixOrthonormal;
    return m;
}

/// A uniform value in [a, b) from the engine's generator.
float Uniform(float a, float b)
{
    // The mask leaves 31 bits, which the division by 2 to the 31st turns into a fraction of the
    // span. With a = -3 and b = 3, a masked draw of 1073741824 is half the range and gives 0.
    return a + float(Random::Next() & 0x7FFFFFFFu) * (b - a) / 2147483648.0f;
}

// Null as soon as one link of the chain from the script world to the scene is absent; callers read
// that as there being no level to hang things in.
W3dNode* LevelRoot()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    return scene ? scene->GetRoot() : nullptr;
}

World* LevelWorld()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    return level ? level->GetCollisionWorld() : nullptr;
}

void AddUpdatable(W3dNode* node)
{
    if (WScene* scene = node->GetScene())
        scene->AddUpdatable(node);
}

// A node under a parent leaves through the parent; one that stands in a scene without a parent is
// removed from the scene; a loose node is left alone. Callers can therefore detach without knowing
// the node's state.
void Detach(W3dNode* node)
{
    if (W3dNode* parent = node->GetParent())
    {
        // The parent's reference goes with it: keep the ring's.
        node->AddRef();
        parent->RemoveChild(node);
        node->Release();
    }
    else if (node->GetScene())
        node->RemoveFromScene();
}

void ResetFrame(W3dNode* node)
{
    if (Frame* frame = node->GetEngineFrame())
        Frame::SetIdentity(frame);
}

void PlaySound3D(HbRoot* sound, const Vector& at)
{
    auto* fmod = HbCastTo<TsFModSound>(sound);
    if (!fmod)
        return;
    // The sound is started first because the channel to place exists only afterwards; -1 means
    // none was obtained. It is placed with zero velocity, as a source that stands still.
    const int32_t channel = fmod->Play();
    if (channel == -1)
        return;
    const float still[3] = {0, 0, 0};
    TsFModPlaceChannel(channel, at, still);
}

/// The listed actor (or the hero) whose node is the node, or null.
TsActor* ActorOfNode(W3dNode* node)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!node || !world)
        return nullptr;
    if (TsActor* hero = world->GetHero(); hero && hero->GetNode() == node)
        return hero;
    for (const HbPtrListNode* entry = world->GetActors().GetHead(); entry; entry = entry->next)
        if (auto* actor = static_cast<TsActor*>(entry->value); actor->GetNode() == node)
            return actor;
    return nullptr;
}

/// Every listed actor, the hero first when it is not listed.
template <typename Fn> void ForAllActors(Fn fn)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world)
        return;
    TsActor* hero = world->GetHero();
    // The callback returns true to go on and false to end the walk. The list is scanned beforehand
    // because a listed hero is met in the main loop; calling fn for him up front as well would,
    // for instance, collect him twice.
    bool heroListed = false;
    for (const HbPtrListNode* entry = world->GetActors().GetHead(); entry; entry = entry->next)
        heroListed = heroListed || entry->value == hero;
    if (hero && !heroListed && !fn(hero))
        return;
    for (const HbPtrListNode* entry = world->GetActors().GetHead(); entry; entry = entry->next)
        if (!fn(static_cast<TsActor*>(entry->value)))
            return;
}

// The hit travels as an event through the world's queue; nothing here touches the target's hit
// points. A null target is ignored, while a null sender is passed on as it is.
void SendHit(TsActor* target, int32_t id, TsActor* sender, float value)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world || !target)
        return;
    TsSendEvent event;
    event.id = id;
    event.sender = sender;
    event.target = target;
    event.value = value;
    world->QueueEvent(event);
}

// ---- The world line ----------------------------------------------------------------------------------

struct WorldHit
{
    // Used by FindStepHit as a fraction of the tested line, not as a length. It starts at FLT_MAX
    // so that the first solid triangle is accepted.
    float distance = FLT_MAX;
    Vector normal = {0.0f, 0.0f, 0.0f};
    Rgba colour = {0, 0, 0, 0};
    int32_t hit = 0;
};

// Keeps the nearest triangle in the WorldHit behind data. Both paths return the triangle,
// including the one for surfaces that let shots through, so the walk does not depend on triangles
// arriving in order of distance.
CollisionTriangle* NearestTriangle(IntersectionPrimitive*, WorldSector* sector, CollisionTriangle* triangle,
                                   float distance, void* data)
{
    auto* hit = static_cast<WorldHit*>(data);
    const Rgba colour = CollisionTriangleGetMaterialColor(sector, triangle->index);
    if (W3dSurfaceLetsShotsThrough(colour))
        return triangle;
    // A later hit at the same distance replaces the earlier one.
    if (distance <= hit->distance)
    {
        hit->distance = distance;
        hit->normal = triangle->normal;
        hit->colour = colour;
        hit->hit = 1;
    }
    return triangle;
}

// With no level world the result has hit at 0, the same as a line that meets nothing.
WorldHit TestWorldLine(const Vector& start, const Vector& end)
{
    WorldHit hit;
    World* world = LevelWorld();
    if (!world)
        return hit;
    IntersectionPrimitive line = {};
    line.type = kIntersectLine;
    line.data.line.start = start;
    line.data.line.end = end;
    World::ForAllTriangleIntersections(world, &line, NearestTriangle, &hit);
    return hit;
}

// ---- What a flight meets ------------------------------------------------------------------------------

/// The actors a projectile leaving from along direction tests its steps against, nearest first:
/// every one (the hero too) whose shot set is solid, not the shooter, not a fallen figure (his set
/// stands where he no longer does), whose shot set's sphere the launch path passes near. A wreck
/// is solid: its hull stops a round. found holds the kMaxCollected nearest; the count.
int32_t CollectActors(const WeaponHitRecord* hit, TsActor* shooter, const Vector& from, const Vector& direction,
                      TsActor* (&found)[Projectil::kMaxCollected])
{
    const float reach = float(hit->lifetime) * hit->launchSpeed;
    Vector segment[2] = {from, Add(from, Scale(direction, reach))};
    int32_t count = 0;
    // Squared distance from the muzzle to the actor's node. It serves comparisons alone, so the
    // square root is left out.
    auto distance = [&from](TsActor* actor)
    {
        const Vector d = Sub(*actor->GetNode()->GetWorldPosition(), from);
        return Dot(d, d);
    };
    ForAllActors(
        [&](TsActor* actor)
        {
            if (actor == shooter || !TsIsSolid(actor, TsBodySet::kShoot) || TsHasFallen(actor))
                return true;
            W3dCollisionTree& set = actor->GetNode()->GetShootCollisionSet();
            if (!set.GetRoot())
                return true;
            Sphere sphere = *set.GetRoot()->GetWorldSphere();
            if (!SphereIntersectsSegment(&sphere, &direction, segment, Projectil::kCollectMargin))
                return true;
            if (count < Projectil::kMaxCollected)
            {
                found[count++] = actor;
                return true;
            }
            // A crowd along the way: the nearest are kept, as the round meets them first.
            int32_t farthest = 0;
            // Using >= picks the last of several equally far actors, so the one listed later is
            // dropped. With squared distances 4, 9, 9 and a newcomer at 5, the second 9 goes.
            for (int32_t i = 1; i < count; ++i)
                if (distance(found[i]) >= distance(found[farthest]))
                    farthest = i;
            if (distance(actor) < distance(found[farthest]))
            {
                // The gap is closed by shifting, not by writing the newcomer into it. The kept
                // actors stay in list order, which the sort below relies on to settle ties.
                for (int32_t i = farthest; i + 1 < count; ++i)
                    found[i] = found[i + 1];
                found[count - 1] = actor;
            }
            return true;
        });
    // Nearest first, in list order among equals; sorted in place (a library's stable sort takes
    // memory for it, and a shot allocates nothing).
    for (int32_t i = 1; i < count; ++i)
    {
        TsActor* actor = found[i];
        const float key = distance(actor);
        int32_t j = i;
        // The strict comparison stops at an equal distance, so actors equally far away keep their
        // order.
        for (; j > 0 && distance(found[j - 1]) > key; --j)
            found[j] = found[j - 1];
        found[j] = actor;
    }
    return count;
}

/// What one step of a flight meets.
struct StepHit
{
    int32_t found = 0;
    int32_t kind = Impact::kWorldHit;
    int32_t part = 0;
    /// Where the impact goes, and where the flight stops: the surface it met (an actor's
    /// triangle, struck straight, takes the impact a little inside), else the impact's place.
    Vector point = {0.0f, 0.0f, 0.0f};
    Vector stop = {0.0f, 0.0f, 0.0f};
    // Null for a world hit. HitTest and TraceShot tell an actor's hit from a world hit by this
    // pointer, not by kind.
    W3dNode* hitNode = nullptr;
    // Set when the struck volume is a frame sphere; HitTest then hangs the impact on that frame so
    // that it moves with the body.
    Frame* hitFrame = nullptr;
    uint8_t surface[4] = {0, 0, 0, 0};
    Vector normal = {0.0f, 0.0f, 0.0f};
    /// The step's end, shortened to an actor's hit.
    Vector end = {0.0f, 0.0f, 0.0f};
};

/// The step from start to end: of the actors whose shot sets it strikes, the one it meets first
/// along its way (their order breaks a tie; a large body's middle may lie past a small one behind
/// its near face), then the level's world up to there, whose hit wins. direction is the flight's
/// unit direction; radius the projectile's hit radius.
StepHit FindStepHit(const WeaponHitRecord* hit, TsActor* const* actors, int32_t count, float radius,
                    const Vector& direction, const Vector& start, const Vector& segmentEnd)
{
    StepHit step;
    Vector end = segmentEnd;
    // The result of a step that meets nothing: both points lie at the step's end and the normal
    // faces back along the flight. Candidates start from this copy, so a value the collision query
    // does not supply keeps its default.
    step.point = step.stop = end;
    step.normal = Scale(direction, -1.0f);
    StepHit best;
    float nearest = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        StepHit candidate = step;
        TsActor* actor = actors[i];
        W3dNode* node = actor->GetNode();
        if (!node)
            continue;
        auto* animated = HbCastTo<W3dAnimObject>(node);
        // The hit radius widens the test for animated figures hit by a wideHit round, unless they
        // belong to DofFamily. Everything else is tested with a margin of 0.
        const float margin = animated && hit->wideHit && !(actor->mFamily & DofFamily) ? radius : 0.0f;
        W3dCollisionQuery query;
        query.Reset();
        query.filter = W3dCollisionStopsShots;
        // A fresh copy for each actor, because CollideSegment gets a writable array. The fraction
        // it reports is applied to tested[1] below, so both must come from the same call, and one
        // actor's test must not alter the next one's segment.
        Vector tested[2] = {start, end};
        if (!node->GetShootCollisionSet().CollideSegment(&query, tested, margin))
            continue;
        const float fraction = query.distance;
        W3dCollisionNode* volume = query.hitVolume;
        Vector point = end;
        if (query.hitType == W3dCollisionQuery::kDirectHit)
        {
            // The flight stops on the surface, while the impact goes 10 units further along the
            // flight. On a 100 unit step with a fraction of 0.3, stop lies 30 units from the start
            // and point 40.
            candidate.stop = Add(start, Scale(Sub(tested[1], start), fraction));
            point = Add(candidate.stop, Scale(direction, 10.0f));
            candidate.found = 1;
            if (volume && (volume->kind & W3dCollisionNode::kFrameSphere))
                candidate.hitFrame = volume->frame;
        }
        else if (hit->wideHit)
        {
            candidate.found = 1;
            if (volume && (volume->kind & W3dCollisionNode::kFrameSphere) && volume->frame)
            {
                candidate.hitFrame = volume->frame;
                // There is no struck surface to use here, so the impact is put 10 units before the
                // frame's centre, on the side the round comes from.
                point = Sub(Frame::GetWorldMatrix(candidate.hitFrame)->pos, Scale(direction, 10.0f));
            }
            else if (volume)
            {
                // Where the flight passes nearest the volume: the same point whatever the steps.
                const Vector centre = volume->GetWorldSphere()->centre;
                // Projects the volume's centre onto the flight line. The clamp to 0 keeps the
                // point from falling behind the start when the centre does. For a centre 50 units
                // ahead and 8 to the side, the point is 50 units along the line.
                point = Add(start, Scale(direction, std::max(0.0f, Dot(Sub(centre, start), direction))));
            }
            else
                point = Add(start, Scale(Sub(tested[1], start), std::min(fraction, 1.0f)));
            candidate.stop = point;
        }
        if (!candidate.found)
            continue;
        candidate.kind = Impact::kActorHit;
        candidate.point = point;
        candidate.hitNode = node;
        std::copy(query.color, query.color + 4, candidate.surface);
        // A zero normal means the query gave none; the default that faces back along the flight is
        // then kept.
        if (query.normal.x != 0.0f || query.normal.y != 0.0f || query.normal.z != 0.0f)
            candidate.normal = query.normal;
        // The part is judged at the impact's point, not at stop. A direct hit is thus tested 10
        // units inside the body, where the head and heart spheres are compared with it. Nodes that
        // are not animated count as body.
        candidate.part = animated ? AmmoHitPart(point, &animated->GetHeadSphere(), &animated->GetHeartSphere())
                             : int32_t(Projectil::kBody);
        // Candidates compete by how far along the flight they stop, not by the order in which they
        // were collected. The strict comparison below leaves a tie to the earlier actor.
        const float along = Dot(Sub(candidate.stop, start), direction);
        if (!best.found || along < nearest)
        {
            best = candidate;
            nearest = along;
            // The world test runs as far as the impact's point. After a direct hit that is 10
            // units past the struck surface.
            best.end = point;
        }
    }
    if (best.found)
    {
        step = best;
        end = best.end;
    }
    if (hit->hitsWorld != 0)
    {
        // Past an actor hit the line only reaches the hit.
        const WorldHit world = TestWorldLine(start, end);
        if (world.hit)
        {
            // A world hit replaces the actor's hit entirely. Both the node and the frame must be
            // cleared, or callers would still treat the result as an actor's hit and attach the
            // impact to him.
            step.found = 1;
            step.kind = Impact::kWorldHit;
            step.part = Projectil::kWorld;
            // The line's distance is a fraction: 0.25 on a 40 unit segment puts the hit 10 units
            // from the start.
            step.point = step.stop = Add(start, Scale(Sub(end, start), world.distance));
            step.hitNode = nullptr;
            step.hitFrame = nullptr;
            step.normal = world.normal;
            step.surface[0] = world.colour.red;
            step.surface[1] = world.colour.green;
            step.surface[2] = world.colour.blue;
            step.surface[3] = world.colour.alpha;
        }
    }
    // HitTest writes this back into its segment; after a miss it is the unchanged end, which
    // Update takes as the round's new position.
    step.end = end;
    return step;
}

// ---- Rings ----------------------------------------------------------------------------------------------

template <typename T, int32_t N> T* Take(T* (&ring)[N], int32_t& cursor)
{
    // The search begins after the slot handed out last and tries that slot at the very end, so
    // freed slots rest as long as possible. With 4 slots and the cursor at 2 the order is 3, 0, 1,
    // 2. Empty slots are passed over, and null means that the ring has no free object.
    for (int32_t i = 1; i <= N; ++i)
    {
        const int32_t at = (cursor + i) % N;
        T* object = ring[at];
        if (object && !object->mLive)
        {
            cursor = at;
            // Taking marks the object live before it is launched. A taken object that is not
            // launched keeps its slot until it is freed.
            object->mLive = 1;
            object->mRingPosition = at;
            return object;
        }
    }
    return nullptr;
}

// The same search as in Take, over the row's filled entries. A row with a count of 0 skips the
// loop, so the modulo is not reached with a zero divisor. An entry whose model failed to load can
// be handed out too; HangModel then hangs nothing.
AmmoGeometry* TakeGeometry(int32_t row)
{
    if (row < 0 || row >= kRows)
        return nullptr;
    Row& r = gRings.rows[row];
    for (int32_t i = 1; i <= r.count; ++i)
    {
        const int32_t at = (r.cursor + i) % r.count;
        if (!r.entries[at].inUse)
        {
            r.cursor = at;
            r.entries[at].inUse = 1;
            return &r.entries[at];
        }
    }
    return nullptr;
}

/// The model's frame reset, turned about X and hung under the node.
void HangModel(AmmoGeometry* entry, W3dNode* under, float degrees)
{
    if (!entry || !entry->model)
        return;
    W3dNode* model = entry->model;
    // The model must leave its present place before it is attached elsewhere. The turn then
    // replaces the frame's old contents, so nothing from an earlier use is carried over.
    Detach(model);
    if (Frame* frame = model->GetEngineFrame())
    {
        Frame::SetIdentity(frame);
        const Vector xAxis = {1.0f, 0.0f, 0.0f};
        Frame::Rotate(frame, &xAxis, degrees, kCombineReplace);
    }
    under->AttachChild(model);
}

void SetRenderState(int32_t code, intptr_t value)
{
    Engine* engine = Engine::Current();
    if (engine && engine->device.setRenderState)
        engine->device.setRenderState(code, value);
}

// Reads 0 when there is no engine or the device lacks the function, so a caller that saves and
// restores a state needs no check of its own.
intptr_t GetRenderState(int32_t code)
{
    intptr_t value = 0;
    Engine* engine = Engine::Current();
    if (engine && engine->device.getRenderState)
        engine->device.getRenderState(code, &value);
    return value;
}
} // namespace

// Compares squared distances, so no root is needed. The heart is tested after the head and wins
// where the spheres overlap; a disabled or null sphere is skipped, and a point in neither is a
// body hit.
int32_t AmmoHitPart(const Vector& point, const ShootSphere* head, const ShootSphere* heart)
{
    auto inside = [&point](const ShootSphere* sphere)
    {
        if (!sphere || !sphere->enabled)
            return false;
        const Vector d = Sub(point, sphere->GetWorldCentre());
        return Dot(d, d) < sphere->radiusSquared;
    };
    int32_t part = Projectil::kBody;
    if (inside(head))
        part = Projectil::kHead;
    if (inside(heart))
        part = Projectil::kHeart;
    return part;
}

// A head or heart hit replaces the weapon's damage instead of scaling it: with a damage of 30, a
// body hit sends 30 and a head hit 999.
float AmmoHitValue(int32_t part, int32_t damage)
{
    return part == Projectil::kHead || part == Projectil::kHeart ? 999.0f : float(damage);
}

// Game time in the unit that lifetimes and flight speeds use. Without a clock it is 0, so frame
// times come out as 0 and rounds do not move.
int64_t AmmoNow()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

// ---- What every ring object shares -------------------------------------------------------------------

void AmmoObject::OnAddToWorld()
{
    AddUpdatable(this);
}

// Covers a live object that leaves the world without going through the Free functions: its model,
// effects and handles are given up here. An object that is not live has nothing to return.
void AmmoObject::OnRemoveFromWorld()
{
    if (mLive)
        Reset();
}

// ---- Projectiles -------------------------------------------------------------------------------------

const WeaponHitRecord* Projectil::GetRecord()
{
    // The record belongs to its weapon, so the pointer may not be followed once the weapon's
    // handle is invalid. A record without an owner has no such check, and its provider must keep
    // it alive for the whole flight.
    if (mHasWeapon && !mWeapon.IsValid())
        mHit = nullptr;
    return mHit;
}

// Pointers are cleared after their release and the callback's number goes back to -1, so a second
// run gives nothing back twice. ResetAll depends on this when it frees slots that are already
// free.
void Projectil::Reset()
{
    LeaveRing();
    mHit = nullptr;
    mWeapon.Reset();
    mHasWeapon = 0;
    mTracer = 0;
    mLaunchTime = mLastUpdate = 0;
    for (HbHandlePtr& handle : mCollected)
        handle.Reset();
    mCollectedCount = 0;
    if (mModel)
        Ammunition::ReleaseGeometry(mModel);
    mModel = nullptr;
    if (mTrail)
    {
        mTrail->Stop();
        mTrail->Release();
        mTrail = nullptr;
    }
    // The callback was registered with this object's address. It has to go before the slot is
    // reused, or the next round in this slot would be drawn by two callbacks.
    if (mStreak >= 0)
        if (WRenderer* renderer = WRenderer::Existing())
            renderer->RemoveCustomRenderCallback(mStreak);
    mStreak = -1;
    if (WRenderer* renderer = WRenderer::Existing(); renderer && (GetFlags() & kInRenderLists))
        renderer->RemoveFromRenderLists(this);
    if (mFrame)
        Frame::SetIdentity(mFrame);
}

// The frame must already be placed and hung under the root, because direction and start are read
// from its world matrix. A target limits the flight's tests to that actor. Without a record,
// without a free model or with nothing to meet, the slot is freed before this returns, so the
// caller must not go on using the round.
void Projectil::Launch(const WeaponHitRecord* hit, TsActor* target, int32_t tracer)
{
    const int32_t position = mRingPosition;
    mHit = hit;
    mHasWeapon = hit && hit->owner ? 1 : 0;
    if (mHasWeapon)
        mWeapon.Assign(hit->owner);
    mTracer = tracer;
    mLaunchTime = mLastUpdate = AmmoNow();
    const Matrix* world = Frame::GetWorldMatrix(mFrame);
    mDirection = world->at;
    if (!hit)
    {
        Ammunition::FreeProjectile(position);
        return;
    }
    // -1 stands for a round without a model. For another value a model is required: if none is
    // free, the shot is dropped.
    if (hit->projectileModel != -1)
    {
        mModel = Ammunition::TakeProjectileGeometry(hit->projectileModel);
        if (!mModel)
        {
            Ammunition::FreeProjectile(position);
            return;
        }
        HangModel(mModel, this, 90.0f);
    }
    if (WRenderer* renderer = WRenderer::Existing())
    {
        mStreak = renderer->AddCustomRenderCallback(DrawStreak, this);
        if (GetScene())
            renderer->AddToRenderLists(this, 0);
    }
    if (hit->trailEffect >= 0 && hit->trailEffect < kFxEffectCount)
    {
        mTrail = new KFX();
        if (mTrail)
        {
            // This reference is the round's own and is given back in Reset.
            mTrail->AddRef();
            FxContext* context = FxContextGet();
            context->Reset();
            context->effect = mTrail;
            context->frame.Set(mFrame, this);
            context->direction[0] = context->direction[1] = 0.0f;
            // The trail's direction is the Z axis of the frame it is bound to, which is the
            // flight's direction, since mDirection was read from the same axis.
            context->direction[2] = 1.0f;
            context->scale = 1.0f;
            FxBindDefinition(hit->trailEffect, context);
            mTrail->Start();
        }
    }
    mHitRadius = hit->hitRadius;
    mPosition = mLaunchPosition = world->pos;
    // The candidates are fixed here for the whole flight; later steps do not look for new ones.
    // That is why a round with no candidates and no world test can end at once.
    Collect(target);
    if (mCollectedCount == 0 && hit->hitsWorld == 0)
    {
        Ended(Ammunition::ShotEnd::kOut, mPosition, nullptr, nullptr);
        Ammunition::FreeProjectile(position);
    }
}

// Must run before the slot is freed, as Reset clears the weapon, the launch time and the record it
// reports from. A null surface leaves the colour bytes at their defaults, and a weapon that is
// gone is reported as null.
void Projectil::Ended(int32_t kind, const Vector& point, W3dNode* hitNode, const uint8_t surface[4])
{
    if (!gShotEndObserver)
        return;
    Ammunition::ShotEnd end;
    end.kind = Ammunition::ShotEnd::Kind(kind);
    end.weapon = mHasWeapon && mWeapon.IsValid() ? mWeapon.GetObject() : nullptr;
    end.from = mLaunchPosition;
    end.direction = mDirection;
    end.launchTime = mLaunchTime;
    end.point = point;
    end.hitNode = hitNode;
    if (surface)
        std::copy(surface, surface + 4, end.surface);
    gShotEndObserver(end);
}

// Stores handles rather than pointers, so an actor destroyed during the flight is noticed and
// dropped in HitTest.
void Projectil::Collect(TsActor* target)
{
    mCollectedCount = 0;
    if (target)
    {
        mCollected[mCollectedCount++].Assign(target);
        return;
    }
    TsActor* shooter = nullptr;
    if (auto* weapon = HbCastTo<TsWeapon>(mHit->owner))
        shooter = weapon->GetParentActor();
    TsActor* found[kMaxCollected];
    const int32_t count = CollectActors(mHit, shooter, mPosition, mDirection, found);
    for (int32_t i = 0; i < count; ++i)
        mCollected[i].Assign(found[i]);
    mCollectedCount = count;
}

// Checks the age first, so a round whose lifetime has run out ends where it stood after the
// previous step, without flying or testing another one.
void Projectil::Update()
{
    if (!mLive)
        return;
    const int32_t position = mRingPosition;
    const int64_t now = AmmoNow();
    const int64_t dt = now - mLastUpdate;
    mLastUpdate = now;
    const int64_t age = now - mLaunchTime;
    const WeaponHitRecord* hit = GetRecord();
    // A weapon gone takes its record with it: its shots end.
    if (!hit || age >= hit->lifetime)
    {
        Ended(Ammunition::ShotEnd::kOut, mPosition, nullptr, nullptr);
        Ammunition::FreeProjectile(position);
        return;
    }
    if (dt == 0)
        return;
    // Growth and speed are per clock tick. At 0.5 units per tick, a frame of 20 ticks moves the
    // round 10 units, and the whole stretch is tested as one segment so that nothing between two
    // frames is skipped.
    mHitRadius += float(dt) * hit->hitRadiusGrowth;
    const Vector step = Scale(mDirection, float(dt) * hit->flightSpeed);
    Vector segment[2] = {mPosition, Add(mPosition, step)};
    // A hit has already freed and reset this round. Moving it afterwards would displace a frame
    // that belongs to a free slot.
    if (HitTest(segment))
        return;
    Frame::Translate(mFrame, &step, kCombinePostConcat);
    mPosition = segment[1];
}

int32_t Projectil::HitTest(Vector segment[2])
{
    const WeaponHitRecord* hit = mHit;
    // Growth can be negative; the margin stops at 0 instead of passing below it.
    if (mHitRadius < 0.0f)
        mHitRadius = 0.0f;
    TsActor* actors[kMaxCollected];
    int32_t count = 0;
    // Packs the surviving actors together in their old order, nearest first, which FindStepHit
    // uses to break ties.
    for (int32_t i = 0; i < mCollectedCount; ++i)
        if (mCollected[i].IsValid())
            actors[count++] = static_cast<TsActor*>(mCollected[i].GetObject());
        else
            mCollected[i].Reset();
    StepHit step = FindStepHit(hit, actors, count, mHitRadius, mDirection, segment[0], segment[1]);
    segment[1] = step.end;
    if (!step.found)
        return 0;

    const int32_t position = mRingPosition;
    // With the impact ring full the round still ends and is still reported, but there is no effect
    // and no hit event, since both come from the impact.
    if (Impact* impact = Ammunition::TakeImpact())
    {
        ResetFrame(impact);
        TsActor* actor = ActorOfNode(step.hitNode);
        // An actor of DofFamily outside HeroEnemyFamily is treated like a piece of the level: its
        // impact hangs under the root and plays the world effects. The struck node is still passed
        // on, so he receives the hit and the shot is reported as having met an actor.
        const bool dofWall = actor && (actor->mFamily & DofFamily) && !(actor->mFamily & HeroEnemyFamily);
        if (step.hitFrame && step.hitNode && !dofWall)
        {
            // Follows the bone: the point in the bone's space.
            step.normal = Scale(mDirection, -1.0f);
            Matrix inverse;
            Matrix::Invert(&inverse, Frame::GetWorldMatrix(step.hitFrame));
            Vector local;
            Vector::TransformPoint(&local, &step.point, &inverse);
            Frame::Translate(impact->GetEngineFrame(), &local, kCombineReplace);
            step.hitNode->AddChild(impact, step.hitFrame);
        }
        else
        {
            if (dofWall)
                step.kind = Impact::kWorldHit;
            Frame::Translate(impact->GetEngineFrame(), &step.point, kCombineReplace);
            if (W3dNode* root = LevelRoot())
                root->AttachChild(impact);
        }
        // The impact has to be placed and attached before this call, because Start reads its world
        // position for the noise, the effects and the blast.
        impact->Start(hit, step.hitNode, step.kind, step.part, step.surface, step.normal);
    }
    Ended(step.hitNode ? Ammunition::ShotEnd::kActor : Ammunition::ShotEnd::kWorld, step.stop, step.hitNode,
          step.surface);
    Ammunition::FreeProjectile(position);
    return 1;
}

void Projectil::DrawStreak(void* user)
{
    auto* projectile = static_cast<Projectil*>(user);
    const WeaponHitRecord* hit = projectile ? projectile->GetRecord() : nullptr;
    if (!hit || !projectile->mLive)
        return;
    const float age = float(AmmoNow() - projectile->mLaunchTime);
    // The tail is as long as the distance flown so far, up to kStreakMax, so it does not reach
    // back past the launch point. After 10 ticks at 3 units per tick it measures 30 units, if the
    // limit allows that.
    const float length = std::min(age * hit->flightSpeed, kStreakMax);
    // The raster is saved and cleared because the streak is drawn untextured; it is put back at
    // the end so that later drawing finds the state unchanged.
    const intptr_t texture = GetRenderState(kRenderStateTextureRaster);
    SetRenderState(kRenderStateTextureRaster, 0);
    const Matrix world = *Frame::GetWorldMatrix(projectile->mFrame);
    Matrix turned;
    Matrix::Multiply(&turned, &gRings.streakTurn, &world);
    // The same flat triangle is drawn twice, the second time a quarter turn about the flight axis,
    // so the streak does not vanish when one of them is seen edge on.
    const Matrix* passes[2] = {&world, &turned};
    for (const Matrix* matrix : passes)
    {
        Im3dVertex corners[3] = {};
        corners[0].x = 2.0f;
        corners[0].colour = 0x4BFFFAD2u;
        corners[1].x = -2.0f;
        corners[1].colour = 0x4BFFFAD2u;
        // The base is 4 units wide at the round, and the tip trails behind along negative Z,
        // against the flight.
        corners[2].z = -length;
        corners[2].colour = 0xC8FFFAD2u;
        if (Im3d::Transform(corners, 3, matrix, 0))
        {
            Im3d::RenderPrimitive(kIm3dTriList);
            Im3d::End();
        }
    }
    SetRenderState(kRenderStateTextureRaster, texture);
}

// ---- Impacts ---------------------------------------------------------------------------------------------

void Impact::Reset()
{
    LeaveRing();
    mBlastRadius = 0.0f;
    // Drops the impact's own reference. When the effect was attached to the struck node, it can
    // play on there after the slot is free.
    if (mEffect)
        mEffect->Release();
    mEffect = nullptr;
    for (HbHandlePtr& handle : mCollected)
        handle.Reset();
    mCollectedCount = 0;
    mDamage = mFullRadius = mSpeed = mFalloff = 0.0f;
    mHitEvent = 0;
    mSender.Reset();
    if (mFrame)
        Frame::SetIdentity(mFrame);
}

void Impact::Start(const WeaponHitRecord* hit, W3dNode* hitNode, int32_t kind, int32_t part, const uint8_t surface[4],
                   const Vector& normal)
{
    const Vector at = *GetWorldPosition();
    mSender.Assign(hit->owner);
    mHitEvent = hit->hitEvent;
    mDamage = hit->blastDamage;
    mFullRadius = hit->blastRadius;
    mSpeed = hit->blastSpeed;
    mFalloff = hit->blastFalloff;

    // A radius of 0 means that this noise level is not heard, and no trigger is spent on it.
    const int32_t radius = TsGetSoundRadius(hit->impactNoise);
    if (radius != 0)
    {
        // All 200 triggers may be live: the impact then makes no noise.
        if (TsTrigger* trigger = TriggerManager::TakeFreeTrigger())
        {
            // Turns seconds into clock ticks. The product is formed in double because a large tick
            // frequency would lose digits in float.
            const auto ticks = int64_t(double(HbPerformanceFrequency()) * double(TsWeaponShoot::kShotNoiseSeconds));
            trigger->Start(kEventSound, radius, ticks, ticks, HeroEnemyFamily, 0, float(hit->impactNoise));
            trigger->SetPosition(&at);
        }
    }
    const int32_t code = surface[W3dCollisionResult::kGroundIdByte];
    PlayEffects(hit, hitNode, kind, code, normal);

    TsActor* victim = hitNode ? ActorOfNode(hitNode) : nullptr;
    // A wreck stops the round but takes no more hits: the hero and his enemies die once.
    if (victim && !((victim->mFamily & (HeroFamily | HeroEnemyFamily)) && victim->mHitPoints <= 0))
    {
        SendHit(victim, hit->hitEvent, hit->owner, AmmoHitValue(part, hit->damage));
    }
    if (hit->directHitOnly == 0)
    {
        mBlastRadius = kBlastStart;
        // Actors somewhat beyond the blast's radius are gathered as well, since the selection is
        // made once and they may move closer while the ring grows. Update measures their distance
        // anew in each frame.
        const float reach = hit->blastRadius + kBlastReach;
        ForAllActors(
            [&](TsActor* actor)
            {
                if (mCollectedCount >= kMaxCollected)
                    return false;
                W3dNode* node = actor->GetNode();
                if (!node || !(actor->mFamily & (HeroFamily | HeroEnemyFamily)) || actor->mHitPoints <= 0 ||
                    !actor->mActive)
                    return true;
                const Vector d = Sub(*node->GetWorldPosition(), at);
                if (Dot(d, d) < reach * reach)
                    mCollected[mCollectedCount++].Assign(actor);
                return true;
            });
        return;
    }
    // A direct hit on the bare world has nothing left to do, and its slot is returned at once. An
    // impact on a node stays live and is left for Update to end.
    if (!victim && !hitNode)
        Ammunition::FreeImpact(mRingPosition);
}

void Impact::PlayEffects(const WeaponHitRecord* hit, W3dNode* hitNode, int32_t kind, int32_t surface,
                         const Vector& normal)
{
    const Vector at = *GetWorldPosition();
    const int32_t world = hit->worldImpactEffect;
    static const int32_t kGroundEffects[] = {44, 45, 46, 47, 48, 54, 58};
    // For these effect numbers the struck ground's own impact is preferred. If the surface has no
    // ground type, control falls through to the effects of the record.
    if (std::find(std::begin(kGroundEffects), std::end(kGroundEffects), world) != std::end(kGroundEffects))
    {
        if (TsGroundType* ground = TsFindGroundType(surface))
        {
            ground->PlayImpact(&at, &normal, 1, 1);
            return;
        }
    }
    if (kind == kWorldHit)
    {
        // A surface code of 0 gives neither sound nor effect.
        if (surface == 0)
            return;
        PlaySound3D(hit->worldImpactSound, at);
        // 60 is "no effect"; a negative id (none given) plays nothing either.
        if (world >= 0 && world != kFxContextNoEffect)
        {
            FxPlayOneShot(world, FxContextPlaced(at, normal));
        }
        return;
    }
    const int32_t effect = hit->actorImpactEffect;
    // A negative effect number silences the sound too, whereas a number past the table, checked
    // below, still plays the sound and leaves out the effect.
    if (effect < 0)
        return;
    PlaySound3D(hit->actorImpactSound, at);
    if (effect >= kFxEffectCount)
        return;
    KFX* fx = new KFX();
    if (!fx)
        return;
    // This reference belongs to mEffect and is released by Reset.
    fx->AddRef();
    FxContext* context = FxContextPlaced(at, normal);
    context->effect = fx;
    FxBindDefinition(effect, context);
    fx->Start();
    mEffect = fx;
    if (!hitNode)
        return;
    // The node keeps its effects: a finished one makes room.
    HbPtrArray& attached = hitNode->GetAttachments();
    for (int32_t i = 0; i < attached.GetCount(); ++i)
    {
        auto* old = HbCastTo<KFX>(static_cast<HbRoot*>(attached[i]));
        if (old && old->IsFinished())
        {
            // The list's slot needs a reference of its own besides the one in mEffect. It is taken
            // before the slot is overwritten, and the finished effect's reference is dropped last.
            fx->AddRef();
            attached[i] = fx;
            old->Release();
            return;
        }
    }
    hitNode->AddAttachment(fx);
}

// Spreads the blast as a ring: in one frame the radius goes from r0 to r, and the collected actors
// between the two are hit. Damage falls with the radius: with 100 damage and a falloff of 25, a
// radius of 200 leaves 100 - 200 x 25 x 0.01 = 50. The impact ends when the damage is used up or
// the full radius is reached.
void Impact::Update()
{
    if (!mLive)
        return;
    HbGameClock* clock = HbGameClock::Instance();
    const float frame = clock ? float(clock->mStep) : 0.0f;
    const float r0 = mBlastRadius;
    // A ring that cannot grow (a speed of 0, below 0 or no number) would hold its impact slot
    // for the rest of the stage: it reaches nobody and ends in this frame.
    const bool grows = mSpeed > 0.0f;
    float r = grows ? r0 + frame * mSpeed : r0;
    // The falloff is damage lost per unit of radius, in hundredths.
    float damage = mDamage - r * mFalloff * 0.01f;
    bool ended = !grows;
    // Written as a negated comparison so that a value that is no number also ends the blast; the
    // radius test below does the same.
    if (!(damage > 0.0f))
    {
        damage = 0.0f;
        ended = true;
    }
    if (!(r < mFullRadius))
    {
        // The last ring is cut off at the full radius. Its actors are still hit below, because the
        // slot is freed after the loop.
        r = mFullRadius;
        ended = true;
    }
    const Vector at = *GetWorldPosition();
    TsActor* sender = mSender.IsValid() ? static_cast<TsActor*>(mSender.GetObject()) : nullptr;
    for (int32_t i = 0; grows && i < mCollectedCount; ++i)
    {
        if (!mCollected[i].IsValid())
            continue;
        auto* actor = static_cast<TsActor*>(mCollected[i].GetObject());
        W3dNode* node = actor->GetNode();
        if (!node)
            continue;
        const Vector d = Sub(*node->GetWorldPosition(), at);
        const float d2 = Dot(d, d);
        // Going from 100 to 130 units, the ring hits an actor at 120 in this frame and leaves one
        // at 150 for a later frame.
        if (d2 >= r0 * r0 && d2 <= r * r)
            SendHit(actor, mHitEvent, sender, damage);
    }
    mBlastRadius = r;
    if (ended)
        Ammunition::FreeImpact(mRingPosition);
}

// ---- Casings ---------------------------------------------------------------------------------------------

void Casing::Reset()
{
    LeaveRing();
    mState = kFree;
    if (mModel)
        Ammunition::ReleaseGeometry(mModel);
    mModel = nullptr;
    if (mSound)
        mSound->Release();
    mSound = nullptr;
    mBounces = 0;
    mDisplacement = {0.0f, 0.0f, 0.0f};
    if (mFrame)
        Frame::SetIdentity(mFrame);
}

// The frame must be placed beforehand, since the ejection is turned by its world matrix. Without a
// free model the casing goes back to its ring at once.
void Casing::Launch(const WeaponCasingRecord& casing, float floor)
{
    mModel = Ammunition::TakeCasingGeometry(casing.model);
    if (!mModel)
    {
        Ammunition::FreeCasing(mRingPosition);
        return;
    }
    mLaunchTime = AmmoNow();
    HangModel(mModel, this, 88.0f);
    Vector velocity;
    Vector::TransformVector(&velocity, &casing.ejection, Frame::GetWorldMatrix(mFrame));
    // The scatter is 30 percent of the largest component, applied to all three axes. A velocity of
    // (2, 4, 1) gives m = 4, so each axis shifts by up to 1.2 either way.
    const float m = std::max({velocity.x, velocity.y, velocity.z});
    velocity.x += Uniform(-0.3f * m, 0.3f * m);
    velocity.y += Uniform(-0.3f * m, 0.3f * m);
    velocity.z += Uniform(-0.3f * m, 0.3f * m);
    mVelocity = velocity;
    mFloor = floor;
    mBounceAge = 0;
    mLastUpdate = mLaunchTime;
    mBounceFactor = 0.5f;
    mDisplacement = {0.0f, 0.0f, 0.0f};
    mSpin = 900.0f;
    mBounces = 0;
    mState = kFlying;
    mLifetime = casing.lifetime;
    // The new reference is taken before the old one is dropped, so the order holds even when both
    // are the same sound.
    if (casing.sound)
        casing.sound->AddRef();
    if (mSound)
        mSound->Release();
    mSound = casing.sound;
}

// A casing flies, bounces and comes to rest, and after its lifetime goes to kFading. The fade's
// callback sets kFaded, and the next update frees the slot, so the casing is not freed from inside
// the callback.
void Casing::Update()
{
    if (!mLive || mState == kFree || mState == kFading)
        return;
    if (mState == kFaded)
    {
        Ammunition::FreeCasing(mRingPosition);
        return;
    }
    const int64_t now = AmmoNow();
    const int64_t age = now - mLaunchTime;
    const int64_t frame = now - mLastUpdate;
    mLastUpdate = now;
    if (age > mLifetime)
    {
        mState = kFading;
        HbHandlePtr model(mModel ? static_cast<HbRoot*>(mModel->model) : nullptr);
        auto faded = [](void* user)
        {
            auto* casing = static_cast<Casing*>(user);
            // The state is checked because the callback may come after the casing was reset; a
            // free slot must not be marked as faded.
            if (casing->mState == kFading)
                casing->mState = kFaded;
        };
        // When there is no model or the fade cannot start, no callback will come. The state is set
        // directly, or the slot would stay taken.
        if (!mModel || !mModel->model || !FxFadeStart(model, 0.5f, faded, this))
            mState = kFaded;
        return;
    }
    // A frame without time moves nothing (and would divide by zero at a bounce).
    if (mBounces >= kMaxBounces || frame == 0)
        return;
    const float ticks = TicksPerSecond();
    // Converts gravity from seconds to ticks, because t below counts ticks. The value serves
    // directly as the factor of t squared.
    const float g = kGravity / (ticks * ticks);
    const float t = float(age - mBounceAge);
    // The offset is computed from the last bounce, and the frame is moved by its difference from
    // the offset already applied. The arc therefore follows from the elapsed time and does not
    // gather errors from frame to frame.
    const Vector relative = {t * mVelocity.x, t * (t * g + mVelocity.y), t * mVelocity.z};
    const Vector move = Sub(relative, mDisplacement);
    mDisplacement = relative;
    Frame::Translate(mFrame, &move, kCombinePostConcat);
    const Matrix* world = Frame::GetWorldMatrix(mFrame);
    if (world->pos.y < mFloor)
    {
        // Lifts the casing to 1 unit above the floor, so that it does not count as below the floor
        // again at once. With the floor at 0 and a height of -3 the lift is 4.
        const Vector lift = {0.0f, mFloor + 1.0f - world->pos.y, 0.0f};
        Frame::Translate(mFrame, &lift, kCombinePostConcat);
        const float length = std::sqrt(Dot(move, move));
        // The new speed is this frame's speed times the bounce factor, with the vertical part
        // turned upward. A move of (3, -4, 0) in 2 ticks has length 5 and a speed of 1.25 after
        // halving; the velocity becomes (0.75, 1, 0).
        const float speed = length / float(frame) * mBounceFactor;
        Vector along = {move.x, std::fabs(move.y), move.z};
        if (length > 0.0f)
            along = Scale(along, 1.0f / length);
        mVelocity = Scale(along, speed);
        // Starts a new arc at this moment. The displacement must be cleared along with it, or the
        // next move would subtract the old arc's offset.
        mBounceAge = age;
        if (mBounces == 0)
            PlaySound3D(mSound, Frame::GetWorldMatrix(mFrame)->pos);
        mDisplacement = {0.0f, 0.0f, 0.0f};
        const float spin = Uniform(0.0f, 900.0f);
        // The direction of spin alternates: negative after the first bounce, positive after the
        // second.
        mSpin = (mBounces % 2 == 1) ? spin : -spin;
        ++mBounces;
        if (mBounces == kMaxBounces)
            Rest();
        return;
    }
    // mSpin is in degrees per second: at 900, a frame of 0.02 seconds turns the casing by 18
    // degrees. The turn is applied before the frame's own transform, so it spins about its own
    // axis and stays in place.
    const float seconds = float(frame) / ticks;
    const Vector zAxis = {0.0f, 0.0f, 1.0f};
    Frame::Rotate(mFrame, &zAxis, seconds * mSpin, kCombinePreConcat);
}

// Lays the casing flat but keeps its heading, taken from where its right axis points in the XZ
// plane. The matrix is copied first because resetting the frame erases the position that is
// restored at the end. The angle is negated since a positive turn about Y carries X toward
// negative Z.
void Casing::Rest()
{
    const Matrix world = *Frame::GetWorldMatrix(mFrame);
    const float angle = std::atan2(world.right.z, world.right.x) * 180.0f / 3.14159265f;
    Frame::SetIdentity(mFrame);
    const Vector yAxis = {0.0f, 1.0f, 0.0f};
    Frame::Rotate(mFrame, &yAxis, -angle, kCombineReplace);
    Frame::Translate(mFrame, &world.pos, kCombinePostConcat);
}

// ---- Rings and rows ----------------------------------------------------------------------------------------

namespace
{
/// The level's root a launch hangs the ring's object under; null when the handle names no live
/// object, or when there is no level (the object then goes back to its ring).
W3dNode* LaunchRoot(AmmoObject* object, int32_t handle, void (*free)(int32_t))
{
    if (!object || !object->mLive)
        return nullptr;
    W3dNode* root = LevelRoot();
    if (!root)
        free(handle);
    return root;
}

// Slot numbers serve as handles. Taking returns -1 when the ring is full, and launching with -1 or
// with a slot that is not live does nothing. A launch without a level frees the slot itself, so
// the caller has nothing to return.
class RingSource : public WeaponAmmoSource
{
public:
    int32_t TakeProjectile() override
    {
        Projectil* projectile = Ammunition::TakeProjectile();
        return projectile ? projectile->mRingPosition : -1;
    }
    void LaunchProjectile(int32_t handle, const WeaponLaunch& launch) override
    {
        Projectil* projectile = Ammunition::GetProjectile(handle);
        W3dNode* root = LaunchRoot(projectile, handle, Ammunition::FreeProjectile);
        if (!root)
            return;
        Vector at = launch.direction;
        Vector::Normalize(&at, &at);
        // A nearly vertical direction would make the cross product with the Y axis vanish, so X is
        // used as the helper then. For (0, 1, 0) this gives right (0, 0, 1) and up (1, 0, 0).
        Vector up = std::fabs(at.y) > 0.99f ? Vector{1.0f, 0.0f, 0.0f} : Vector{0.0f, 1.0f, 0.0f};
        Matrix m = Identity();
        m.flags = kMatrixOrthonormal;
        m.right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z, up.x * at.y - up.y * at.x};
        Vector::Normalize(&m.right, &m.right);
        // The helper was merely a hint. The real up vector is at crossed with right, which makes
        // the matrix orthonormal, as its flag declares.
        m.up = {at.y * m.right.z - at.z * m.right.y, at.z * m.right.x - at.x * m.right.z,
                at.x * m.right.y - at.y * m.right.x};
        m.at = at;
        m.pos = launch.from;
        // The order matters: place, attach, then launch, because Launch reads the world matrix to
        // find its start and direction.
        Frame::Transform(projectile->GetEngineFrame(), &m, kCombineReplace);
        root->AttachChild(projectile);
        projectile->Launch(launch.hit, nullptr, launch.tracer);
    }
    int32_t TakeCasing() override
    {
        Casing* casing = Ammunition::TakeCasing();
        return casing ? casing->mRingPosition : -1;
    }
    void LaunchCasing(int32_t handle, const WeaponCasingRecord& record, const Matrix& frame, float floor) override
    {
        Casing* casing = Ammunition::GetCasing(handle);
        W3dNode* root = LaunchRoot(casing, handle, Ammunition::FreeCasing);
        if (!root)
            return;
        Matrix placed = frame;
        Frame::Transform(casing->GetEngineFrame(), &placed, kCombineReplace);
        root->AttachChild(casing);
        casing->Launch(record, floor);
    }
};

RingSource gSource;

int32_t HookPreallocate()
{
    return Ammunition::Preallocate();
}

const AmmoManagerHooks kHooks = {HookPreallocate, Ammunition::ResetAll, Ammunition::Shutdown};

// Installs the hooks while static objects are initialised, so no explicit call is needed; the
// returned value is just something for the constant to hold.
[[maybe_unused]] const int kInstalled = []
{
    AmmoManagerSetHooks(&kHooks);
    return 1;
}();
} // namespace

namespace Ammunition
{
int32_t Preallocate()
{
    // Repeated calls change nothing until Shutdown clears the flag. Filling the slots again would
    // lose the references they hold.
    if (gRings.ready)
        return 1;
    for (auto& slot : gRings.projectiles)
        if ((slot = Projectil::Create()))
            slot->AddRef();
    for (auto& slot : gRings.impacts)
        if ((slot = Impact::Create()))
            slot->AddRef();
    for (auto& slot : gRings.casings)
        if ((slot = Casing::Create()))
            slot->AddRef();
    // The counts are limited to the fixed size of a row, so the loop below cannot write past its
    // entries.
    const int32_t counts[kRows] = {std::min(AmmoGeometryCasingCount(), kMaxRowEntries),
                                   std::min(AmmoGeometryTankProjectileCount(), kMaxRowEntries)};
    HbResourceManager* resources = HbResourceManager::Instance();
    for (int32_t row = 0; row < kRows; ++row)
    {
        Row& r = gRings.rows[row];
        r.count = counts[row];
        r.cursor = -1;
        for (int32_t i = 0; i < r.count; ++i)
        {
            AmmoGeometry& entry = r.entries[i];
            entry = AmmoGeometry{};
            entry.index = i;
            HbRoot* object = resources ? resources->AcquireResource(kRowResources[row]) : nullptr;
            if (auto* node = HbCastTo<W3dNode>(object))
            {
                entry.model = node;
                node->AddRef();
            }
            // Gives back the reference from acquiring the resource; the model keeps the one added
            // above. An object of another type is dropped here, and its entry is left without a
            // model.
            if (object)
                object->Release();
        }
    }
    gRings.streakTurn = Identity();
    const Vector zAxis = {0.0f, 0.0f, 1.0f};
    Matrix::Rotate(&gRings.streakTurn, &zAxis, 90.0f, kCombineReplace);
    gRings.projectileCursor = gRings.impactCursor = gRings.casingCursor = -1;
    gRings.ready = 1;
    // Set last, so that the weapon code gets the source once rings, rows and the streak's turn are
    // ready.
    WeaponSetAmmoSource(&gSource);
    return 1;
}

void ResetAll()
{
    if (!gRings.ready)
        return;
    for (int32_t i = 0; i < kProjectiles; ++i)
        FreeProjectile(i);
    for (int32_t i = 0; i < kImpacts; ++i)
        FreeImpact(i);
    for (int32_t i = 0; i < kCasings; ++i)
        FreeCasing(i);
    // Freed objects have returned their models by now. This pass also clears entries that no
    // object of the rings was holding.
    for (Row& row : gRings.rows)
        for (int32_t i = 0; i < row.count; ++i)
            ReleaseGeometry(&row.entries[i]);
}

// Empties the rings first, so that models no longer hang under the objects about to be released.
// The ammo source is withdrawn only if it is still this one, leaving a source set by others in
// place. Afterwards Preallocate can build everything anew.
void Shutdown()
{
    if (!gRings.ready)
        return;
    ResetAll();
    if (WeaponGetAmmoSource() == &gSource)
        WeaponSetAmmoSource(nullptr);
    for (auto& slot : gRings.projectiles)
        if (slot)
            slot->Release(), slot = nullptr;
    for (auto& slot : gRings.impacts)
        if (slot)
            slot->Release(), slot = nullptr;
    for (auto& slot : gRings.casings)
        if (slot)
            slot->Release(), slot = nullptr;
    for (Row& row : gRings.rows)
    {
        for (int32_t i = 0; i < row.count; ++i)
            if (row.entries[i].model)
            {
                Detach(row.entries[i].model);
                row.entries[i].model->Release();
                row.entries[i] = AmmoGeometry{};
            }
        row.count = 0;
    }
    gRings.ready = 0;
}

Projectil* TakeProjectile()
{
    return Take(gRings.projectiles, gRings.projectileCursor);
}

Casing* TakeCasing()
{
    return Take(gRings.casings, gRings.casingCursor);
}

Impact* TakeImpact()
{
    return Take(gRings.impacts, gRings.impactCursor);
}

// Takes the object out of the scene and then clears it. The ring's reference remains, so the same
// object is ready for its next use.
template <typename T> void FreeObject(T* object)
{
    if (!object)
        return;
    Detach(object);
    object->Reset();
}

void FreeProjectile(int32_t position)
{
    FreeObject(GetProjectile(position));
}

void FreeImpact(int32_t position)
{
    FreeObject(GetImpact(position));
}

void FreeCasing(int32_t position)
{
    FreeObject(GetCasing(position));
}

// The slot is returned whether or not it is in use, so callers must check mLive themselves. A
// position outside the ring gives null, which FreeObject accepts.
Projectil* GetProjectile(int32_t position)
{
    return position >= 0 && position < kProjectiles ? gRings.projectiles[position] : nullptr;
}

Impact* GetImpact(int32_t position)
{
    return position >= 0 && position < kImpacts ? gRings.impacts[position] : nullptr;
}

Casing* GetCasing(int32_t position)
{
    return position >= 0 && position < kCasings ? gRings.casings[position] : nullptr;
}

template <typename T, int32_t N> int32_t CountLive(T* (&ring)[N])
{
    int32_t live = 0;
    for (T* object : ring)
        live += object && object->mLive ? 1 : 0;
    return live;
}

int32_t LiveProjectiles()
{
    return CountLive(gRings.projectiles);
}

int32_t LiveImpacts()
{
    return CountLive(gRings.impacts);
}

int32_t LiveCasings()
{
    return CountLive(gRings.casings);
}

AmmoGeometry* TakeCasingGeometry(int32_t kind)
{
    // Only one casing row exists: a kind past it names nothing.
    return kind == 0 ? TakeGeometry(0) : nullptr;
}

AmmoGeometry* TakeProjectileGeometry(int32_t kind)
{
    return kind == 0 ? TakeGeometry(1) : nullptr;
}

// Makes the entry free again and strips its model of parent and transform. Null is accepted, and
// so is an entry that is already free.
void ReleaseGeometry(AmmoGeometry* entry)
{
    if (!entry)
        return;
    entry->inUse = 0;
    if (W3dNode* model = entry->model)
    {
        Detach(model);
        if (Frame* frame = model->GetEngineFrame())
            Frame::SetIdentity(frame);
    }
}

int32_t GeometryInUse()
{
    int32_t used = 0;
    for (Row& row : gRings.rows)
        for (int32_t i = 0; i < row.count; ++i)
            used += row.entries[i].inUse;
    return used;
}

void SetShotEndObserver(ShotEndObserver observer)
{
    gShotEndObserver = observer;
}

// Answers where a shot would end without taking a slot, playing effects or sending hits. The whole
// way is tested as one segment with the starting hit radius, so growth in flight is left out. The
// length is capped by the flight: 100 ticks at 2 units per tick limit a request for 500 to 200.
ShotEnd TraceShot(const WeaponHitRecord* hit, TsActor* shooter, const Vector& from, const Vector& direction,
                  float length)
{
    ShotEnd end;
    end.from = from;
    end.direction = direction;
    end.launchTime = AmmoNow();
    if (!hit)
    {
        end.point = from;
        return end;
    }
    end.weapon = hit->owner;
    // No farther than it flies.
    length = std::max(0.0f, std::min(length, float(hit->lifetime) * hit->flightSpeed));
    end.point = Add(from, Scale(direction, length));
    TsActor* actors[Projectil::kMaxCollected];
    const int32_t count = CollectActors(hit, shooter, from, direction, actors);
    // Mirrors Launch, where a round that can meet nothing ends at its starting point.
    if (count == 0 && hit->hitsWorld == 0)
    {
        end.point = from;
        return end;
    }
    const StepHit step = FindStepHit(hit, actors, count, std::max(hit->hitRadius, 0.0f), direction, from, end.point);
    if (!step.found)
        return end;
    end.kind = step.hitNode ? ShotEnd::kActor : ShotEnd::kWorld;
    end.point = step.stop;
    end.hitNode = step.hitNode;
    std::copy(step.surface, step.surface + 4, end.surface);
    return end;
}

// Returns how far along the segment the first actor is struck, as a fraction from 0 to 1, or -1
// when there is none or the segment has no length. A stop 30 units into a segment of 120 gives
// 0.25.
float FirstActorStruck(TsActor* shooter, const Vector& start, const Vector& end)
{
    const Vector span = Sub(end, start);
    const float length = std::sqrt(Dot(span, span));
    if (!(length > 0.0f))
        return -1.0f;
    const Vector direction = Scale(span, 1.0f / length);
    // A round of no width that flies the segment's length in one step.
    WeaponHitRecord round;
    // CollectActors takes lifetime times launchSpeed as its reach, so one tick at this speed
    // covers exactly the segment.
    round.launchSpeed = round.flightSpeed = length;
    round.lifetime = 1;
    TsActor* actors[Projectil::kMaxCollected];
    const int32_t count = CollectActors(&round, shooter, start, direction, actors);
    if (count == 0)
        return -1.0f;
    const StepHit step = FindStepHit(&round, actors, count, 0.0f, direction, start, end);
    if (!step.found)
        return -1.0f;
    const Vector met = Sub(step.stop, start);
    return std::clamp(std::sqrt(Dot(met, met)) / length, 0.0f, 1.0f);
}
} // namespace Ammunition
