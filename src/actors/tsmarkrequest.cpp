// Filter trees, the reference-node request and the request registry.
#include "tsmarkrequest.h"

#include "w3dcollision.h"
#include "w3dnode.h"
#include "wscene.h"
#include "yoscenaricmark.h"

// Decides which marks a request lets through, by trees of filters whose leaves compare a mark with
// a reference node. The node belongs to the request, and the leaves reach it through their owner,
// so the owner has to be handed down the whole tree before a test means anything. Pairs and
// inverses hold references on their children and combine their 0 or 1 answers. The registry keeps
// requests by name, one reference each, for callers that look one up, set it up and run it.
HB_DEFINE_CLASS_DESC(TsMarkRequestAll, YoScenaricMarkRequestDistanceIn);
HB_DEFINE_CLASS_DESC(TsMarkFilterVisible, YoRequestFilterAbstract);
HB_DEFINE_CLASS_DESC(TsMarkFilterFront, YoRequestFilterAbstract);

// ---- Pair and inverse ------------------------------------------------------------------------------

YoRequestFilterPair::YoRequestFilterPair(YoRequestFilterAbstract* left, YoRequestFilterAbstract* right, int32_t mode)
    : mLeft(left), mRight(right), mMode(mode)
{
    if (mLeft)
        mLeft->AddRef();
    if (mRight)
        mRight->AddRef();
}

YoRequestFilterPair::~YoRequestFilterPair()
{
    if (mLeft)
        mLeft->Release();
    if (mRight)
        mRight->Release();
}

void YoRequestFilterPair::SetOwner(YoRequestAbstract* owner)
{
    // The children need the owner as well: a leaf without one finds no reference node and answers
    // 0.
    YoRequestFilterAbstract::SetOwner(owner);
    if (mLeft)
        mLeft->SetOwner(owner);
    if (mRight)
        mRight->SetOwner(owner);
}

void YoRequestFilterPair::ClearOwner()
{
    YoRequestFilterAbstract::ClearOwner();
    if (mLeft)
        mLeft->ClearOwner();
    if (mRight)
        mRight->ClearOwner();
}

int32_t YoRequestFilterPair::Test(YoScenaricMark* mark)
{
    // A missing side counts as a failed test. With kEqual, a missing left and a failing right are
    // 0 and 0, so the mark passes.
    auto test = [mark](YoRequestFilterAbstract* filter) { return filter && filter->Test(mark) ? 1 : 0; };
    switch (mMode)
    {
    case kAnd:
        // The right side runs only when the left leaves the answer open, here and in kOr, so the
        // cheaper filter belongs on the left. The two comparisons below always need both.
        return test(mLeft) && test(mRight) ? 1 : 0;
    case kOr:
        return test(mLeft) || test(mRight) ? 1 : 0;
    case kEqual:
    {
        const int32_t left = test(mLeft);
        return left == test(mRight) ? 1 : 0;
    }
    case kNotEqual:
    {
        const int32_t left = test(mLeft);
        return left != test(mRight) ? 1 : 0;
    }
    default:
        return 0;
    }
}

YoRequestFilterNot::YoRequestFilterNot(YoRequestFilterAbstract* inner) : mInner(inner)
{
    if (mInner)
        mInner->AddRef();
}

YoRequestFilterNot::~YoRequestFilterNot()
{
    if (mInner)
        mInner->Release();
}

void YoRequestFilterNot::SetOwner(YoRequestAbstract* owner)
{
    YoRequestFilterAbstract::SetOwner(owner);
    if (mInner)
        mInner->SetOwner(owner);
}

void YoRequestFilterNot::ClearOwner()
{
    YoRequestFilterAbstract::ClearOwner();
    if (mInner)
        mInner->ClearOwner();
}

int32_t YoRequestFilterNot::Test(YoScenaricMark* mark)
{
    // With no inner filter each mark passes. A 0 that an inner filter gives for want of a
    // reference node also becomes 1 here.
    return mInner && mInner->Test(mark) ? 0 : 1;
}

// ---- Reference node ----------------------------------------------------------------------------------

TsMarkRequestAll::~TsMarkRequestAll()
{
    if (mReferenceNode)
        mReferenceNode->Release();
}

void TsMarkRequestAll::SetReferenceNode(W3dNode* node)
{
    // Taking the new reference first keeps a node alive when it is set again. The request holds
    // the node until the next call or its own end; null lets it go sooner.
    if (node)
        node->AddRef();
    if (mReferenceNode)
        mReferenceNode->Release();
    mReferenceNode = node;
}

namespace
{
/// How far above a mark's point and a figure's feet a line of sight runs: a figure's middle.
constexpr float kBodyHeight = 90.0f;

W3dNode* ReferenceNode(YoRequestAbstract* owner)
{
    // Null when the owner is missing or is a request of another class, which the leaf filters
    // below treat as a failed test.
    auto* request = HbCastTo<TsMarkRequestAll>(owner);
    return request ? request->GetReferenceNode() : nullptr;
}
} // namespace

int32_t TsMarkFilterVisible::Test(YoScenaricMark* mark)
{
    W3dNode* node = ReferenceNode(mOwner);
    WScene* scene = node ? node->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    if (!mark || !level)
        return 0;
    // Body to body: a mark and a figure stand on the ground, and a line from foot to foot grazes
    // it (or meets a kerb) and is never free; raised as the script world's lines of sight are.
    Vector start = mark->GetPosition();
    Vector end = *node->GetWorldPosition();
    // Both ends rise by the same amount, so the slope of the line stays: heights 0 and 10 become
    // 90 and 100.
    start.y += kBodyHeight;
    end.y += kBodyHeight;
    W3dCollisionResult result;
    // The sense turns round here: a line that hits something means the mark is not visible.
    return CollisionTestLine(level, &start, &end, node, nullptr, &result, nullptr) ? 0 : 1;
}

int32_t TsMarkFilterFront::Test(YoScenaricMark* mark)
{
    W3dNode* node = ReferenceNode(mOwner);
    if (!mark || !node || !node->GetScene())
        return 0;
    const Vector& p = mark->GetPosition();
    const Vector origin = *node->GetWorldPosition();
    const Vector at = *node->GetWorldAt();
    // Only the sign matters, so nothing is normalised. With the node at the origin facing (0, 0,
    // 1), a mark at (5, 0, 2) gives 2 and passes, while one at (5, 0, 0), exactly to the side,
    // gives 0 and does not.
    const float dot = (p.x - origin.x) * at.x + (p.y - origin.y) * at.y + (p.z - origin.z) * at.z;
    return dot > 0.0f ? 1 : 0;
}

// ---- Registry ------------------------------------------------------------------------------------------

TsMarkRequestRegistry::~TsMarkRequestRegistry()
{
    HbPosition position = mRequests.GetStartPosition();
    std::string key;
    void* value = nullptr;
    // The map holds plain pointers, so each reference has to be given back by hand before the
    // entries go.
    while (mRequests.GetNextAssoc(position, key, value))
        static_cast<HbRoot*>(value)->Release();
    mRequests.RemoveAll();
}

void TsMarkRequestRegistry::Register(YoRequestAbstract* request)
{
    if (!request)
        return;
    void** slot = mRequests.FindOrInsert(request->GetName());
    if (!slot)
        return;
    request->AddRef();
    // Another request already filed under the name is replaced and loses the registry's reference.
    if (*slot && *slot != request)
        static_cast<HbRoot*>(*slot)->Release();
    *slot = request;
}

// The pointer is borrowed: a caller that keeps it past a Register of the same name or the
// registry's end needs its own reference.
YoRequestAbstract* TsMarkRequestRegistry::Find(const char* name) const
{
    return name ? static_cast<YoRequestAbstract*>(mRequests.Lookup(name)) : nullptr;
}
