// The animated actor.
#include "tsanimactor.h"

#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "moveanimplayerstate.h"
#include "rdanimchannel.h"
#include "rdanimmotor.h"
#include "rdanimrequest.h"
#include "rdchannel.h"
#include "scriptworldmanager.h"
#include "staticanimplayerstate.h"
#include "tsanimactorctrl.h"
#include "tsmotorskill.h"
#include "tsmotorskills.h"
#include "virtualtargetactor.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dframe.h"
#include "w3dlevel.h"
#include "wscene.h"
#include "wvectorutil.h"

#include <cmath>

// Implements the animated actor as the holder of counted references to its model, skills,
// animation players, movement controller, virtual target and weapon. SetModel is the centre of it:
// the controller and the target are made there, and animation events from the model come back
// through ForwardEvent to the current skill. The target search queries the script world for actors
// in range and lets a visitor narrow them down to one. The functions at the end give the animation
// request layer its way into these operations through a table of hooks.
HB_DEFINE_CLASS_DESC(TsAnimActor, TsActor);

namespace
{
TsAnimActor::WeaponKindReader gWeaponKindReader = nullptr;

/// Hangs the node on the bone after resetting its frame.
void HangOnBone(W3dAnimObject* model, W3dNode* node, int32_t bone)
{
    // A transform left over from the node's earlier place would otherwise offset it from the bone.
    if (Frame* frame = node->GetEngineFrame())
        Frame::SetIdentity(frame);
    model->AttachNode(node, bone);
}
} // namespace

/// The root node of the script world's level, or null.
W3dNode* TsActorsLevelRoot()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    return scene ? scene->GetRoot() : nullptr;
}

void TsAnimActor::SetWeaponKindReader(WeaponKindReader reader)
{
    gWeaponKindReader = reader;
}

TsAnimActor::TsAnimActor()
    : mSkills(new TsMotorSkills(this)), mMovePlayer(MoveAnimPlayerStateMachine::Allocate()),
      mStaticPlayer(StaticAnimPlayerStateMachine::Allocate())
{
    // The actor takes its own reference on the skills and both players; the destructor gives them
    // back.
    if (mSkills)
        mSkills->AddRef();
    if (mMovePlayer)
        mMovePlayer->AddRef();
    if (mStaticPlayer)
        mStaticPlayer->AddRef();
}

TsAnimActor::~TsAnimActor()
{
    // The weapon goes first, while the model its node hangs on still exists. Called from a
    // destructor, this runs this class's SetWeapon and no override.
    SetWeapon(nullptr);
    ExitMotorSkills();
    // The players' states fade their channels on the model, which is still there.
    for (AnimPlayerStateMachine* player : {static_cast<AnimPlayerStateMachine*>(mMovePlayer),
                                           static_cast<AnimPlayerStateMachine*>(mStaticPlayer)})
        if (player)
        {
            player->Reset();
            player->Release();
        }
    mMovePlayer = nullptr;
    mStaticPlayer = nullptr;
    if (mSkills)
        mSkills->Release();
    if (mMoveController)
        mMoveController->Release();
    if (mModel)
    {
        // Other references may keep the model alive after the actor. Without this it would go on
        // calling ForwardEvent with a dangling actor pointer.
        mModel->mEventReceiver = nullptr;
        RemoveNodeFromParent();
        mModel->Release();
    }
    if (mTarget)
        mTarget->Release();
}

W3dNode* TsAnimActor::GetNode()
{
    return mModel;
}

void TsAnimActor::ForwardEvent(int32_t eventId, void* data)
{
    // The data pointer is the actor that SetModel stored beside the callback. Events that arrive
    // while no skill is current are dropped.
    auto* actor = static_cast<TsAnimActor*>(data);
    TsMotorSkill* skill = actor->mSkills ? actor->mSkills->GetCurrent() : nullptr;
    if (skill)
        skill->OnEvent(eventId);
}

void TsAnimActor::SetModel(W3dNode* node)
{
    // Going on with the same model could release its last reference before it is taken again. A
    // null node passes this test and clears the model.
    if (node && node == mModel)
        return;
    if (mModel)
    {
        // The controller works on the model's motor: it goes first.
        if (mMoveController)
            mMoveController->Release();
        mMoveController = nullptr;
        mModel->mEventReceiver = nullptr;
        RemoveNodeFromParent();
        mModel->Release();
        mModel = nullptr;
    }
    mModel = HbCastTo<W3dAnimObject>(node);
    if (!mModel)
        return;
    mModel->AddRef();
    if (W3dNode* root = TsActorsLevelRoot())
        root->AttachChild(mModel);
    mModel->mEventReceiver = ForwardEvent;
    mModel->mEventReceiverData = this;
    if (mMoveController)
        mMoveController->Release();
    mMoveController = new AnimMoveCtrl(this);
    mMoveController->AddRef();
    // The virtual target outlives the removal of a model; it is replaced here, once a new model is
    // in place.
    if (mTarget)
        mTarget->Release();
    mTarget = new VirtualTargetActor();
    if (mTarget)
        mTarget->AddRef();
}

int32_t TsAnimActor::LoadModel(const char* name)
{
    W3dAnimObject* model = W3dAnimObject::Create();
    if (!model)
        return mModel ? 1 : 0;
    // A failed load leaves the current model in place, so the result can be 1 even though the
    // named description was not loaded.
    if (model->LoadDescription(name))
        SetModel(model);
    else
        model->Release();
    return mModel ? 1 : 0;
}

RdAnimMotor* TsAnimActor::GetAnimMotor()
{
    return mModel ? &mModel->GetMotor() : nullptr;
}

AnimMoveCtrl* TsAnimActor::GetMoveController()
{
    return mMoveController;
}

TsActor* TsAnimActor::GetTarget()
{
    return mTarget;
}

int32_t TsAnimActor::SnapToGround(const Vector* offset)
{
    if (mMoveController)
        return mMoveController->PlaceOnGround(offset);
    return TsActor::SnapToGround(offset);
}

int32_t TsAnimActor::SetPositionOnGround(const Vector* position)
{
    SetPosition(position);
    return SnapToGround(nullptr);
}

void TsAnimActor::SetMotorSkills(TsMotorSkills* table)
{
    // The new reference is taken before the old one is released, so passing the table already in
    // use cannot destroy it in between.
    if (table)
        table->AddRef();
    if (mSkills)
        mSkills->Release();
    mSkills = table;
}

bool TsAnimActor::CanHold(TsActor* object)
{
    if (!object || TsActorHolds(object, this))
        return false;
    W3dNode* node = object->GetNode();
    // Without a node or a model there is no hierarchy in which a loop could form, so the object
    // may be held.
    return !node || !mModel || !node->IsSelfOrAncestorOf(mModel);
}

void TsAnimActor::ForEachHeldActor(HeldVisit visit, void* data)
{
    if (mWeapon)
        visit(mWeapon, data);
    TsActor::ForEachHeldActor(visit, data);
}

void TsAnimActor::LetGoOfHeldActors()
{
    TsActor::LetGoOfHeldActors();
    // The qualified name bypasses any override of SetWeapon in a derived class.
    TsAnimActor::SetWeapon(nullptr);
}

int32_t TsAnimActor::SetWeapon(TsActor* weapon)
{
    if (weapon && !CanHold(weapon))
        return 0;
    // The weapon already in hand stays as it is: the hand may hold its last reference, so it
    // must not be let go first and taken again.
    if (weapon && weapon == mWeapon)
        return 1;
    if (mWeapon)
    {
        // The node is detached before the release, since the hand may hold the weapon's last
        // reference.
        if (W3dNode* node = mWeapon->GetNode(); node && mModel)
            mModel->DetachNode(node);
        mWeapon->Release();
        mWeapon = nullptr;
    }
    // Reached with the hand already emptied: 0 here means that nothing is held, not that a request
    // was refused.
    if (!weapon)
        return 0;
    weapon->AddRef();
    mWeapon = weapon;
    if (W3dNode* node = weapon->GetNode(); node && mModel)
    {
        node->SetFlags(node->GetFlags() | W3dNode::kVisible);
        HangOnBone(mModel, node, kWeaponBone);
    }
    int32_t kind = 0;
    // The kind changes just when the reader recognises a weapon; after any other object, or with
    // an empty hand, the previous value stays.
    if (gWeaponKindReader && gWeaponKindReader(weapon, &kind))
        mWeaponKind = kind;
    return 1;
}

int32_t TsAnimActor::AttachToBone(TsActor* object, int32_t bone)
{
    if (!mModel)
        return 1;
    // An object without a node attaches nothing and still gives 1; only a null object takes the
    // branch that detaches what hangs on the bone.
    if (W3dNode* node = object ? object->GetNode() : nullptr)
    {
        if (node->IsSelfOrAncestorOf(mModel))
            return 0;
        HangOnBone(mModel, node, bone);
    }
    else if (!object)
        mModel->DetachNode(mModel->GetAttachedNode(bone));
    return 1;
}

// ---- Target search -----------------------------------------------------------------------------

namespace
{
// Carries the settings and the running result of one search between FindNearestTarget and
// VisitCandidate. The threshold is a distance in mode 0 and a dot product in mode 1, and each
// accepted candidate tightens it.
struct TargetSearch
{
    TsAnimActor* self;
    Vector origin;
    Vector view;
    W3dLevel* level;
    int32_t mode;
    int32_t lineTest;
    int32_t firstEvent;
    int32_t secondEvent;
    float cosine;
    float threshold;
    TsActor* best;
    Vector bestDirection;
};

/// Shots and sight lines pass shoot-through surfaces.
int32_t SolidSurface(const W3dCollisionResult* candidate)
{
    return W3dCollisionStopsShots(candidate);
}

bool LineFree(W3dLevel* level, Vector a, Vector b)
{
    World* world = level ? level->GetCollisionWorld() : nullptr;
    // Without a collision world nothing can block the line, so it counts as free.
    if (!world)
        return true;
    W3dCollisionResult result;
    return !CollisionTestLineEx(nullptr, world, &a, &b, nullptr, nullptr, &result, SolidSurface);
}

// Rejected and accepted candidates alike return 1; the outcome travels through the search record.
// The cheap tests come first and the line test last, so it runs only for candidates that would
// otherwise win.
int32_t VisitCandidate(TsActor* actor, void* user, const float*)
{
    auto* search = static_cast<TargetSearch*>(user);
    W3dNode* node = actor->GetNode();
    if (!node || !node->GetScene() || !actor->mRegistered || actor->mHitPoints <= 0)
        return 1;
    if (search->firstEvent != 0 && !actor->FindEvent(search->firstEvent))
        return 1;
    const Vector position = *node->GetWorldPosition();
    // Height is left out: distance and direction are measured on the horizontal plane.
    Vector direction = {position.x - search->origin.x, 0.0f, position.z - search->origin.z};
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    // A candidate straight above or below has no horizontal direction, and the divisions below
    // would be by zero.
    if (length <= 0.0f)
        return 1;
    direction.x /= length;
    direction.z /= length;
    const float dot = search->view.x * direction.x + search->view.y * direction.y + search->view.z * direction.z;
    if (search->mode == 0)
    {
        // With a distance of 1000, a candidate at 800 is accepted and lowers the threshold to 800;
        // one at 900 is then rejected, while one at 500 replaces it.
        if (length > search->threshold || dot < search->cosine)
            return 1;
        // Both ends are raised by 100 units in this mode; mode 1 tests the line between the
        // unraised positions.
        const Vector from = {search->origin.x, search->origin.y + 100.0f, search->origin.z};
        const Vector to = {position.x, position.y + 100.0f, position.z};
        if (search->lineTest && !LineFree(search->level, from, to))
            return 1;
        // Tightened only after the line test, so a nearer actor behind a wall does not shut out a
        // visible one further away.
        search->threshold = length;
    }
    else
    {
        // Once the best candidate has the second event, those without it are dropped. Having it
        // gives no other advantage: the dot product must still reach the best one so far.
        if (search->secondEvent != 0 && search->best && search->best->FindEvent(search->secondEvent) &&
            !actor->FindEvent(search->secondEvent))
            return 1;
        // An equal value passes, so of two candidates equally in front the later one wins.
        if (dot < search->threshold)
            return 1;
        if (search->lineTest && !LineFree(search->level, search->origin, position))
            return 1;
        search->threshold = dot;
    }
    search->best = actor;
    search->bestDirection = direction;
    return 1;
}
} // namespace

TsActor* TsAnimActor::FindNearestTarget(uint32_t mask, float distance, float cosine, int32_t mode, int32_t lineTest,
                                        int32_t firstEvent, int32_t secondEvent)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // The negated comparison also rejects a NaN distance, and the upper limit keeps the rounded
    // value below within the range of int32_t.
    if (!world || !frame || !(distance >= 0.0f) || distance > 2.0e9f)
        return nullptr;
    const Matrix* matrix = Frame::GetWorldMatrix(frame);
    WScene* scene = mModel->GetScene();
    // The threshold starts at the cosine in mode 1 and at the distance otherwise, so the first
    // candidate already has to meet the caller's limit.
    TargetSearch search = {
        this,       matrix->pos, matrix->at, scene ? scene->GetLevel() : nullptr, mode,    lineTest,
        firstEvent, secondEvent, cosine,     mode == 1 ? cosine : distance,       nullptr, {0.0f, 0.0f, 0.0f}};
    // Rounded up so the whole-number range does not cut off valid candidates: 250.3 queries 251,
    // and mode 0 then applies the exact 250.3 itself.
    world->QueryActorsInRange(VisitCandidate, &search, this, int32_t(std::ceil(distance)), mask, 0);
    if (mTarget && search.best)
        FrameLookAlong(frame, &search.bestDirection);
    return search.best;
}

// ---- The animation layer's hooks ----------------------------------------------------------------

int32_t TsAnimActorFadeOutChannel(TsActor* actor, uint16_t* channelId, int64_t ticks)
{
    if (!channelId || *channelId == 0)
        return 1;
    RdAnimMotor* motor = actor ? actor->GetAnimMotor() : nullptr;
    RdChannel* channel = motor ? motor->GetChannel(*channelId) : nullptr;
    // Only animation channels are ramped. The ramp starts at the present weight, so a channel
    // still blending in at 0.4 fades from 0.4 without a jump.
    if (channel && dynamic_cast<RdAnimChannel*>(channel))
        motor->RampChannelWeight(*channelId, channel->GetWeight(), 0.0f, ticks);
    *channelId = 0;
    return 1;
}

namespace
{
RdAnimMotor* MotorOf(TsActor* actor)
{
    return actor ? actor->GetAnimMotor() : nullptr;
}

void PlayAnim(TsActor* actor, HbHandlePtr* channel, RdAnimation* animation, int32_t, int64_t blendIn,
              int64_t startOffset, int32_t)
{
    RdAnimMotor* motor = MotorOf(actor);
    // Clock ticks become seconds: 5,000,000 ticks at a frequency of 10,000,000 start the animation
    // at 0.5.
    const float start = float(double(startOffset) / double(HbPerformanceFrequency()));
    RdAnimChannel* played = motor && animation ? motor->PlayAnim(animation, 1, start) : nullptr;
    if (played)
        motor->RampChannelWeight(played->GetId(), 0.0f, 1.0f, blendIn);
    // Assigned even when nothing was played, so the handle does not go on naming an earlier
    // channel.
    if (channel)
        channel->Assign(played);
}

void FadeOut(TsActor* actor, uint16_t* channelId, int64_t ticks)
{
    TsAnimActorFadeOutChannel(actor, channelId, ticks);
}
} // namespace

void TsAnimActorInstallRequestHooks()
{
    // Zeroed first, so a hook that is not set below is null rather than an indeterminate pointer.
    AnimRequestHooks hooks = {};
    hooks.playAnim = PlayAnim;
    hooks.playTimedAnim = [](TsActor* actor, void* request) {
        // No request is state 0: the move machine then holds its defaults.
        TsAnimActorPlayTimedAnim(HbCastTo<TsAnimActor>(actor), request ? *static_cast<int32_t*>(request) : 0);
    };
    hooks.setMoveRecord = [](TsActor* actor, uint32_t flags, float endTime) {
        TsAnimActorSetMoveDefaults(HbCastTo<TsAnimActor>(actor), flags, endTime);
    };
    hooks.requestMoveState = [](TsActor* actor, int32_t state, int32_t parameter) {
        TsAnimActorRequestMoveState(HbCastTo<TsAnimActor>(actor), state, parameter);
    };
    hooks.fadeOutChannel = FadeOut;
    hooks.getMotor = MotorOf;
    AnimRequestSetHooks(&hooks);
}
