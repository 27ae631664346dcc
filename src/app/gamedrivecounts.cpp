// The drive's counts line: what the stage makes or takes per sector, read where each lives.
#include "gamedrive.h"

#include "ammunition.h"
#include "fx3d.h"
#include "fxfade.h"
#include "fxphysics.h"
#include "kfxmanagerimp.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tscameraregistry.h"
#include "tsfmod.h"
#include "tstrigger.h"
#include "yoeventbox.h"

#include <string>
#include <utility>

std::string GameDriveCounts()
{
    KfxManagerImp& effects = KfxManagerImp::Instance();
    int32_t linked = 0;
    for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        linked += effects.GetList(i)->Count();
    int32_t bound = 0;
    for (KFX* effect = KFX::First(); effect; effect = effect->Next())
        bound += effect->GetEmitterCount() > 0 ? 1 : 0;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* boxes = world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr;
    // The triggers' pool is made once for the whole run; its stopped triggers are no sector's.
    int32_t pooled = 0;
    for (int32_t i = 0; i < TriggerManager::kCapacity; ++i)
        pooled += TriggerManager::Get(i) ? 1 : 0;
    // Sounds placed in the sector ride a node; the menus' and the music's do not.
    int32_t placed = 0;
    for (int32_t slot = 0; slot < kTsFModSlots; ++slot)
        if (const TsFModChannel* channel = TsFModGetChannel(slot))
            placed += channel->mNode && (channel->mFlags & TsFModChannel::kLive) ? 1 : 0;
    const std::pair<const char*, int32_t> counts[] = {
        {"effects", linked},
        {"bound", bound},
        {"debris", Fx3dLaunchCount()},
        {"fades", FxFadeCount()},
        {"bodies", PhysicsIdleCount() + PhysicsActiveCount()},
        {"triggers", TriggerManager::GetLiveCount()},
        {"projectiles", Ammunition::LiveProjectiles()},
        {"impacts", Ammunition::LiveImpacts()},
        {"casings", Ammunition::LiveCasings()},
        {"actors", world ? world->GetActors().GetCount() : 0},
        {"objects", TsActor::GetLiveCount() - pooled},
        {"events", world ? world->GetQueuedCount() : 0},
        {"boxes", boxes ? boxes->GetBoxCount() : 0},
        {"cameras", TsCameraRegistry::GetActiveCount() + TsCameraRegistry::GetInactiveCount()},
        {"sounds", placed},
    };
    std::string text;
    for (const auto& [name, count] : counts)
        text += std::string(text.empty() ? "" : " ") + name + " " + std::to_string(count);
    return text;
}
