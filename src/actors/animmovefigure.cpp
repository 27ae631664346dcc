// What a figure is: his columns from his feet to his head as his movement set and his pose put them
// (FigureOf), his head's height held over the gait's bob, the spheres along a column, and the hero's
// body as other walkers meet him.
#include "animmovefigure.h"

#include "animmove_local.h"
#include "animmovectrl.h"
#include "frame.h"
#include "hbclock.h"
#include "rdanimmotor.h"
#include "tsactor.h"
#include "tsbodies.h"
#include "w3danimobject.h"
#include "w3dcollision.h"

#include <algorithm>
#include <cmath>

using namespace animmove;

namespace
{
/// The column at the capsule's place and radius from the feet up to the head.
void Stand(Capsule* c, float feet, float head)
{
    c->low = std::min(c->low, feet + c->radius);
    c->high = std::max(c->high, head - c->radius);
    if (c->high < c->low)
        c->high = c->low = 0.5f * (feet + head);
}

/// The height of the figure's head as his pose puts it, when the scripts named it: the model's
/// second shooting frame.
bool HeadHeight(W3dNode* node, float* y)
{
    auto* model = HbCastTo<W3dAnimObject>(node);
    Frame* head = model ? model->GetShootFrame(1) : nullptr;
    if (!head)
        return false;
    *y = Frame::GetWorldMatrix(head)->pos.y;
    return true;
}
} // namespace

namespace animmove
{
float LowestMiddle(const FigureBody& me)
{
    float waist = 3.4028235e38f;
    for (int32_t k = 0; k < me.count; ++k)
        waist = std::min(waist, me.middles[k]);
    return waist;
}

void FigureOf(W3dNode* node, const Vector& offset, FigureBody* out, const AnimMoveCtrl* held)
{
    out->count = 0;
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
        return;
    const W3dCollisionNode* root = node->GetMoveCollisionSet().GetRoot();
    out->feet = Frame::GetWorldMatrix(frame)->pos.y + offset.y;
    out->head = out->feet;
    float waist = 3.4028235e38f;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v && out->count < FigureBody::kMaxColumns;
         v = W3dCollisionNode::NextInSubtree(root, v))
        if (TsIsWaist(v))
        {
            const Sphere s = *v->GetWorldSphere();
            const float y = s.centre.y + offset.y;
            out->middles[out->count] = y;
            out->columns[out->count++] = {s.centre.x + offset.x, s.centre.z + offset.z, y, y, s.radius};
            out->head = std::max(out->head, y + s.radius);
            waist = std::min(waist, y);
        }
    if (!out->count)
        return;
    // His head reaches its own size over its bone.
    float head = 0.0f;
    if (held && held->GetHeadAbove() >= 0.0f)
        out->head = std::max(out->head, out->feet + held->GetHeadAbove() + kHeadRadius);
    else if (HeadHeight(node, &head))
        out->head = std::max(out->head, head + offset.y + kHeadRadius);
    else
        out->head = std::max(out->head, out->feet + 2.0f * (waist - out->feet));
    for (int32_t i = 0; i < out->count; ++i)
        Stand(&out->columns[i], out->feet, out->head);
}

void StandingFigure(FigureBody* me, float top)
{
    me->head = top;
    for (int32_t i = 0; i < me->count; ++i)
    {
        Capsule& c = me->columns[i];
        c.low = c.high = me->middles[i];
        Stand(&c, me->feet, me->head);
    }
}

void SpheresAlong(const Capsule& c, Sphere* out, int32_t* count, int32_t most)
{
    const float spacing = std::max(0.5f * c.radius, 1.0f);
    const int32_t n = std::min(most - *count, 1 + int32_t(std::ceil((c.high - c.low) / spacing)));
    for (int32_t i = 0; i < n; ++i)
    {
        const float y = n > 1 ? c.low + (c.high - c.low) * float(i) / float(n - 1) : 0.5f * (c.low + c.high);
        out[(*count)++] = {{c.x, y, c.z}, c.radius};
    }
}

void HeroBodyOf(TsActor* hero, W3dNode* node, OtherBody* out)
{
    FigureOf(node, Vector{0, 0, 0}, &out->figure, hero->GetMoveController());
    const Sphere* bounds = node->GetBoundingSphere();
    if (!out->figure.count)
    {
        const Vector& at = Frame::GetWorldMatrix(node->GetEngineFrame())->pos;
        out->figure.feet = at.y;
        out->figure.head = std::max(at.y, BoundsMiddle(node, Vector{0, 0, 0}).y + bounds->radius);
        const float middle = 0.5f * (out->figure.feet + out->figure.head);
        out->figure.columns[0] = {at.x, at.z, middle, middle, bounds->radius};
        out->figure.count = 1;
    }
    for (int32_t i = 0; i < out->figure.count; ++i)
    {
        Capsule& c = out->figure.columns[i];
        if (hero->mActorCollisionDistance > 0)
            c.radius = float(hero->mActorCollisionDistance);
        c.low = c.high = 0.5f * (c.low + c.high);
        Stand(&c, out->figure.feet, out->figure.head);
    }
    out->tree = nullptr;
}
} // namespace animmove

void AnimMoveCtrl::HoldHead()
{
    float head = 0.0f;
    Frame* frame = mModel ? mModel->GetEngineFrame() : nullptr;
    // His head where this frame's pose puts it (the blend is done, the bones not yet placed from it):
    // a pose that raises it is his figure in the same frame.
    if (frame && mModel->GetShootFrame(1))
        mModel->GetMotor().UpdateHierarchy();
    if (!frame || !HeadHeight(mModel, &head))
    {
        mHeadAbove = -1.0f;
        return;
    }
    const float above = std::max(0.0f, head - Frame::GetWorldMatrix(frame)->pos.y);
    // The tallest he has stood: his head upright. A head drawn higher than twice his waist is no
    // stance of his (a step off a ladder's top drawn before his feet are moved up).
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, nullptr);
    if (me.count && above <= 2.0f * (LowestMiddle(me) - me.feet))
        mTallestHead = std::max(mTallestHead, above);
    // The highest his pose took it over the last kHeadHoldSeconds, kept as the highest of each of
    // kHeadSlots shares of that time: a gait's bob never lowers his figure, whatever its peaks.
    const int64_t now = HbGameClock::Instance()->mGameTime;
    const auto share = std::max<int64_t>(1, int64_t(kHeadHoldSeconds * double(HbPerformanceFrequency())) / kHeadSlots);
    const int64_t period = now / share;
    if (mHeadAbove < 0.0f || period < mHeadPeriod)
        for (float& slot : mHeadSlots)
            slot = -1.0f;
    // The shares passed since the last step are empty.
    for (int64_t p = std::max(mHeadPeriod + 1, period - kHeadSlots + 1); mHeadAbove >= 0.0f && p <= period; ++p)
        mHeadSlots[p % kHeadSlots] = -1.0f;
    mHeadPeriod = period;
    float& slot = mHeadSlots[period % kHeadSlots];
    slot = std::max(slot, above);
    mHeadAbove = above;
    for (const float held : mHeadSlots)
        mHeadAbove = std::max(mHeadAbove, held);
}

float AnimMoveCtrl::FigureTop() const
{
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    return me.count ? me.head - me.feet : 0.0f;
}

float AnimMoveCtrl::StandingTop() const
{
    FigureBody me;
    FigureOf(mModel, Vector{0, 0, 0}, &me, this);
    if (!me.count)
        return 0.0f;
    // Not yet seen standing: as high as a figure without a head named is taken to reach.
    const float standing = mTallestHead >= 0.0f ? mTallestHead + kHeadRadius : 2.0f * (LowestMiddle(me) - me.feet);
    return std::max(standing, me.head - me.feet);
}
