// What is solid: one answer for the movement, the cameras, the shots and the aim assist.
#include "tsbodies.h"

#include "tsactor.h"
#include "tsfamilies.h"
#include "w3dcollision.h"
#include "w3dnode.h"

namespace
{
// Answers whether an actor's body is solid, rigid or fallen from its node's collision sets and hit
// points. The rigid test walks the movement volumes, using this callback to count their shapes,
// and the fallen test builds on it.
void CountAtomic(Atomic*, void* data)
{
    ++*static_cast<int*>(data);
}
} // namespace

bool TsIsSolid(TsActor* actor, TsBodySet which)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    if (!node || !actor->mActive || !node->GetEngineFrame() || !node->GetScene())
        return false;
    const W3dCollisionTree& set =
        which == TsBodySet::kMove ? node->GetMoveCollisionSet() : node->GetShootCollisionSet();
    // An enabled set is not enough; the node must also have a body for it.
    return set.IsEnabled() && NodeHasBody(node, set);
}

bool TsIsWaist(const W3dCollisionNode* volume)
{
    return volume && (volume->kind & W3dCollisionNode::kFrameSphere) && volume->sphere &&
           volume->children.GetCount() == 0;
}

bool TsIsRigidBody(TsActor* actor)
{
    W3dNode* node = actor ? actor->GetNode() : nullptr;
    const W3dCollisionNode* root = node ? node->GetMoveCollisionSet().GetRoot() : nullptr;
    int shapes = 0;
    for (W3dCollisionNode* v = const_cast<W3dCollisionNode*>(root); v; v = W3dCollisionNode::NextInSubtree(root, v))
    {
        // One waist anywhere decides against rigid, even after shapes were counted.
        if (TsIsWaist(v))
            return false;
        v->ForAllAtomics(CountAtomic, &shapes);
    }
    return shapes > 0;
}

// An actor without movement volumes is not rigid, so with hit points of 0 or less and a matching
// family it counts as fallen.
bool TsHasFallen(TsActor* actor)
{
    return actor && (actor->mFamily & (HeroFamily | HeroEnemyFamily)) && actor->mHitPoints <= 0 &&
           !TsIsRigidBody(actor);
}
