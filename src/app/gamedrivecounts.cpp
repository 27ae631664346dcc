// The drive's counts line: what the stage makes or takes per sector, read where each lives; and
// the world lines: what a stage entry may meet again, read where each lives.
#include "gamedrive.h"

#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "herohudaccess.h"
#include "missionmanager.h"
#include "tsanimactor.h"
#include "tsinventory.h"
#include "tsmarksystem.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "yoscenaricmark.h"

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

// Turns the state of a running stage into plain text in two forms: one line of name and number
// pairs, and a list of lines that show single things with their state. Both functions walk the
// live managers, pools and lists at the moment of the call and keep nothing between calls. The
// list form uses two helpers: ForEachValue runs a visitor over the scenario database's maps, and
// Firearm gives the ammunition figures for the actors' weapons and the hero's. A missing world or
// profile becomes a zero, "none" or a left-out line.
std::string GameDriveCounts()
{
    KfxManagerImp& effects = KfxManagerImp::Instance();
    int32_t linked = 0;
    for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        linked += effects.GetList(i)->Count();
    // Counts effects, not emitters: an effect with three emitters adds 1. The walk takes in every
    // effect on the global chain, so this number need not agree with the linked one, which comes
    // from the manager's lists.
    int32_t bound = 0;
    for (KFX* effect = KFX::First(); effect; effect = effect->Next())
        bound += effect->GetEmitterCount() > 0 ? 1 : 0;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* boxes = world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr;
    // The triggers' pool is made once for the whole run; its stopped triggers are no sector's.
    int32_t pooled = 0;
    // Every filled slot counts here, running or stopped, because the sum is taken off the live
    // actor count below: 40 live actors with 32 pooled triggers give "objects 8". Running triggers
    // still show under their own name.
    for (int32_t i = 0; i < TriggerManager::kCapacity; ++i)
        pooled += TriggerManager::Get(i) ? 1 : 0;
    // Sounds placed in the sector ride a node; the menus' and the music's do not.
    int32_t placed = 0;
    // A slot may have no channel, and one that has must both ride a node and carry the live flag
    // to count.
    for (int32_t slot = 0; slot < kTsFModSlots; ++slot)
        if (const TsFModChannel* channel = TsFModGetChannel(slot))
            placed += channel->mNode && (channel->mFlags & TsFModChannel::kLive) ? 1 : 0;
    // The values are read as this table is built, so the sums above must be finished first. The
    // table's order is the order in the text.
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
    // The space goes in front of each pair except the first, giving "effects 3 bound 2 debris 0"
    // with no blank at either end.
    for (const auto& [name, count] : counts)
        text += std::string(text.empty() ? "" : " ") + name + " " + std::to_string(count);
    return text;
}

namespace
{
/// The values of a map in its own order.
template <typename F> void ForEachValue(const StringHashMap& map, F visit)
{
    // The key and value are reused from one round to the next, so a visitor that wants to keep the
    // name must copy it.
    HbPosition position = map.GetStartPosition();
    std::string key;
    void* value = nullptr;
    while (map.GetNextAssoc(position, key, value))
        visit(key, value);
}

std::string Firearm(TsActor* weapon)
{
    WeaponDisplayData data;
    // Set before the query, so a null weapon reads "-1 -1" and can be told from an empty one, "0
    // 0".
    data.rounds = data.magazines = -1;
    if (weapon)
        HeroHudAccess::Get()->GetWeaponDisplayData(weapon, &data);
    return std::to_string(data.rounds) + " " + std::to_string(data.magazines);
}
} // namespace

std::vector<std::string> GameDriveWorld()
{
    std::vector<std::string> lines;
    // The level's scenario database, which its group keeps over the entries into its sectors.
    TsMarkSystem* marks = TsGetMarkSystem();
    // Without a mark system or a database, the path lines and the marks line are left out, not
    // written with zeros.
    if (TsScenaricDataBase* database = marks ? marks->GetDatabase() : nullptr)
    {
        ForEachValue(database->GetPathMap(),
                     [&lines](const std::string& name, void* value)
                     {
                         // The map holds untyped pointers and this cast checks nothing, so it is
                         // right only while the path map holds nothing but paths.
                         const auto* path = static_cast<const YoScenaricPath*>(value);
                         lines.push_back("path " + name + " marks " + std::to_string(path->mMarks.GetCount()) +
                                         " alarm " + std::to_string(path->mAlarmMarks.GetCount()) + " ambush " +
                                         std::to_string(path->mAmbushMarks.GetCount()) + " search " +
                                         std::to_string(path->mSearchMarks.GetCount()) + " respawn " +
                                         std::to_string(path->mRespawnMarks.GetCount()));
                     });
        int32_t locked = 0, held = 0, uses = 0, refs = 0;
        ForEachValue(database->GetMarkMap(),
                     [&](const std::string&, void* value)
                     {
                         const auto* mark = static_cast<const YoScenaricMark*>(value);
                         // Locked and held count marks, while refs and uses are sums. Two marks
                         // with lock counts 3 and 0 and reference counts 2 and 1 give "locked 1"
                         // and "refs 3". Only respawn marks add to uses.
                         locked += mark->mLockCount > 0 ? 1 : 0;
                         held += mark->mHeld ? 1 : 0;
                         refs += mark->GetRefCount();
                         if (const auto* respawn = HbCastTo<RespawnMark>(const_cast<YoScenaricMark*>(mark)))
                             uses += respawn->GetRemainingUses();
                     });
        lines.push_back("marks locked " + std::to_string(locked) + " held " + std::to_string(held) + " uses " +
                        std::to_string(uses) + " refs " + std::to_string(refs));
    }
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* boxes = world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr;
    // The world needs no test here, since boxes can be set only when the world was there.
    lines.push_back(boxes ? "boxes " + world->GetEventBoxesId() + " " + std::to_string(boxes->GetBoxCount())
                          : std::string("boxes none"));

    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    GameProfile* profile = manager ? manager->GetProfile() : nullptr;
    if (profile)
        for (int32_t o = 0; o < MissionManager::kMaxObjectives; ++o)
            for (int32_t a = 0; a < Objective::kMaxActions; ++a)
            {
                const Objective* objective = profile->GetMissions().GetObjective(o);
                const ObjectiveAction* action = objective ? objective->GetAction(a) : nullptr;
                // A line comes out only for an action that has a marker. The two numbers are the
                // objective's and the action's indexes from 0, so gaps between them are normal.
                if (const MissionMarker* marker = action ? action->GetMarker() : nullptr)
                    lines.push_back("marker " + std::to_string(o) + " " + std::to_string(a) + " shown " +
                                    std::to_string(action->mMarkerShown) + " emitters " +
                                    std::to_string(marker->GetEmitterCount()));
            }

    KfxManagerImp& effects = KfxManagerImp::Instance();
    int32_t objects = 0, bound = 0, emitters = 0, linked = 0;
    for (KFX* effect = KFX::First(); effect; effect = effect->Next())
    {
        // Three effects with 0, 2 and 3 emitters give "objects 3 bound 2 emitters 5".
        ++objects;
        bound += effect->GetEmitterCount() > 0 ? 1 : 0;
        emitters += effect->GetEmitterCount();
    }
    for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        linked += effects.GetList(i)->Count();
    lines.push_back("effects objects " + std::to_string(objects) + " bound " + std::to_string(bound) + " emitters " +
                    std::to_string(emitters) + " linked " + std::to_string(linked));
    lines.push_back("triggers " + std::to_string(TriggerManager::GetLiveCount()));
    int32_t sounds = 0;
    // Every live channel counts, with or without a node, so this number can be higher than
    // "sounds" in the counts line.
    for (int32_t slot = 0; slot < kTsFModSlots; ++slot)
        if (const TsFModChannel* channel = TsFModGetChannel(slot))
            sounds += channel->mFlags & TsFModChannel::kLive ? 1 : 0;
    lines.push_back("sounds " + std::to_string(sounds));

    for (HbPtrListNode* node = world ? world->GetActors().GetHead() : nullptr; node; node = node->next)
    {
        auto* actor = static_cast<TsActor*>(node->value);
        // Only actors of this kind are asked for a weapon; the others read "weapon none", as do
        // those with empty hands.
        auto* holder = HbCastTo<TsAnimActor>(actor);
        TsActor* weapon = holder ? holder->GetWeapon() : nullptr;
        lines.push_back("actor " + actor->GetName() + " hp " + std::to_string(actor->mHitPoints) + " of " +
                        std::to_string(actor->mMaxHitPoints) + " weapon " +
                        (weapon ? weapon->GetName() + " " + Firearm(weapon) : std::string("none")));
    }
    if (TsActor* hero = world ? world->GetHero() : nullptr)
    {
        std::string line = "hero weapons";
        auto* list = HbCastTo<TsInventory>(HeroHudAccess::Get()->GetWeaponList(hero));
        // The list is tested in the loop's condition, so a hero without one still gets a bare
        // "hero weapons" line. With no hero there is no line.
        for (int32_t i = 0; list && i < list->GetCount(); ++i)
            if (TsInventoryItem* item = list->GetItem(i))
                line += " " + item->mName + " " + Firearm(item->GetActor());
        lines.push_back(line);
    }

    StringHashMap* sector = state ? state->GetSectorLogicalInventory() : nullptr;
    // A missing inventory and an empty one both read 0.
    lines.push_back("inventory global " + std::to_string(profile ? profile->globalInventory.GetCount() : 0) +
                    " sector " + std::to_string(sector ? sector->GetCount() : 0));
    std::string pending;
    // The first entry spells out the pair's type and the braced ones after it rely on that, so
    // whichever stands first must keep it. Raised requests are joined by commas in this order, as
    // in "stage,quit"; zero ones are dropped.
    if (profile)
        for (const auto& [name, raised] :
             {std::pair<const char*, int32_t>{"stage", profile->stageRequest},
              {"label", profile->labelRequest},
              {"pause_label", profile->pauseLabelRequest},
              {"mission_end", profile->missionEndRequest},
              {"label_after_mission", profile->labelAfterMission},
              {"game_over", profile->gameOverRequest},
              {"world_reset", profile->worldResetRequest},
              {"cinematic", profile->cinematicRequest},
              {"load", profile->loadRequest},
              {"new_mission", profile->newMission},
              {"quit", profile->quitRequest}})
            if (raised)
                pending += std::string(pending.empty() ? "" : ",") + name;
    GameState* next = state ? state->GetPending() : nullptr;
    // "none" covers both no raised request and no profile. The manager's number is the waiting
    // state's id, or 0 when none waits.
    lines.push_back("pending profile " + (pending.empty() ? std::string("none") : pending) + " manager " +
                    std::to_string(next ? next->GetId() : 0));
    return lines;
}
