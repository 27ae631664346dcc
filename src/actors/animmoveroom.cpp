// Room to turn over: how far a roll reaches out from his axis, and whether that reach, ahead of him
// or behind once his head has gone over, meets an upright face of the level or a body. The room to
// stand up from a crouch is the hero's (MoveHeadroomClear, src/gameplay/movepathfollower.cpp).
#include "animmove_local.h"
#include "animmovectrl.h"
#include "collision.h"
#include "frame.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

Vector AnimMoveCtrl::Facing() const
{
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!frame)
        return Vector{0, 0, 0};
    const Vector local = {0.0f, 0.0f, 1.0f};
    Vector world = {0, 0, 0};
    Vector::TransformVector(&world, &local, Frame::GetWorldMatrix(frame));
    return Normalised(Vector{world.x, 0.0f, world.z});
}

float AnimMoveCtrl::TurningOverReach() const
{
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, nullptr);
    if (!me.count)
        return 0.0f;
    return std::max(0.0f, LowestMiddle(me) - me.feet) + kHeadRadius;
}

bool AnimMoveCtrl::ReachMetAhead() const
{
    return ReachMeets(Facing(), TurningOverReach());
}

bool AnimMoveCtrl::ReachMeets(const Vector& way, float reach) const
{
    TsActor* self = const_cast<AnimMoveCtrl*>(this)->GetActor();
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    if (!self || !frame || reach <= 0.0f || Length(way) <= 0.0f || !TsIsSolid(self, TsBodySet::kMove))
        return false;
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return false;
    const float waist = LowestMiddle(me);
    const Vector at = Frame::GetWorldMatrix(frame)->pos;
    // The bodies near the reach's way: the pieces of their boxes and hulls, and the figures'
    // columns.
    HeadPieces near;
    constexpr int32_t kMostFigures = 4;
    FigureBody figures[kMostFigures];
    int32_t figureCount = 0;
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
    {
        const Vector middle = Sum(at, Scaled(way, 0.5f * reach));
        const Capsule span = {middle.x, middle.z, me.feet, waist, 0.5f * reach};
        for (const HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
        {
            auto* other = static_cast<TsActor*>(node->value);
            if (!other || other == self || !TsIsSolid(other, TsBodySet::kMove))
                continue;
            const W3dCollisionNode* root = other->GetNode()->GetMoveCollisionSet().GetRoot();
            if (!root || !Meet(span, SphereCapsule(*root->GetWorldSphere())))
                continue;
            if (figureCount < kMostFigures)
            {
                FigureOf(other->GetNode(), Vector{0, 0, 0}, &figures[figureCount], other->GetMoveController());
                if (figures[figureCount].count)
                    ++figureCount;
            }
            for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && near.count < HeadPieces::kMost;
                 v = W3dCollisionNode::NextInSubtree(root, v))
                if (v->kind & (W3dCollisionNode::kAtomic | W3dCollisionNode::kNode))
                    v->ForAllAtomics(HeadPieces::OfAtomic, &near);
        }
    }
    const float heights[] = {waist, 0.5f * (me.feet + waist)};
    for (const float y : heights)
    {
        const Vector from = {at.x, y, at.z};
        const Vector to = Sum(from, Scaled(way, reach));
        W3dCollisionResult hit;
        // Only an upright face stops it: a ramp or a floor he rolls over is no wall.
        if (mStaticWorld &&
            CollisionTestLineEx(nullptr, mStaticWorld, &from, &to, mModel, nullptr, &hit, nullptr) && hit.hit &&
            Length(Vector{hit.normal.x, 0.0f, hit.normal.z}) > kUprightFace)
            return true;
        for (float t = 0.0f; t <= reach - kHeadRadius && (near.count || figureCount); t += kHeadSpacing)
        {
            const Vector c = Sum(from, Scaled(way, t));
            const Capsule ball = {c.x, c.z, c.y, c.y, kHeadRadius};
            for (int32_t p = 0; p < near.count; ++p)
                if (StandsIn(near.pieces[p], ball, 0.0f))
                    return true;
            for (int32_t g = 0; g < figureCount; ++g)
                for (int32_t k = 0; k < figures[g].count; ++k)
                    if (Meet(figures[g].columns[k], ball))
                        return true;
        }
    }
    return false;
}
