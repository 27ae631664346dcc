// TsActor.
#include "tsactor.h"

#include "eboxcontract.h"
#include "frame.h"
#include "hbclock.h"
#include "hbsavefile.h"
#include "matrix.h"
#include "tsevent.h"
#include "tsmotorskills.h"
#include "tsscriptbinding.h"
#include "tsscriptcall.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "w3dnode.h"
#include "wscene.h"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

// Keeps what an actor in the world needs beyond its scene node: placement and ground snapping, hit
// points, a fading noise level, sight distances, script references and a list of events. Placement
// works through GetNode() and gives up quietly when there is no node or frame. Noise and the
// cached distance are stamped with the game clock, so they depend on GameNow(). Events are first
// switched off and later deleted by PurgeEvents, which lets a walk over the list go on safely in
// between. Python references are swapped before the old one is dropped, because dropping one can
// run script code that reaches the actor again.
HB_DEFINE_CLASS_DESC(TsActor, HbRoot);

namespace
{
/// Default sight distances [band][visibility class], one value per posture class.
constexpr float kDefaultSight[TsActor::kBands][TsActor::kClasses][TsActor::kClasses] = {
    {{2000, 3000, 5000, 1000, 2000},
     {800, 1200, 1600, 400, 800},
     {600, 900, 1200, 300, 600},
     {10000, 10000, 10000, 10000, 10000},
     {0, 0, 0, 0, 0}},
    {{1000, 1500, 2000, 500, 1000},
     {600, 900, 1200, 300, 600},
     {400, 600, 800, 200, 400},
     {10000, 10000, 10000, 10000, 10000},
     {0, 0, 0, 0, 0}},
    {{600, 900, 1200, 300, 600},
     {400, 600, 800, 200, 400},
     {200, 300, 400, 130, 200},
     {10000, 10000, 10000, 10000, 10000},
     {0, 0, 0, 0, 0}},
    {{130, 130, 130, 130, 130},
     {130, 130, 130, 130, 130},
     {130, 130, 130, 130, 130},
     {130, 130, 130, 130, 130},
     {0, 0, 0, 0, 0}},
};

constexpr uint32_t kNoiseLevels[14] = {0, 25, 25, 25, 50, 50, 50, 50, 75, 75, 75, 100, 100, 25};

/// Slopes whose normal's y is at most this are too steep to stand on (75 degrees).
const float kSteepestGroundY = std::cos(75.0f * 3.14159265358979f / 180.0f);

// Clock ticks, not seconds: GetSoundLevel divides a difference by HbPerformanceFrequency. Without
// a clock the time stands at 0, so noise does not fade and a cached distance stays valid.
int64_t GameNow()
{
    HbGameClock* clock = HbGameClock::Instance();
    return clock ? clock->mGameTime : 0;
}

// Any value outside the table falls back to row 0, which is how the unset class 5 becomes
// readable.
int32_t ClassIndex(int32_t value)
{
    return value >= 0 && value < TsActor::kClasses ? value : 0;
}

/// The text of the attribute when it is a str, else "".
std::string StringAttr(PyObject* object, const char* name)
{
    std::string text;
    PyObject* value = object ? PyObject_GetAttrString(object, name) : nullptr;
    if (value && PyUnicode_Check(value))
        if (const char* utf8 = PyUnicode_AsUTF8(value))
            text = utf8;
    Py_XDECREF(value);
    // A missing attribute or a name that cannot be encoded leaves a Python error set; it is
    // dropped here so that it does not surface in a later, unrelated call.
    PyErr_Clear();
    return text;
}
} // namespace

uint32_t TsNoiseRowLevel(int32_t row)
{
    return row >= 0 && row < 14 ? kNoiseLevels[row] : 0;
}

namespace
{
// Relaxed order is enough because the count guards no other data.
std::atomic<int32_t> sLiveActors{0};
TsActor::DeathHook sDeathHook = nullptr;
} // namespace

int32_t TsActor::GetLiveCount()
{
    return sLiveActors.load(std::memory_order_relaxed);
}

void TsActor::SetDeathHook(DeathHook hook)
{
    sDeathHook = hook;
}

TsActor::TsActor()
{
    sLiveActors.fetch_add(1, std::memory_order_relaxed);
    mCollision.Clear();
    std::memcpy(mSightTable, kDefaultSight, sizeof(mSightTable));
}

// The death hook runs first, while the members are still intact. The events still listed belong to
// the actor and are deleted with it.
TsActor::~TsActor()
{
    if (sDeathHook)
        sDeathHook(this);
    sLiveActors.fetch_sub(1, std::memory_order_relaxed);
    // An actor can outlive the interpreter. Its Python references are then just forgotten, since
    // releasing them after shutdown would touch freed interpreter state.
    bool interpreter = Py_IsInitialized();
    if (interpreter)
        Py_XDECREF(mPendingCall);
    mPendingCall = nullptr;
    if (mLinkedObject)
        mLinkedObject->Release();
    if (interpreter && mScriptObject)
    {
        // None and callables skip the unstore step; they only lose the reference taken in
        // BindScriptObject.
        if (mScriptObject != Py_None && !PyCallable_Check(mScriptObject))
        {
            TsScriptUnstore(mScriptObject, true);
            PyErr_Clear();
        }
        Py_DECREF(mScriptObject);
    }
    mScriptObject = nullptr;
    while (!mEvents.IsEmpty())
        delete static_cast<TsEvent*>(mEvents.PopFront());
    if (mOwnedObject)
        mOwnedObject->Release();
    EBoxActorBitsFree(mEBoxBits);
}

// ---- Placement ------------------------------------------------------------------------------------

int32_t TsActor::SetPosition(const Vector* point)
{
    W3dNode* node = GetNode();
    if (!node || !point)
        return 0;
    node->SetWorldPosition(point);
    return 1;
}

// Changes the parent without moving the node in the world: local = world * inverse(parent world).
// With unrotated frames, a node at x = 12 under a new parent at x = 10 gets local x = 2. Returns 0
// and changes nothing when either frame is missing or the node is its own parent.
int32_t TsActor::Reparent(W3dNode* parent)
{
    W3dNode* node = GetNode();
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    Frame* parentFrame = parent ? parent->GetEngineFrame() : nullptr;
    if (!frame || !parentFrame || node == parent)
        return 0;
    // Copied by value before AttachChild, because the frame's world matrix may change once the
    // parent does.
    Matrix world = *Frame::GetWorldMatrix(frame);
    // The node's own reference keeps it alive while it changes parents.
    node->AddRef();
    parent->AttachChild(node);
    Matrix inverse;
    Matrix local;
    Matrix::Invert(&inverse, Frame::GetWorldMatrix(parentFrame));
    Matrix::Multiply(&local, &world, &inverse);
    Frame::Transform(frame, &local, kCombineReplace);
    node->Release();
    return 1;
}

int32_t TsActor::AttachTo(TsActor* other)
{
    return other ? Reparent(other->GetNode()) : 0;
}

int32_t TsActor::DetachToWorld()
{
    W3dNode* node = GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    return scene ? Reparent(scene->GetRoot()) : 0;
}

namespace
{
/// The snap's line test under the node moved by the offset: the height of the ground it may stand
/// on there, the line's hit in result. False where there is none.
bool GroundUnder(TsActor* actor, uint32_t flags, const Vector* offset, W3dCollisionResult* result, float* height)
{
    W3dNode* node = actor->GetNode();
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    World* world = level ? level->GetMainWorld() : nullptr;
    if (!world)
        return false;
    Vector p = *node->GetWorldPosition();
    if (offset)
        p = {p.x + offset->x, p.y + offset->y, p.z + offset->z};
    // The line runs from kSnapHalfHeight above the point to the same distance below, and the hit
    // distance is a fraction of it. A fraction of 0.5 therefore gives p.y itself, and 0.25 gives
    // p.y plus half of kSnapHalfHeight.
    Vector top = {p.x, p.y + TsActor::kSnapHalfHeight, p.z};
    Vector bottom = {p.x, p.y - TsActor::kSnapHalfHeight, p.z};
    // The level keeps one world: its triangles, or the objects placed in it.
    World* triangles = (flags & TsActor::kGroundTestTriangles) ? world : nullptr;
    World* objects = (flags & TsActor::kGroundTestObjects) ? world : nullptr;
    if (!triangles && !objects)
        return false;
    if (!CollisionTestLineEx(objects, triangles, &top, &bottom, node, nullptr, result, nullptr))
        return false;
    if (result->color[TsActor::kSurfaceFlagByte] & TsActor::kNoSnapSurface)
        return false;
    if (result->normal.y <= kSteepestGroundY)
        return false;
    *height = p.y + TsActor::kSnapHalfHeight - 2.0f * TsActor::kSnapHalfHeight * result->distance;
    return true;
}
} // namespace

// The hit goes to mCollision, even when the surface is then refused as too steep or not for
// snapping; in that case the node stays where it is.
int32_t TsActor::SnapToGround(const Vector* offset)
{
    float height = 0.0f;
    if (!GroundUnder(this, mGroundTestFlags, offset, &mCollision, &height))
        return 0;
    // The node moves by the drop and the offset once.
    Vector target = *GetNode()->GetWorldPosition();
    // GroundUnder shifted only its own copy of the position, so the offset has to be applied here
    // too.
    if (offset)
        target = {target.x + offset->x, target.y + offset->y, target.z + offset->z};
    target.y = height;
    GetNode()->SetWorldPosition(&target);
    return 1;
}

// Same test as SnapToGround, but with a local result: neither the node nor mCollision changes. The
// height is written only when 1 is returned.
int32_t TsActor::FindGround(const Vector* offset, float* height)
{
    W3dCollisionResult result;
    return GroundUnder(this, mGroundTestFlags, offset, &result, height) ? 1 : 0;
}

// Projects a world direction on the node's right and forward axes, both flattened to the ground,
// giving x = sideways, z = forward and y = 0. If the node faces world +x, the input (1, 0, 0)
// comes out with z = 1. Without a frame the input is only clamped and keeps its y.
void TsActor::GetLocalDirection(const Vector* world, Vector* out)
{
    auto clamp = [](float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); };
    W3dNode* node = GetNode();
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
    {
        *out = {clamp(world->x), clamp(world->y), clamp(world->z)};
        return;
    }
    const Matrix* m = Frame::GetWorldMatrix(frame);
    auto flat = [](Vector v)
    {
        v.y = 0.0f;
        const float length = std::sqrt(v.x * v.x + v.z * v.z);
        // An axis pointing straight up or down has no flat part; it becomes zero instead of
        // dividing by zero.
        return length > 0.0f ? Vector{v.x / length, 0.0f, v.z / length} : Vector{0.0f, 0.0f, 0.0f};
    };
    const Vector right = flat(m->right);
    const Vector at = flat(m->at);
    *out = {clamp(world->x * right.x + world->z * right.z), 0.0f, clamp(world->x * at.x + world->z * at.z)};
}

// ---- What an actor holds of others -------------------------------------------------------------------

void TsActor::ForEachHeldActor(HeldVisit visit, void* data)
{
    if (TsMotorSkills* skills = GetMotorSkills())
        skills->ForEachHeldActor(visit, data);
}

// Events aimed at another actor drop their target and go inactive, but stay listed until
// PurgeEvents deletes them. Events aimed at this actor are kept.
void TsActor::LetGoOfHeldActors()
{
    for (HbPtrListNode* node = mEvents.GetHead(); node; node = node->next)
    {
        auto* event = static_cast<TsEvent*>(node->value);
        if (event->target && event->target != this)
        {
            event->active = 0;
            event->SetTarget(nullptr);
        }
    }
}

// True when `to` can be reached from `from` through any chain of holds, and also when both are the
// same actor.
bool TsActorHolds(TsActor* from, TsActor* to)
{
    if (!from || !to)
        return false;
    // A walk over the holds, each actor once, so that a cycle made before (or some day missed)
    // still ends it.
    struct Walk
    {
        std::vector<TsActor*> seen;
        std::vector<TsActor*> next;
    } walk;
    walk.next.push_back(from);
    while (!walk.next.empty())
    {
        TsActor* actor = walk.next.back();
        walk.next.pop_back();
        if (actor == to)
            return true;
        if (std::find(walk.seen.begin(), walk.seen.end(), actor) != walk.seen.end())
            continue;
        walk.seen.push_back(actor);
        actor->ForEachHeldActor(
            [](TsActor* held, void* data)
            {
                if (held)
                    static_cast<Walk*>(data)->next.push_back(held);
            },
            &walk);
    }
    return false;
}

void TsActor::RemoveNodeFromParent()
{
    W3dNode* node = GetNode();
    if (node && node->GetParent())
        node->GetParent()->RemoveChild(node);
}

void TsActor::ExitMotorSkills()
{
    if (TsMotorSkills* skills = GetMotorSkills())
        skills->ExitCurrent();
}

// ---- Hit points, noise, sight -----------------------------------------------------------------------

void TsActor::SetHitPoints(int32_t value)
{
    // Only the upper end is limited; zero and negative values are stored as given.
    mHitPoints = value > mMaxHitPoints ? mMaxHitPoints : value;
}

// Fading is worked out on reading, at 20 per second since the last stamp. A level of 75 next read
// 2 seconds later becomes 75 - 40 = 35. The result is stored as a whole number with a new stamp,
// so the next reading starts from there.
uint32_t TsActor::GetSoundLevel()
{
    int64_t now = GameNow();
    if (now == mNoiseStamp || mNoiseLevel == 0)
        return mNoiseLevel;
    int64_t frequency = HbPerformanceFrequency();
    double elapsed = frequency > 0 ? double(now - mNoiseStamp) / double(frequency) : 0.0;
    double decay = 20.0 * elapsed;
    mNoiseLevel = decay >= double(mNoiseLevel) ? 0 : uint32_t(double(mNoiseLevel) - decay);
    mNoiseStamp = now;
    return mNoiseLevel;
}

int32_t TsActor::SetSoundLevel(int32_t row)
{
    uint32_t level = TsNoiseRowLevel(row);
    // Compared with the faded level, so a quieter noise can take over in time: 75 from row 8 is
    // down to 50 after 1.25 seconds, and row 4 (50) then replaces it. An equal level restarts the
    // fading.
    if (level >= GetSoundLevel())
    {
        mNoiseLevel = level;
        mNoiseStamp = GameNow();
    }
    return 1;
}

void TsActor::SetVisibilityAngles(float a, float b, float c, float d)
{
    mSightAngles[0] = a;
    mSightAngles[1] = b;
    mSightAngles[2] = c;
    mSightAngles[3] = d;
}

void TsActor::SetVisibilityDistances(int32_t band, int32_t visibility, const float distances[kClasses])
{
    if (band < 0 || band >= kBands || visibility < 0 || visibility >= kClasses || !distances)
        return;
    for (int32_t i = 0; i < kClasses; ++i)
        mSightTable[band][visibility][i] = distances[i];
}

float TsActor::GetSightDistance(float angle, int32_t visibility, int32_t posture) const
{
    if (visibility == kUnseen)
        return 0.0f;
    // A class no table row stands for is never seen (5 is the unset class, read as 0).
    if (visibility < 0 || visibility > kClassUnset || posture < 0 || posture > kClassUnset)
        return 0.0f;
    float a = std::fabs(angle);
    // Tested from the widest limit inwards, so the limits must ascend. An angle equal to a limit
    // stays in the nearer band. With the default table, band 0, visibility 1 and posture 2 give
    // 1600 times the multiplier.
    int32_t band = a > mSightAngles[2] ? 3 : a > mSightAngles[1] ? 2 : a > mSightAngles[0] ? 1 : 0;
    return mSightTable[band][ClassIndex(visibility)][ClassIndex(posture)] * mSightMultiplier;
}

// Squared distance, or -1 when either actor has no node in a scene. One answer is cached per game
// time, so a move made within the same tick does not show until the clock advances.
float TsActor::GetDistanceSquaredTo(TsActor* other)
{
    int64_t now = GameNow();
    if (other == mDistanceOther && now == mDistanceTime)
        return mDistance;
    float distance = -1.0f;
    W3dNode* a = GetNode();
    W3dNode* b = other ? other->GetNode() : nullptr;
    if (a && b && a->GetScene() && b->GetScene())
    {
        const Vector* p = a->GetWorldPosition();
        const Vector* q = b->GetWorldPosition();
        float dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
        distance = dx * dx + dy * dy + dz * dz;
    }
    mDistanceOther = other;
    mDistanceTime = now;
    mDistance = distance;
    return distance;
}

// ---- Script side ----------------------------------------------------------------------------------

void TsActor::BindScriptObject(PyObject* object)
{
    Py_XINCREF(object);
    PyObject* old = mScriptObject;
    mScriptObject = object;
    Py_XDECREF(old);
    mName.clear();
    if (object && object != Py_None)
        mName = StringAttr(object, "actorName");
}

void TsActor::SetPendingScriptCall(PyObject* callable)
{
    Py_XINCREF(callable);
    PyObject* old = mPendingCall;
    mPendingCall = callable;
    // Raised by whoever decides the moment (a disappearance raises it once it has finished).
    mPendingCallFlag = 0;
    Py_XDECREF(old);
}

void TsActor::RunPendingScriptCall()
{
    if (!mPendingCall || !mPendingCallFlag)
        return;
    // Cleared before the call: the script may set a new one.
    PyObject* callable = mPendingCall;
    // The member's reference passes to the local variable, which keeps the callable alive during
    // the call even if the script sets another. It is released at the end, and None is released
    // without being called.
    mPendingCall = nullptr;
    mPendingCallFlag = 0;
    if (callable != Py_None)
    {
        PyObject* result = TsCallScriptObjectGuarded(callable, nullptr);
        if (result)
            Py_DECREF(result);
        else if (PyErr_Occurred())
            TsPrintScriptError();
    }
    Py_DECREF(callable);
}

// Writes class name, actorName and the data object's name, in that order. A missing attribute is
// written as an empty string, so the record keeps three strings.
int32_t TsActor::Save(HbSaveFile* save)
{
    if (!save || !mScriptObject || mScriptObject == Py_None)
        return 0;
    std::string className;
    if (PyObject* type = PyObject_Type(mScriptObject))
    {
        className = StringAttr(type, "__name__");
        Py_DECREF(type);
    }
    std::string actorName = StringAttr(mScriptObject, "actorName");
    std::string dataName;
    if (PyObject* data = PyObject_GetAttrString(mScriptObject, "data"))
    {
        dataName = StringAttr(data, "__name__");
        Py_DECREF(data);
    }
    PyErr_Clear();
    // A failed write leaves the record short: the caller must know.
    return save->WriteString(className.c_str()) && save->WriteString(actorName.c_str()) &&
                   save->WriteString(dataName.c_str())
               ? 1
               : 0;
}

int32_t TsActor::Load(HbSaveFile* save)
{
    (void)save;
    return 1;
}

// ---- Registrations ----------------------------------------------------------------------------------

int32_t TsActor::AddEvent(TsEvent* event)
{
    if (!event)
        return 0;
    bool callable = event->callable && event->callable != Py_None && PyCallable_Check(event->callable);
    if (!callable && !event->callback)
        return 0;
    if (!mEvents.AddTail(event))
        return 0;
    event->owner = this;
    return 1;
}

TsEvent* TsActor::FindEvent(int32_t id) const
{
    for (HbPtrListNode* node = mEvents.GetHead(); node; node = node->next)
    {
        auto* event = static_cast<TsEvent*>(node->value);
        if (event->active && event->id == id)
            return event;
    }
    return nullptr;
}

// Switches off only the first active event with the id and leaves its node in the list. Null means
// either that none matched or that the match was the last node.
HbPtrListNode* TsActor::DeactivateEvent(int32_t id)
{
    for (HbPtrListNode* node = mEvents.GetHead(); node; node = node->next)
    {
        auto* event = static_cast<TsEvent*>(node->value);
        if (event->active && event->id == id)
        {
            event->active = 0;
            return node->next;
        }
    }
    return nullptr;
}

void TsActor::PurgeEvents()
{
    HbPtrListNode* node = mEvents.GetHead();
    while (node)
    {
        // Read before RemoveAt, which takes the current node out of the list.
        HbPtrListNode* next = node->next;
        auto* event = static_cast<TsEvent*>(node->value);
        if (!event->active)
        {
            mEvents.RemoveAt(node);
            delete event;
        }
        node = next;
    }
}
