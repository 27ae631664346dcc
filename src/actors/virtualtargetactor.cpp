// The virtual target.
#include "virtualtargetactor.h"

#include "frame.h"
#include "scriptworldmanager.h"
#include "w3dframe.h"
#include "wscene.h"

HB_DEFINE_CLASS_DESC(VirtualTargetActor, TsActor);
HB_DEFINE_CLASS_POOL(VirtualTargetActor, "VirtualTargetActor", VirtualTargetActor::kPoolSize);

VirtualTargetActor::VirtualTargetActor() : mFrame(W3dFrame::Create())
{
    if (mFrame)
        mFrame->AddRef();
}

VirtualTargetActor::~VirtualTargetActor()
{
    SetModel(nullptr);
}

W3dNode* VirtualTargetActor::GetNode()
{
    if (!mFollowing || !mFrame)
        return mFrame;
    Frame* frame = mFrame->GetEngineFrame();
    if (mTarget.IsValid())
    {
        // Read synchronised: the scripts run while some frame of the scene has moved (another
        // actor turning is enough), and a point kept only from clean frames would stay where
        // the target stood long ago.
        if (frame)
            mLastPoint = Frame::GetWorldMatrix(frame)->pos;
        return mFrame;
    }
    // The actor is gone (its node with it): the frame stays where it was last seen.
    mFollowing = false;
    if (W3dNode* parent = mFrame->GetParent())
        parent->RemoveChild(mFrame);
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    if (W3dNode* root = scene ? scene->GetRoot() : nullptr)
        root->AttachChild(mFrame);
    if (frame)
        Frame::SetIdentity(frame);
    mFrame->SetWorldPosition(&mLastPoint);
    return mFrame;
}

void VirtualTargetActor::SetTarget(const HbHandlePtr& target)
{
    mTarget = target;
    auto* actor = mTarget.IsValid() ? static_cast<TsActor*>(mTarget.GetObject()) : nullptr;
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    mFollowing = node != nullptr;
    if (node)
        mLastPoint = *node->GetWorldPosition();
}

void VirtualTargetActor::SetModel(W3dNode* node)
{
    if (node == mFrame)
        return;
    if (mFrame)
    {
        if (W3dNode* parent = mFrame->GetParent())
            parent->RemoveChild(mFrame);
        mFrame->Release();
    }
    mFrame = HbCastTo<W3dFrame>(node);
    if (mFrame)
        mFrame->AddRef();
}
