// The drive's frame line: what the world shows and does after one frame of the stage, in one
// line, so that two plays of the same input can be laid side by side frame by frame; and the
// seed event that starts the game's random streams as at the program's start.
#include "gamedrive.h"

#include "ammunition.h"
#include "boardcontroltheme_ingame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "hero.h"
#include "herostatemachine.h"
#include "missionmanager.h"
#include "moveanimplayerstate.h"
#include "staticanimplayerstate.h"
#include "tsanimactor.h"
#include "tsbodies.h"
#include "tsheroactor.h"
#include "tsmarksystem.h"
#include "tsmotorskills.h"
#include "tsscenaricdatabase.h"
#include "tsscenaricmarks.h"
#include "tsweaponshoot.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dsurfacegraphicitem.h"
#include "w2dtextgraphicitem.h"

#include "camera.h"
#include "engine.h"
#include "frame.h"
#include "hbclock.h"
#include "hbrandom.h"
#include "kfxmanagerimp.h"
#include "kparticle.h"
#include "random.h"
#include "rdnameidtable.h"
#include "rdskeleton.h"
#include "raster.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsevent.h"
#include "tsfmod.h"
#include "tsfmodsound.h"
#include "tstrigger.h"
#include "tsweapon.h"
#include "w2dimagesurface.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "wrenderer.h"
#include "wscene.h"
#include "yoeventbox.h"
#include "yoscenaricmark.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::string Fixed(float value, const char* format = "%.2f")
{
    char text[32];
    std::snprintf(text, sizeof text, format, double(value));
    return text;
}

std::string Place(const Vector& at)
{
    return Fixed(at.x) + " " + Fixed(at.y) + " " + Fixed(at.z);
}

// ---- Where shots end ------------------------------------------------------------------------------
// Each frame's view (its camera's view matrix and eye, and where the cross-hair stood) is kept for
// a while, so that a shot's impact is seen as the picture on the screen when it was fired showed
// it: the frame before the one it left in (a shot leaves as its frame starts, by what the last
// frame showed).

struct FrameView
{
    int64_t index = -1; ///< the count of frame lines when it was kept
    int64_t frame = -1; ///< the frame's count from the stage's entry
    int64_t gameTime = 0;
    Matrix view = {};
    Vector eye = {0.0f, 0.0f, 0.0f};
    float width = 0.0f, height = 0.0f;
    bool cross = false;
    float crossX = 0.0f, crossY = 0.0f;
};
/// Longer than any shot flies: 2 s at 1/60 s a frame, with room.
constexpr size_t kViews = 256;
std::array<FrameView, kViews> gViews;
int64_t gViewFrame = 0;

struct ShotRecord
{
    char shooter[48];
    char hit[48];
    Ammunition::ShotEnd end;
};
constexpr size_t kShotRecords = 64;
std::array<ShotRecord, kShotRecords> gShots;
size_t gShotCount = 0;
size_t gShotsLost = 0;

void CopyName(char (&to)[48], const std::string& name)
{
    std::snprintf(to, sizeof to, "%s", name.empty() ? "?" : name.c_str());
}


void NoteShotEnd(const Ammunition::ShotEnd& end)
{
    if (gShotCount >= kShotRecords)
    {
        ++gShotsLost;
        return;
    }
    ShotRecord& record = gShots[gShotCount++];
    record.end = end;
    auto* weapon = HbCastTo<TsWeapon>(end.weapon);
    TsActor* shooter = weapon ? weapon->GetParentActor() : nullptr;
    CopyName(record.shooter, shooter ? shooter->GetName() : std::string("?"));
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hit = world ? world->ActorOfNode(end.hitNode) : nullptr;
    CopyName(record.hit, hit ? hit->GetName() : std::string("?"));
    record.end.weapon = nullptr;
    record.end.hitNode = nullptr;
}

Vector ViewPoint(const Matrix& m, const Vector& p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

/// This frame's view into the ring.
void KeepView(int64_t frame)
{
    FrameView& v = gViews[size_t(gViewFrame % int64_t(kViews))];
    v = FrameView();
    v.index = gViewFrame;
    v.frame = frame;
    v.gameTime = HbGameClock::Instance() ? HbGameClock::Instance()->mGameTime : 0;
    WRenderer* renderer = WRenderer::Existing();
    W3dCamera* node = renderer ? renderer->GetValidCamera() : nullptr;
    Camera* camera = node ? node->GetCamera() : nullptr;
    Raster* raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
        return;
    v.view = camera->viewMatrix;
    v.eye = *node->GetWorldPosition();
    v.width = float(raster->width);
    v.height = float(raster->height);
    BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find();
    W2dGenericItem* segment = hud ? hud->GetSightSegment(BoardControlTheme_InGame::kUpperLeft) : nullptr;
    v.cross = segment && !segment->IsHidden() && (hud->GetState() & BoardControlTheme::kShown);
    if (hud)
        v.crossX = hud->GetSightCentreX() * v.width, v.crossY = hud->GetSightCentreY() * v.height;
}

/// The latest kept view of a frame whose game time is the time (before it, with before), or null
/// when none is kept.
const FrameView* ViewAt(int64_t gameTime, bool before)
{
    for (int64_t f = gViewFrame; f >= 0 && f > gViewFrame - int64_t(kViews); --f)
    {
        const FrameView& v = gViews[size_t(f % int64_t(kViews))];
        if (v.index == f && (before ? v.gameTime < gameTime : v.gameTime == gameTime))
            return &v;
    }
    return nullptr;
}

/// One shot's end: who fired it, the frame it left in, from where and where it ended, what it
/// struck; where the picture on the screen when it was fired (the frame before) showed that point
/// and the cross-hair, and whether that frame's camera saw the point.
std::string ShotText(const ShotRecord& record)
{
    const Ammunition::ShotEnd& end = record.end;
    const FrameView* left = ViewAt(end.launchTime, false);
    const FrameView* view = ViewAt(end.launchTime, true);
    // Appended piece by piece: GCC 12 at -O3 misreads a literal joined to a temporary string.
    std::string text = "shot ";
    text += record.shooter;
    text += " fired ";
    if (left)
    {
        text += '+';
        text += std::to_string(left->frame);
    }
    else
        text += '?';
    text += " from ";
    text += Place(end.from);
    text += " ends ";
    text += Place(end.point);
    if (end.kind == Ammunition::ShotEnd::kWorld)
        text += " world " + std::to_string(end.surface[W3dCollisionResult::kGroundIdByte]) + " " +
                std::to_string(end.surface[W3dCollisionResult::kFlagByte]);
    else if (end.kind == Ammunition::ShotEnd::kActor)
        text += std::string(" actor ") + record.hit;
    else
        text += " out";
    if (!view || !(view->width > 0.0f))
        return text + " screen unknown";
    const Vector p = ViewPoint(view->view, end.point);
    text += p.z > 0.0f
                ? " screen " + Fixed(p.x / p.z * view->width, "%.1f") + " " + Fixed(p.y / p.z * view->height, "%.1f")
                : std::string(" screen off");
    text += view->cross ? " cross " + Fixed(view->crossX, "%.1f") + " " + Fixed(view->crossY, "%.1f")
                        : std::string(" cross none");
    if (end.kind != Ammunition::ShotEnd::kOut)
        text += GameDriveSightBlocked(view->eye, end.point, nullptr) ? " sight blocked" : " sight clear";
    return text;
}

// "<name> at <x> <y> <z> facing <x> <z> hp <h> skill <s> move <m> static <t> rounds <r> events
// <id>:<value>...": where it stands and faces, what it runs and its events' timers.
std::string ActorText(TsActor* actor)
{
    std::string text = actor->GetName().empty() ? std::string("?") : actor->GetName();
    if (W3dNode* node = actor->GetNode())
    {
        text += " at " + Place(*node->GetWorldPosition());
        if (Frame* frame = node->GetEngineFrame())
        {
            const Vector& right = Frame::GetWorldMatrix(frame)->right;
            text += " facing " + Fixed(right.x, "%.3f") + " " + Fixed(right.z, "%.3f");
        }
    }
    text += " hp " + std::to_string(actor->mHitPoints);
    if (TsMotorSkills* skills = actor->GetMotorSkills())
        if (const char* skill = skills->GetCurrentSkillName())
            text += std::string(" skill ") + skill;
    if (auto* animated = HbCastTo<TsAnimActor>(actor))
    {
        text += " move " +
                std::to_string(animated->GetMovePlayer() ? animated->GetMovePlayer()->GetCurrentStateIndex() : -1);
        text += " static " +
                std::to_string(animated->GetStaticPlayer() ? animated->GetStaticPlayer()->GetCurrentStateIndex() : -1);
        if (const auto* gun = HbCastTo<TsWeaponShoot>(animated->GetWeapon()))
            text += " rounds " + std::to_string(gun->mMagazine) + " " + std::to_string(gun->mStock);
    }
    if (const auto* hero = HbCastTo<TsHeroActor>(actor))
        if (const HeroStateMachine* machine = hero->GetStateMachine())
            text += " state " + std::to_string(machine->GetCurrentCode());
    if (auto* animated = HbCastTo<TsAnimActor>(actor))
    {
        // Where a figure's head is drawn: what the camera must keep in sight, and how high his
        // posture stands him.
        NameIdTable* bones = NameIdTable::Bones();
        const int32_t head = bones ? bones->FindIdByName("Head") : 0;
        Vector at;
        if (head != 0 && animated->GetModel() && animated->GetModel()->GetMotor().GetBoneWorldPosition(head, &at))
        {
            text += " head " + Place(at);
            // A figure dead, or down with his head low (dying, laid down), gives every bone where
            // it is drawn: what he lies on under each part of him.
            W3dNode* node = actor->GetNode();
            RdAnimMotor& motor = animated->GetModel()->GetMotor();
            const RdSkeleton* skeleton = motor.GetSkeleton();
            const Vector* feet = node ? node->GetWorldPosition() : nullptr;
            if (feet && skeleton && std::hypot(at.x - feet->x, at.z - feet->z) < 250.0f &&
                (actor->mHitPoints <= 0 || at.y < feet->y + 60.0f))
            {
                text += " limbs";
                for (int32_t i = 0; i < skeleton->GetBoneCount(); ++i)
                {
                    Vector bone;
                    if (skeleton->GetBone(i).id != head && i > 0 &&
                        motor.GetBoneWorldPosition(skeleton->GetBone(i).id, &bone))
                        text += " " + Place(bone);
                }
            }
        }
    }
    // The hero's weapon choice and what each firearm he carries has left.
    if (const auto* hero = HbCastTo<Hero>(actor))
    {
        text += " weapon " + (hero->GetCurrentWeaponName().empty() ? std::string("none") : hero->GetCurrentWeaponName());
        if (const WeaponList* weapons = hero->GetWeaponList())
            for (int32_t i = 0; i < weapons->GetCount(); ++i)
                if (const auto* gun = HbCastTo<TsWeaponShoot>(weapons->GetItem(i)->GetActor()))
                {
                    text += ' ';
                    text += weapons->GetItem(i)->mName;
                    text += ':';
                    text += std::to_string(gun->mMagazine);
                    text += '/';
                    text += std::to_string(gun->mStock);
                }
    }
    text += " events";
    for (HbPtrListNode* node = actor->GetEvents().GetHead(); node; node = node->next)
        if (const auto* event = static_cast<const TsEvent*>(node->value); event && event->active)
        {
            // Appended piece by piece: the release compiler's restrict check misreads a chain of
            // temporaries here.
            text += ' ';
            text += std::to_string(event->id);
            text += ':';
            text += Fixed(event->value, "%.3f");
        }
    return text;
}
} // namespace

void GameDriveRecordShots(bool on)
{
    Ammunition::SetShotEndObserver(on ? NoteShotEnd : nullptr);
    gShotCount = gShotsLost = 0;
    gViewFrame = 0;
    for (FrameView& v : gViews)
        v = FrameView();
}

bool GameDriveSightBlocked(const Vector& eye, const Vector& point, const W3dNode* ignore)
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    if (!level)
        return false;
    // Stopped a little short of the point, so that the surface it lies on is not what is met.
    Vector toward = {point.x - eye.x, point.y - eye.y, point.z - eye.z};
    const float length = Vector::Length(&toward);
    const float keep = length > 2.0f ? (length - 2.0f) / length : 0.0f;
    const Vector stop = {eye.x + toward.x * keep, eye.y + toward.y * keep, eye.z + toward.z * keep};
    W3dCollisionResult sight{};
    if (CollisionTestLine(level, &eye, &stop, ignore, nullptr, &sight, W3dCollisionStopsShots))
        return true;
    // The figures and the doors that stand in the way as drawn, whatever their sets' masks (the
    // hero left out: the camera looks past him).
    TsActor* hero = world->GetHero();
    for (const HbPtrListNode* entry = world->GetActors().GetHead(); entry; entry = entry->next)
    {
        auto* actor = static_cast<TsActor*>(entry->value);
        W3dNode* node = actor->GetNode();
        if (actor == hero || !node || node == ignore || !actor->mActive)
            continue;
        // A figure down lies as it fell, its set still standing (a wreck's hull stands as drawn).
        if (TsHasFallen(actor))
            continue;
        W3dCollisionTree& set = node->GetShootCollisionSet();
        if (!set.GetRoot() || !set.IsEnabled())
            continue;
        W3dCollisionQuery query;
        query.Reset();
        query.filter = W3dCollisionStopsShots;
        Vector tested[2] = {eye, stop};
        if (!set.CollideSegment(&query, tested, 0.0f) || query.hitType != W3dCollisionQuery::kDirectHit)
            continue;
        // The test reaches past the line's end (by the volume's size): only a hit short of it counts.
        const Vector reached = {(tested[1].x - eye.x) * query.distance, (tested[1].y - eye.y) * query.distance,
                                (tested[1].z - eye.z) * query.distance};
        if (Vector::Length(&reached) < length * keep)
            return true;
    }
    return false;
}

std::string GameDriveFrameLine(int64_t frame)
{
    ++gViewFrame;
    KeepView(frame);
    std::string line;
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    // The hero first, then the listed actors in the world's order.
    TsActor* hero = world ? world->GetHero() : nullptr;
    line += "hero " + (hero ? ActorText(hero) : std::string("none"));
    for (HbPtrListNode* node = world ? world->GetActors().GetHead() : nullptr; node; node = node->next)
        if (auto* actor = static_cast<TsActor*>(node->value); actor && actor != hero)
            line += " | actor " + ActorText(actor);
    line += " | queued " + std::to_string(world ? world->GetQueuedCount() : 0);

    // The event boxes: the set, each box armed (1) or spent (0), the actions waiting (the set's
    // and those the sets let go left to run at their tick).
    auto* boxes = world ? HbCastTo<YoEBox>(world->GetEventBoxes()) : nullptr;
    line += " | boxes ";
    if (boxes)
    {
        line += world->GetEventBoxesId() + " ";
        for (int32_t i = 0; i < boxes->GetBoxCount(); ++i)
            line += boxes->IsBoxEnabled(i) ? '1' : '0';
    }
    else
        line += "none";
    line += " waiting " + std::to_string((boxes ? boxes->GetDelayedActions()->GetPendingCount() : 0) +
                                         EBoxCarriedActions().GetPendingCount());

    // The scenario database's marks: locked, held, the respawn marks' uses left.
    int32_t locked = 0, held = 0, uses = 0;
    TsMarkSystem* marks = TsGetMarkSystem();
    if (TsScenaricDataBase* database = marks ? marks->GetDatabase() : nullptr)
    {
        HbPosition position = database->GetMarkMap().GetStartPosition();
        std::string name;
        void* value = nullptr;
        while (database->GetMarkMap().GetNextAssoc(position, name, value))
        {
            auto* mark = static_cast<YoScenaricMark*>(value);
            locked += mark->mLockCount > 0 ? 1 : 0;
            held += mark->mHeld ? 1 : 0;
            if (const auto* respawn = HbCastTo<RespawnMark>(mark))
                uses += respawn->GetRemainingUses();
        }
    }
    line += " | marks " + std::to_string(locked) + " " + std::to_string(held) + " " + std::to_string(uses);
    // Each respawn mark as a level script finds it: its uses, whether it can be used now and the
    // game time since its last use (from the entry's start when not used in it).
    if (TsScenaricDataBase* database = marks ? marks->GetDatabase() : nullptr)
    {
        const int64_t now = HbGameClock::Instance() ? HbGameClock::Instance()->mGameTime : 0;
        HbPosition position = database->GetMarkMap().GetStartPosition();
        std::string name;
        void* value = nullptr;
        while (database->GetMarkMap().GetNextAssoc(position, name, value))
            if (const auto* respawn = HbCastTo<RespawnMark>(static_cast<YoScenaricMark*>(value)))
            {
                line += " | respawn ";
                line += name;
                line += " uses " + std::to_string(respawn->GetRemainingUses()) + " usable " +
                        std::to_string(respawn->IsUsable(0)) + " since " +
                        Fixed(float(double(now - respawn->mLastUse) / double(HbPerformanceFrequency())), "%.3f");
            }
    }

    line += " | triggers " + std::to_string(TriggerManager::GetLiveCount());
    line += " | sounds";
    for (int32_t slot = 0; slot < kTsFModSlots; ++slot)
        if (const TsFModChannel* channel = TsFModGetChannel(slot); channel && (channel->mFlags & TsFModChannel::kLive))
        {
            line += ' ';
            line += channel->mSound ? channel->mSound->mName : std::string("?");
        }

    // Music: the streams playing and their volumes (a fade shows in them).
    line += " | music";
    for (int32_t slot = 0; slot < kTsFModSlots; ++slot)
        if (const TsFModChannel* channel = TsFModGetChannel(slot);
            channel && (channel->mFlags & TsFModChannel::kLive) && HbCastTo<TsFModStream>(channel->mSound))
        {
            line += ' ';
            line += channel->mSound->mName;
            line += ' ';
            line += Fixed(channel->mVolume);
        }

    KfxManagerImp& effects = KfxManagerImp::Instance();
    int32_t objects = 0, emitters = 0, linked = 0;
    for (KFX* effect = KFX::First(); effect; effect = effect->Next())
    {
        ++objects;
        emitters += effect->GetEmitterCount();
    }
    for (int32_t i = 0; i < KfxManagerImp::kListCount; ++i)
        linked += effects.GetList(i)->Count();
    line += " | effects " + std::to_string(objects) + " " + std::to_string(emitters) + " " + std::to_string(linked);

    // The head-up display: shown, the health gauge and the message on top.
    line += " | hud";
    if (BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find())
    {
        // A hidden display's values are not shown: the gauge holds the last visit's until it shows.
        const bool shown = hud->GetState() & BoardControlTheme::kShown;
        line += shown ? " shown" : " hidden";
        if (W2dGaugeItem* health = shown ? hud->GetHealthGauge() : nullptr)
            line += " health " + Fixed(health->GetValue(), "%.3f");
        // The hit markers shown and their side, the health group faded, the alarm.
        int32_t markers = 0;
        for (int32_t ring = 0; ring < 3; ++ring)
            for (int32_t side = 0; side < 4; ++side)
                if (W2dPictureItem* marker = hud->GetHitMarker(ring, side); marker && !marker->IsHidden())
                    ++markers;
        line += " hits " + std::to_string(markers) + " from " + std::to_string(hud->GetShownHitDirection()) +
                " faded " + std::to_string(hud->IsHealthFaded()) + " alarm " + std::to_string(hud->GetAlarmMode());
        // The alarm indicator's colour while it blinks (out of the alarm it stands off the screen
        // until the first, transparent after).
        if (W2dPictureItem* alarm = hud->GetAlarmMode() == 2 ? hud->GetAlarmIndicator() : nullptr)
        {
            Rgba corner[4];
            alarm->GetCornerColours(&corner[0], &corner[1], &corner[2], &corner[3]);
            line += ' ' + std::to_string(corner[0].red) + ',' + std::to_string(corner[0].green) + ',' +
                    std::to_string(corner[0].blue) + ',' + std::to_string(corner[0].alpha);
        }
        W2dTimedListGraphicContainer* messages = hud->GetMessageList();
        const auto* text =
            messages && messages->GetChildCount() > 0 ? HbCastTo<W2dTextGraphicItem>(messages->GetChild(0)) : nullptr;
        if (text)
            line += " message " + text->GetText();
    }

    WRenderer* renderer = WRenderer::Existing();
    W3dCamera* camera = renderer ? renderer->GetValidCamera() : nullptr;
    line += " | camera " + (camera ? Place(*camera->GetWorldPosition()) : std::string("none"));
    if (Frame* frame = camera ? camera->GetEngineFrame() : nullptr)
    {
        const Vector& at = Frame::GetWorldMatrix(frame)->at;
        line += " looking " + Fixed(at.x, "%.3f") + " " + Fixed(at.y, "%.3f") + " " + Fixed(at.z, "%.3f");
    }

    GameStateManager* manager = GameStateManager::Existing();
    // The screen's fade: shown, its level and whether it is still fading.
    line += " | fade";
    if (const W2dFadingSurface* fade = manager ? manager->GetFadeOverlay() : nullptr)
        line += ' ' + std::to_string(fade->IsShown()) + ' ' + Fixed(fade->GetLevel()) + ' ' +
                std::to_string(fade->IsFadeDone());
    // Actor objects alive, in the world or held by one: what an entry leaves behind shows here.
    line += " | alive " + std::to_string(TsActor::GetLiveCount());
    GameProfile* profile = manager ? manager->GetProfile() : nullptr;
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    StringHashMap* sector = state ? state->GetSectorLogicalInventory() : nullptr;
    line += " | inventory " + std::to_string(profile ? profile->globalInventory.GetCount() : 0) + " " +
            std::to_string(sector ? sector->GetCount() : 0);
    line += " | objectives";
    for (int32_t index = 0; profile && index < MissionManager::kMaxObjectives; ++index)
        if (const Objective* objective = profile->GetMissions().GetObjective(index))
        {
            line += ' ';
            line += std::to_string(index);
            line += ':';
            line += std::to_string(objective->IsActive());
            line += std::to_string(objective->IsDone());
        }
    // The shots that ended this frame (those past the record's room counted).
    line += " | shots";
    for (size_t i = 0; i < gShotCount; ++i)
    {
        line += ' ';
        line += ShotText(gShots[i]);
    }
    if (gShotsLost > 0)
    {
        line += " lost ";
        line += std::to_string(gShotsLost);
    }
    gShotCount = gShotsLost = 0;
    return line;
}

void GameDriveSeedRandom()
{
    // The framework's words as a new generator starts them.
    if (HbRandom* random = HbRandom::Instance())
    {
        HbRandom fresh;
        random->SeedState() = fresh.SeedState();
        random->GameState() = fresh.GameState();
    }
    // The engine's generator as the engine's start seeds it.
    if (const int32_t offset = Random::GetEngineOffset(); offset >= 0 && Engine::Current())
    {
        Random::EngineClose(Engine::Current(), offset, 0);
        Random::EngineOpen(Engine::Current(), offset, 0);
    }
    KfxSetSharedSeed(1);
}
