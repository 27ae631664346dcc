// The drive mode: reading the drive file, the fixed frame step, pressed keys, saved frames and
// the trace.
#include "gamedrive.h"

#include "ammunition.h"
#include "boardcontroltheme_ingame.h"
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatedebriefing.h"
#include "gamestatemanager.h"
#include "gamestatesaveload.h"
#include "hbcommand.h"
#include "hbexitlist.h"
#include "hbkeyboardcontroller.h"
#include "hbmemoryhook.h"
#include "hbpadcontroller.h"
#include "hbptrlist.h"
#include "hbuserfolder.h"
#include "hero.h"
#include "heroaimtarget.h"
#include "herohudaccess.h"
#include "herostatemachine.h"
#include "missionmanager.h"
#include "moveanimplayerstate.h"
#include "resourcegroups.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tscameraregistry.h"
#include "tsheroactor.h"
#include "tsinventory.h"
#include "tsmotorskills.h"
#include "tsweaponshoot.h"
#include "w2dgraphicmenu.h"
#include "w2dlistgraphiccontainer.h"
#include "w2dtextgraphicitem.h"
#include "w3dnode.h"
#include "wrenderer.h"

#include "camera.h"
#include "clump.h"
#include "d3d9testhooks.h"
#include "dinput8testhooks.h"
#include "fmod3testhooks.h"
#include "frame.h"
#include "geometry.h"
#include "hierarchy.h"
#include "image.h"
#include "raster.h"
#include "rdmodel.h"
#include "rdnameidtable.h"
#include "scriptworldmanager.h"
#include "skin.h"
#include "staticanimplayerstate.h"
#include "tsanimactor.h"
#include "tsdof.h"
#include "tsweaponshoot.h"
#include "w3danimobject.h"
#include "w3dcamera.h"
#include "w3dcollision.h"
#include "w3dlevel.h"
#include "weaponshoot.h"
#include "win32testhooks.h"
#include "wscene.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

// The mouse's buttons reach the game as the window system's button events, in the same key
// state as the keys; the keyboard's names do not know them.
int32_t MouseButtonCode(const std::string& name)
{
    const std::pair<const char*, int32_t> buttons[] = {
        {"VK_LBUTTON", 0x01}, {"VK_RBUTTON", 0x02}, {"VK_MBUTTON", 0x04}};
    for (const auto& [button, code] : buttons)
        if (name == button)
            return code;
    return -1;
}

// The drive's pad, 0 without one.
uint32_t sPad = 0;

void Press(int32_t code, bool down)
{
    if (code >= GameDriveEvent::kPadButton)
        dinput8test::SetPadButton(sPad, code - GameDriveEvent::kPadButton, down);
    else
        Win32TestKeyEvent(uint8_t(code), down);
}

// A pad's axis at rest, and at a push of hundredths from it (negative toward 0).
constexpr LONG kPadCentre = 32767;
LONG StickAxis(int32_t hundredths)
{
    return LONG(std::lround(double(kPadCentre) + double(hundredths) * 0.01 * (hundredths < 0 ? 32767.0 : 32768.0)));
}

// Where the counter stands before the first frame: not 0, which the clocks read as "never".
constexpr int64_t kCounterStart = 10000000;

/// State numbers a drive line names: 0 to 1000.
constexpr int64_t kStates = 1001;

struct Run
{
    GameDriveScript script;
    std::FILE* trace = nullptr;
    /// The stage's frame lines, null without "frametrace"; the stage's entries so far and the
    /// frame of the last.
    std::FILE* frameTrace = nullptr;
    int32_t stageEntries = 0;
    int64_t stageEntryFrame = 0;
    int64_t frame = 0; ///< the frame about to run (BeforeFrame) or just run (AfterFrame)
    int32_t state = -1;
    int64_t stateEntry = 0; ///< the frame after which the current state became current
    bool started = false;
    /// Keys held down: the frame before which each goes up, 0 for a free slot.
    std::array<std::pair<int64_t, int32_t>, 32> holds{};
    /// The wall time of each frame of the current visit (kept from the start, never grown).
    std::vector<double> frameMicros;
    std::chrono::steady_clock::time_point frameStart;
    uint64_t allocationsTraced = 0; ///< the count the last memory line ended at
    uint64_t newsTraced = 0;        ///< the operator new count the last memory line ended at
    /// The states pushed over the current one, lowest first, as the last frame left them.
    std::array<int32_t, 8> overlays{};
    int32_t overlayCount = 0;
    /// The state whose yes/no question showed after the last frame, -1 for none.
    int32_t question = -1;
    /// The state lines of each state so far.
    std::array<int32_t, kStates> visits{};
    /// The events of the drive file, the first of script.events; GameDrivePlay's follow.
    size_t fileEvents = 0;
    /// The pad's axes as the stick lines left them: left x, y, right x, y (raw, 0 at the top).
    std::array<LONG, 4> padAxes{};
    /// What the sound layer played since the last hear line: the sums of each channel's
    /// squares, and the frames.
    double heard[2] = {};
    uint64_t heardFrames = 0;
    /// Per pitch of the sound line, per channel, the two last values of a Goertzel filter run
    /// over what was played since the last hear line; the filter's coefficient per pitch.
    std::vector<std::array<double, 4>> tones;
    std::vector<double> toneCoefficients;
};

Run* sRun = nullptr;
std::atomic<uint64_t> sAllocations{0};

void CountAllocation()
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
}

// Operator new on the main thread; the display and sound libraries' own threads are not the
// frame's work.
std::atomic<uint64_t> sNews{0};
std::atomic<bool> sCountNews{false};
thread_local bool tDriveThread = false;

// Frames a state's timing holds at most; later frames of a longer visit are not timed.
constexpr size_t kTimedFrames = 1 << 18;

// A whole number with nothing after it; false for anything else or out of range.
bool Number(const std::string& text, int64_t low, int64_t high, int64_t* out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// One command line into the script; an empty answer when it was used, else what was wrong.
std::string ParseLine(const std::vector<std::string>& words, HbKeyboardController& keys, HbPadController& pad,
                      GameDriveScript* script)
{
    const std::string& command = words[0];
    int64_t value = 0;
    if (command == "step" || command == "bound")
    {
        if (words.size() != 2 || !Number(words[1], 1, int64_t(1) << 40, &value))
            return command + " takes one whole number above 0";
        if (command == "step")
            script->step = value;
        else
            script->bound = long(value);
        return "";
    }
    if (command == "trace" || command == "frames" || command == "frametrace")
    {
        if (words.size() != 2)
            return command + " takes one path";
        (command == "trace" ? script->trace : command == "frames" ? script->frames : script->frameTrace) = words[1];
        return "";
    }
    if (command == "fault")
    {
        if (words.size() == 3 && words[1] == "kill")
        {
            if (words[2].find_first_of("/\\") != std::string::npos)
                return "fault kill takes a file name without a folder";
            script->killOnReplace = words[2];
            return "";
        }
        if (words.size() != 2 || words[1] != "adapter")
            return "the faults are \"adapter\" and \"kill <file name>\"";
        script->adapterFault = true;
        return "";
    }
    if (command == "pad" || command == "undrawn")
    {
        if (words.size() != 1)
            return command + " takes nothing";
        (command == "pad" ? script->pad : script->undrawn) = true;
        return "";
    }
    if (command == "sound")
    {
        if (words.size() > 25)
            return "sound takes up to 24 pitches";
        std::vector<double> pitches;
        for (size_t i = 1; i < words.size(); ++i)
        {
            char* end = nullptr;
            const double hz = std::strtod(words[i].c_str(), &end);
            if (end == words[i].c_str() || *end != '\0' || !(hz >= 20.0 && hz <= 20000.0))
                return "sound takes pitches from 20 to 20000 hertz";
            pitches.push_back(hz);
        }
        script->sound = true;
        script->pitches = std::move(pitches);
        return "";
    }
    if (command == "timing")
    {
        if (words.size() != 2 || !Number(words[1], 0, int64_t(1) << 40, &value))
            return "timing takes the frames to leave out, 0 or more";
        script->timingSkip = value;
        return "";
    }
    if (command != "at" && command != "on")
        return "unknown command \"" + command + "\"";

    GameDriveEvent event;
    size_t next = 2;
    if (words.size() < 2)
        return command + " needs a number";
    if (command == "at")
    {
        if (!Number(words[1], 1, int64_t(1) << 40, &event.frame))
            return "a frame number counts from 1";
    }
    else
    {
        const size_t slash = words[1].find('/');
        int64_t visit = 0;
        if (slash != std::string::npos && !Number(words[1].substr(slash + 1), 1, 1 << 30, &visit))
            return "a visit counts from 1";
        if (!Number(words[1].substr(0, slash), 0, kStates - 1, &value))
            return "a state is a number from 0 to 1000";
        event.state = int32_t(value);
        event.visit = int32_t(visit);
        event.frame = 1;
        if (words.size() > 2 && words[2][0] == '+')
        {
            if (!Number(words[2].substr(1), 1, int64_t(1) << 40, &event.frame))
                return "the frames after an entry are +1 or more";
            ++next;
        }
    }
    constexpr const char* kEvents =
        "an event is \"key <name>\", \"hold <name> <frames>\", \"mouse <dx> <dy>\", "
        "\"stick <left|right> <x> <y>\", \"save <name>\", \"memory\", \"hero\", \"actors\", \"scene\", "
        "\"counts\", \"sight\", \"aim\", \"world\", \"hear\", \"seed\", \"wait <path>\" or \"command <console line>\"";
    if (words.size() <= next)
        return kEvents;
    const std::string& kind = words[next];
    const size_t arguments = words.size() - next - 1;
    if (kind == "key" || kind == "hold")
    {
        if (arguments != (kind == "key" ? 1u : 2u))
            return kEvents;
        event.kind = kind == "key" ? GameDriveEvent::kKey : GameDriveEvent::kHold;
        event.name = words[next + 1];
        event.keyCode = MouseButtonCode(event.name);
        if (event.keyCode < 0)
            event.keyCode = keys.GetKeyCode(event.name.c_str());
        if (event.keyCode < 0)
        {
            const int32_t button = pad.GetKeyCode(event.name.c_str());
            event.keyCode = button < 0 ? -1 : GameDriveEvent::kPadButton + button;
        }
        if (event.keyCode < 0)
            return "unknown key \"" + event.name + "\"";
        if (kind == "hold" && !Number(words[next + 2], 1, int64_t(1) << 40, &event.frames))
            return "a key is held 1 frame or more";
    }
    else if (kind == "mouse")
    {
        int64_t dx = 0, dy = 0;
        if (arguments != 2 || !Number(words[next + 1], -100000, 100000, &dx) ||
            !Number(words[next + 2], -100000, 100000, &dy))
            return "a mouse move is two whole numbers from -100000 to 100000";
        event.kind = GameDriveEvent::kMouse;
        event.dx = int32_t(dx);
        event.dy = int32_t(dy);
    }
    else if (kind == "stick")
    {
        int64_t x = 0, y = 0;
        if (arguments != 3 || (words[next + 1] != "left" && words[next + 1] != "right") ||
            !Number(words[next + 2], -100, 100, &x) || !Number(words[next + 3], -100, 100, &y))
            return "a stick is \"left\" or \"right\" and two whole numbers from -100 to 100";
        event.kind = GameDriveEvent::kStick;
        event.name = words[next + 1];
        event.dx = int32_t(x);
        event.dy = int32_t(y);
    }
    else if (kind == "save")
    {
        if (arguments != 1)
            return kEvents;
        event.kind = GameDriveEvent::kSave;
        event.name = words[next + 1];
        if (event.name.find_first_of("/\\") != std::string::npos || event.name == "." || event.name == "..")
            return "a frame's name is a file name without a folder";
    }
    else if (kind == "memory" && arguments == 0)
        event.kind = GameDriveEvent::kMemory;
    else if (kind == "hero" && arguments == 0)
        event.kind = GameDriveEvent::kHero;
    else if (kind == "command" && arguments > 0)
    {
        event.kind = GameDriveEvent::kCommand;
        for (size_t i = next + 1; i < words.size(); ++i)
            event.name += (i > next + 1 ? " " : "") + words[i];
    }
    else if (kind == "scene" && arguments == 0)
        event.kind = GameDriveEvent::kScene;
    else if (kind == "actors" && arguments == 0)
        event.kind = GameDriveEvent::kActors;
    else if (kind == "counts" && arguments == 0)
        event.kind = GameDriveEvent::kCounts;
    else if (kind == "sight" && arguments == 0)
        event.kind = GameDriveEvent::kSight;
    else if (kind == "world" && arguments == 0)
        event.kind = GameDriveEvent::kWorld;
    else if (kind == "aim" && arguments == 0)
        event.kind = GameDriveEvent::kAim;
    else if (kind == "seed" && arguments == 0)
        event.kind = GameDriveEvent::kSeed;
    else if (kind == "hear" && arguments == 0)
        event.kind = GameDriveEvent::kHear;
    else if (kind == "wait" && arguments == 1)
    {
        event.kind = GameDriveEvent::kWait;
        event.name = words[next + 1];
    }
    else
        return kEvents;
    script->events.push_back(event);
    return "";
}

void Trace(const std::string& line)
{
    if (!sRun || !sRun->trace)
        return;
    std::fprintf(sRun->trace, "%s\n", line.c_str());
    std::fflush(sRun->trace);
}

void TraceGroup(const char* event, const char* name, int32_t layer)
{
    Trace(std::string(event) + " " + (name ? name : "") + " " + std::to_string(layer));
}

// "layers 0:PERMANENT,UK 1: 2:FRONTEND"
std::string LayersText()
{
    std::string text = "layers";
    for (int32_t layer = 0; layer < kResourceLayerCount; ++layer)
    {
        ((text += ' ') += std::to_string(layer)) += ':';
        const HbPtrList* groups = ResourceGroupLayer(layer);
        for (HbPtrListNode* node = groups ? groups->GetHead() : nullptr; node; node = node->next)
        {
            if (node != groups->GetHead())
                text += ",";
            text += static_cast<const ResourceGroup*>(node->value)->name;
        }
    }
    return text;
}

int32_t GroupsLeft()
{
    int32_t count = 0;
    for (int32_t layer = 0; layer < kResourceLayerCount; ++layer)
        if (const HbPtrList* groups = ResourceGroupLayer(layer))
            count += groups->GetCount();
    return count;
}

int32_t RecordsLeft()
{
    HbPerClassFreeList* pool = ResourceRecord::sClassPool.Get();
    return pool ? pool->GetUsedCount() : 0;
}

// A firearm's "<rounds> <magazines>" as the head-up display reads them; "-1 -1" for anything else.
std::string FirearmCounts(TsActor* weapon)
{
    WeaponDisplayData data;
    data.rounds = data.magazines = -1;
    if (weapon && !HeroHudAccess::Get()->GetWeaponDisplayData(weapon, &data))
        if (auto* shoot = HbCastTo<TsWeaponShoot>(weapon))
        {
            data.rounds = shoot->mMagazine;
            data.magazines = shoot->mStock;
        }
    return std::to_string(data.rounds) + " " + std::to_string(data.magazines);
}

// "hero frame <f> state <s> hit_points <h> of <max> item <name> rounds <r> magazines <m> weapons
// [<name> <rounds> <magazines>]... equipment [<name> <rounds> <magazines>]...", or "hero frame <f>
// none" without a hero.
void TraceHero()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    TsActor* hero = world ? world->GetHero() : nullptr;
    std::string line = "hero frame " + std::to_string(sRun->frame);
    if (!hero)
    {
        Trace(line + " none");
        return;
    }
    HeroHudAccess* access = HeroHudAccess::Get();
    auto* item = HbCastTo<TsInventoryItem>(access->GetItemInHand(hero));
    const std::string counts = FirearmCounts(item ? item->GetActor() : nullptr);
    line += " state " + std::to_string(access->GetHeroStateId(hero)) + " hit_points " +
            std::to_string(access->GetHitPoints(hero)) + " of " + std::to_string(access->GetMaxHitPoints(hero)) +
            " item " + (item ? item->mName : std::string("none")) + " rounds " + counts.substr(0, counts.find(' ')) +
            " magazines " + counts.substr(counts.find(' ') + 1) + " weapons";
    auto list = [&line](TsInventory* items)
    {
        for (int32_t i = 0; items && i < items->GetCount(); ++i)
            if (TsInventoryItem* entry = items->GetItem(i))
                line += " " + entry->mName + " " + FirearmCounts(entry->GetActor());
    };
    list(HbCastTo<TsInventory>(access->GetWeaponList(hero)));
    line += " equipment";
    auto* full = HbCastTo<Hero>(hero);
    list(full ? full->GetEquipment() : nullptr);
    Trace(line);
}

// The in-game display's cross-hair: whether its segments are drawn and the gap they were given.
void TraceSight()
{
    BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find();
    W2dGenericItem* segment = hud ? hud->GetSightSegment(BoardControlTheme_InGame::kUpperLeft) : nullptr;
    const bool shown = segment && !segment->IsHidden() && (hud->GetState() & BoardControlTheme::kShown);
    char gap[32];
    std::snprintf(gap, sizeof gap, "%.6f", hud ? hud->GetSightSpread() : 0.0f);
    char centre[48];
    std::snprintf(centre, sizeof centre, "%.6f %.6f", hud ? hud->GetSightCentreX() : 0.5f,
                  hud ? hud->GetSightCentreY() : 0.5f);
    Trace("sight frame " + std::to_string(sRun->frame) + " shown " + (shown ? "1" : "0") + " gap " + gap + " centre " +
          centre);
}

// The frame the main camera shows, opaque, as <folder>/<name>.png. Empty, or what failed.
std::string SaveFrame(const std::string& name)
{
    WRenderer* renderer = WRenderer::Existing();
    Camera* camera = renderer ? renderer->GetMainCamera() : nullptr;
    Raster* raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
        return "no frame to save";
    std::error_code error;
    std::filesystem::create_directories(sRun->script.frames, error);
    const std::string path = (std::filesystem::path(sRun->script.frames) / (name + ".png")).string();
    Image* image = Image::Create(raster->width, raster->height, 32);
    std::string failed;
    if (!image || !Image::AllocatePixels(image) || !Image::SetFromRaster(image, raster))
        failed = "cannot read the frame back";
    else
    {
        // The back buffer's alpha is whatever the last draw left; the picture is opaque.
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x)
                image->pixels[size_t(y) * size_t(image->stride) + size_t(x) * 4 + 3] = 255;
        if (!Image::Write(image, path.c_str()))
            failed = "cannot write " + path;
    }
    if (image)
        Image::Destroy(image);
    return failed;
}

// ---- Actors --------------------------------------------------------------------------------

Vector Transform(const Matrix& m, const Vector& p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

/// A hierarchy node's world matrix as the skin is drawn with it.
const Matrix* NodeWorld(Hierarchy* h, int32_t index)
{
    if (index < 0 || index >= h->nodeCount)
        return nullptr;
    if (h->matrices && !(h->flags & kHierarchyLocalSpace))
        return &h->matrices[index];
    Frame* frame = h->nodes[index].frame;
    return frame ? Frame::GetWorldMatrix(frame) : nullptr;
}

std::string Number1(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

/// Calls visit with each skinned vertex of the model as posed now (world space); false
/// without a skin.
bool ForEachSkinnedVertex(W3dAnimObject* model, void (*visit)(const Vector& p, void* data), void* data)
{
    RdModel* rd = model->GetMotor().GetModel();
    Clump* clump = rd ? rd->GetClump() : nullptr;
    Hierarchy* h = rd ? rd->GetHierarchy() : nullptr;
    if (!clump || !h)
        return false;
    struct Walk
    {
        Hierarchy* h;
        void (*visit)(const Vector&, void*);
        void* data;
        bool found;
    } walk = {h, visit, data, false};
    Clump::ForAllAtomics(
        clump,
        [](Atomic* atomic, void* data) -> Atomic*
        {
            auto* w = static_cast<Walk*>(data);
            Geometry* g = atomic->geometry;
            const Skin* skin = g ? SkinGeometry::GetSkin(g) : nullptr;
            if (!skin || g->numMorphTargets < 1 || !skin->vertexBoneIndices || !skin->vertexWeights)
                return atomic;
            const int32_t count = std::min(g->numVertices, skin->vertexCount);
            for (int32_t v = 0; v < count; ++v)
            {
                Vector sum = {0, 0, 0};
                for (int32_t k = 0; k < 4; ++k)
                {
                    const int32_t b = int32_t((skin->vertexBoneIndices[v] >> (8 * k)) & 0xFF);
                    const float weight = skin->vertexWeights[4 * v + k];
                    const Matrix* world = weight != 0.0f && b < skin->boneCount ? NodeWorld(w->h, b) : nullptr;
                    if (!world)
                        continue;
                    const Vector p =
                        Transform(*world, Transform(skin->inverseMatrices[b], g->morphTargets[0].positions[v]));
                    sum = {sum.x + weight * p.x, sum.y + weight * p.y, sum.z + weight * p.z};
                }
                w->visit(sum, w->data);
                w->found = true;
            }
            return atomic;
        },
        &walk);
    return walk.found;
}

/// The height of the model's lowest skinned vertex as posed now; false without a skin.
bool LowestVertex(W3dAnimObject* model, float* lowest)
{
    struct Low
    {
        float y;
        bool any;
    } low = {0.0f, false};
    const bool found = ForEachSkinnedVertex(
        model,
        [](const Vector& p, void* data)
        {
            auto* l = static_cast<Low*>(data);
            if (!l->any || p.y < l->y)
                l->y = p.y;
            l->any = true;
        },
        &low);
    *lowest = low.y;
    return found;
}

/// Where the model's skinned vertices fall in the frame: " box <left> <top> <right> <bottom>"
/// in pixels from the top left, or " box off" when one lies behind the near plane.
std::string ScreenBox(W3dAnimObject* model, Camera* camera)
{
    Raster* raster = camera ? camera->frameBuffer : nullptr;
    if (!raster)
        return " box off";
    struct Box
    {
        Camera* camera;
        float low[2], high[2];
        bool any, behind;
    } box = {camera, {0, 0}, {0, 0}, false, false};
    ForEachSkinnedVertex(
        model,
        [](const Vector& p, void* data)
        {
            auto* b = static_cast<Box*>(data);
            const Vector view = Transform(b->camera->viewMatrix, p);
            if (!(view.z > b->camera->nearPlane))
            {
                b->behind = true;
                return;
            }
            const float at[2] = {view.x / view.z, view.y / view.z};
            for (int i = 0; i < 2; ++i)
            {
                b->low[i] = b->any ? std::min(b->low[i], at[i]) : at[i];
                b->high[i] = b->any ? std::max(b->high[i], at[i]) : at[i];
            }
            b->any = true;
        },
        &box);
    if (!box.any || box.behind)
        return " box off";
    const float w = float(raster->width), h = float(raster->height);
    return " box " + Number1(box.low[0] * w) + " " + Number1(box.low[1] * h) + " " + Number1(box.high[0] * w) + " " +
           Number1(box.high[1] * h);
}

/// The turn of the node's x axis about the vertical, from +x towards +z, in whole degrees.
long TurnOf(W3dNode* node)
{
    Frame* frame = node ? node->GetEngineFrame() : nullptr;
    if (!frame)
        return 0;
    const Vector& right = Frame::GetWorldMatrix(frame)->right;
    return std::lround(std::atan2(right.z, right.x) * 180.0f / 3.14159265f);
}

/// Where the view matrix puts a world point in the frame, in pixels from the top left, or "off".
std::string ScreenOf(Camera* camera, const Vector& point)
{
    const Vector view = camera ? Transform(camera->viewMatrix, point) : Vector{0, 0, 0};
    Raster* raster = camera ? camera->frameBuffer : nullptr;
    if (raster && view.z > 0.0f)
        return Number1(view.x / view.z * float(raster->width)) + " " + Number1(view.y / view.z * float(raster->height));
    return "off";
}

/// A degree of freedom: how far it has turned and where the middle of the model it moves (its
/// node's first child, else the node) falls in the frame.
void TraceDof(TsDof* dof, Camera* camera)
{
    W3dNode* node = dof->GetNode();
    if (!node)
        return;
    HbPtrListNode* first = node->GetChildren().GetHead();
    W3dNode* part = first && first->value ? static_cast<W3dNode*>(first->value) : node;
    Frame* frame = part->GetEngineFrame();
    const Sphere* bounds = part->GetBoundingSphere();
    Vector centre = bounds ? bounds->centre : Vector{0, 0, 0};
    if (frame)
        centre = Transform(*Frame::GetWorldMatrix(frame), centre);
    std::string line = "dof " + (dof->GetName().empty() ? std::string("?") : dof->GetName()) + " frame " +
                       std::to_string(sRun->frame) + " turned " + std::to_string(TurnOf(node)) + " middle " +
                       Number1(centre.x) + " " + Number1(centre.y) + " " + Number1(centre.z) + " screen " +
                       ScreenOf(camera, centre);
    // The bounding sphere's radius as the frame shows it at that depth.
    const Vector view = camera ? Transform(camera->viewMatrix, centre) : Vector{0, 0, 0};
    if (Raster* raster = camera ? camera->frameBuffer : nullptr;
        raster && view.z > 0.0f && bounds && camera->viewWindow.x > 0.0f)
        line += " radius " + Number1(bounds->radius / (view.z * 2.0f * camera->viewWindow.x) * float(raster->width));
    Trace(line);
}

void TraceActor(TsActor* actor, Camera* camera, const Vector* eye)
{
    if (auto* dof = HbCastTo<TsDof>(actor))
        return TraceDof(dof, camera);
    auto* animated = HbCastTo<TsAnimActor>(actor);
    auto* model = animated ? HbCastTo<W3dAnimObject>(animated->GetNode()) : nullptr;
    if (!model)
        return;
    const Vector at = *model->GetWorldPosition();
    std::string line = "actor " + (actor->GetName().empty() ? std::string("?") : actor->GetName()) + " frame " +
                       std::to_string(sRun->frame) + " at " + Number1(at.x) + " " + Number1(at.y) + " " + Number1(at.z);
    float feet = at.y;
    const bool skinned = LowestVertex(model, &feet);
    line += " feet " + (skinned ? Number1(feet) : std::string("none"));
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    WScene* scene = world ? world->GetScene() : nullptr;
    W3dLevel* level = scene ? scene->GetLevel() : nullptr;
    const Vector above = {at.x, feet + 100.0f, at.z}, below = {at.x, feet - 200.0f, at.z};
    W3dCollisionResult hit{};
    if (level && CollisionTestLine(level, &above, &below, model, nullptr, &hit, nullptr))
        line += " ground " + Number1(above.y + (below.y - above.y) * hit.distance);
    else
        line += " ground none";
    line += " hp " + std::to_string(actor->mHitPoints);
    const auto* gun = HbCastTo<TsWeaponShoot>(animated->GetWeapon());
    line += " ammo " + (gun ? std::to_string(gun->mMagazine) : std::string("none"));
    // The chest as drawn (asking the motor for a bone frame would reset that frame); the view
    // matrix takes a point to (x z, y z, z) with x and y the frame's fractions.
    Vector centre = at;
    NameIdTable* bones = NameIdTable::Bones();
    const int32_t chestId = bones ? bones->FindIdByName("Upper_Torso") : 0;
    RdModel* rd = model->GetMotor().GetModel();
    if (Hierarchy* h = rd ? rd->GetHierarchy() : nullptr)
        for (int32_t i = 0; i < h->nodeCount; ++i)
            if (h->nodes[i].nodeId == chestId && chestId != 0)
                if (const Matrix* m = NodeWorld(h, i))
                    centre = m->pos;
    const Vector view = camera ? Transform(camera->viewMatrix, centre) : Vector{0, 0, 0};
    Raster* raster = camera ? camera->frameBuffer : nullptr;
    if (raster && view.z > 0.0f)
        line += " screen " + Number1(view.x / view.z * float(raster->width)) + " " +
                Number1(view.y / view.z * float(raster->height));
    else
        line += " screen off";
    // The spare magazines, the animation players' states and, for the hero, his state's code.
    line += " stock " + (gun ? std::to_string(gun->mStock) : std::string("none"));
    line +=
        " move " + std::to_string(animated->GetMovePlayer() ? animated->GetMovePlayer()->GetCurrentStateIndex() : -1);
    line += " static " +
            std::to_string(animated->GetStaticPlayer() ? animated->GetStaticPlayer()->GetCurrentStateIndex() : -1);
    auto* hero = HbCastTo<TsHeroActor>(actor);
    HeroStateMachine* machine = hero ? hero->GetStateMachine() : nullptr;
    if (machine)
        line += " state " + std::to_string(machine->GetCurrentCode());
    // The figure's extent in the frame, and whether the camera's line to the chest meets the
    // level (its world or another actor; the figure and the gun in its hand left out).
    line += ScreenBox(model, camera);
    if (level && eye)
    {
        W3dNode* gunNode = animated->GetWeapon() ? animated->GetWeapon()->GetNode() : nullptr;
        W3dCollisionResult sight{};
        line += CollisionTestLine(level, eye, &centre, model, gunNode, &sight, W3dCollisionStopsShots)
                    ? " sight blocked"
                    : " sight clear";
    }
    Trace(line);
}

// The gun in the hero's hand: its line, where the line meets the level and where that falls in
// the frame, where the cross-hair stands, and the way its last shot left.
void TraceAim()
{
    const std::string head = "aim frame " + std::to_string(sRun->frame);
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    auto* hero = HbCastTo<TsAnimActor>(world ? world->GetHero() : nullptr);
    auto* gun = HbCastTo<TsWeaponShoot>(hero ? hero->GetWeapon() : nullptr);
    auto* shooter = HbCastTo<WeaponShoot>(gun);
    Vector from = {0.0f, 0.0f, 0.0f};
    const Matrix* frame = shooter ? shooter->ShotFrame(&from) : nullptr;
    if (!frame)
    {
        Trace(head + " none");
        return;
    }
    Vector along = frame->at;
    const auto triple = [](const Vector& v) { return Number1(v.x) + " " + Number1(v.y) + " " + Number1(v.z); };
    const auto unit = [](const Vector& v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f %.4f %.4f", v.x, v.y, v.z);
        return std::string(text);
    };
    Vector::Normalize(&along, &along);
    std::string line = head + " muzzle " + triple(from) + " along " + unit(along);
    // Where a shot along the line would stop: what it strikes and passes, the actors it collects.
    const Ammunition::ShotEnd shot = Ammunition::TraceShot(&shooter->mHit, hero, from, along, 10000.0f);
    if (shot.kind != Ammunition::ShotEnd::kOut)
    {
        const Vector& meets = shot.point;
        WRenderer* renderer = WRenderer::Existing();
        W3dCamera* node = renderer ? renderer->GetValidCamera() : nullptr;
        Camera* camera = node ? node->GetCamera() : nullptr;
        line += " meets " + triple(meets) + " screen " + ScreenOf(camera, meets);
        // The cross-hair's centre as the display places it.
        BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find();
        Raster* raster = camera ? camera->frameBuffer : nullptr;
        if (hud && raster)
            line += hud->IsSightOffFrame() ? std::string(" cross none")
                                           : " cross " + Number1(hud->GetSightCentreX() * float(raster->width)) + " " +
                                                 Number1(hud->GetSightCentreY() * float(raster->height));
        if (node)
            line += GameDriveSightBlocked(*node->GetWorldPosition(), meets, gun->GetNode()) ? " sight blocked"
                                                                                            : " sight clear";
    }
    else
        line += " meets none";
    // The way the upper body bends, against the way the camera looks.
    Frame* look = TsCameraRegistry::GetCurrentCameraNode();
    char bend[64];
    std::snprintf(bend, sizeof bend, " bend %.4f look %.4f", AimBoneTargetForwardY(),
                  look ? Frame::GetWorldMatrix(look)->at.y : 0.0f);
    Trace(line + " shot " + unit(gun->mDirection) + bend);
}

void TraceActors()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    if (!world)
    {
        Trace("actors frame " + std::to_string(sRun->frame) + ": no script world");
        return;
    }
    WRenderer* renderer = WRenderer::Existing();
    W3dCamera* node = renderer ? renderer->GetValidCamera() : nullptr;
    Camera* camera = node ? node->GetCamera() : nullptr;
    const Vector* eye = node ? node->GetWorldPosition() : nullptr;
    TsActor* hero = world->GetHero();
    if (hero)
        TraceActor(hero, camera, eye);
    for (HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
        if (auto* actor = static_cast<TsActor*>(node->value); actor && actor != hero)
            TraceActor(actor, camera, eye);
}

// Run from the exit list: the manager's destroy callback, added after this one, has run.
void TraceExitList()
{
    Trace(std::string("exit list ran, manager ") + (GameStateManager::Existing() ? "kept" : "gone"));
    if (sRun && sRun->trace && sRun->trace != stdout)
        std::fclose(sRun->trace);
    if (sRun && sRun->frameTrace)
    {
        std::fclose(sRun->frameTrace);
        GameDriveRecordShots(false);
    }
    delete sRun;
    sRun = nullptr;
}

// Holds the run until a file exists at path (the frame and the performance counter stand still
// meanwhile), at most ten minutes.
void Wait(const std::string& path)
{
    const std::string line = "wait " + path + " frame " + std::to_string(sRun->frame);
    Trace(line);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code error;
    while (!std::filesystem::exists(path, error))
    {
        if (std::chrono::steady_clock::now() > until)
        {
            Trace(line + " timed out");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Due(const GameDriveEvent& event, GameDriveEvent::Kind kind)
{
    if (event.kind != kind)
        return false;
    if (event.state < 0)
        return event.frame == sRun->frame;
    return event.state == sRun->state && sRun->stateEntry + event.frame == sRun->frame &&
           (event.visit == 0 || (sRun->state >= 0 && sRun->state < kStates && sRun->visits[size_t(sRun->state)] == event.visit));
}

// The resident memory now and its peak, in KB, from one read of /proc/self/status without
// allocating: taken from one source at one moment, the peak is never below the resident memory
// (getrusage's peak and statm's pages are counted apart and lag each other). False when it cannot
// be read.
bool ResidentKb(long* resident, long* peak)
{
    *resident = *peak = 0;
    const int file = open("/proc/self/status", O_RDONLY);
    if (file < 0)
        return false;
    char text[4096];
    size_t length = 0;
    for (ssize_t got = 0; length < sizeof(text) - 1; length += size_t(got))
    {
        got = read(file, text + length, sizeof(text) - 1 - length);
        if (got <= 0)
            break;
    }
    close(file);
    text[length] = '\0';
    const char* rss = std::strstr(text, "\nVmRSS:");
    const char* hwm = std::strstr(text, "\nVmHWM:");
    if (!rss || !hwm || std::sscanf(rss + 7, "%ld", resident) != 1 || std::sscanf(hwm + 7, "%ld", peak) != 1)
        return false;
    return true;
}

void TraceMemory()
{
    // Read before the line is made: its own strings are not the frames' allocations.
    const uint64_t allocations = sAllocations.load(std::memory_order_relaxed) - sRun->allocationsTraced;
    const uint64_t news = sNews.load(std::memory_order_relaxed) - sRun->newsTraced;
    long resident = 0, peak = 0;
    ResidentKb(&resident, &peak);
    Trace("memory frame " + std::to_string(sRun->frame) + " rss_kb " + std::to_string(resident) + " peak_kb " +
          std::to_string(peak) + " allocations " + std::to_string(allocations) + " new " + std::to_string(news));
    sRun->allocationsTraced = sAllocations.load(std::memory_order_relaxed);
    sRun->newsTraced = sNews.load(std::memory_order_relaxed);
}

int32_t TraceSceneActor(TsActor* actor, void*, void*)
{
    // Built as a string: an actor's name comes from a script and may be of any length.
    std::string line = "actor " + actor->GetName() + " hp " + std::to_string(actor->mHitPoints);
    W3dNode* node = actor->GetNode();
    if (const Vector* at = node ? node->GetWorldPosition() : nullptr)
    {
        char place[96];
        std::snprintf(place, sizeof(place), " at %.0f %.0f %.0f", double(at->x), double(at->y), double(at->z));
        line += place;
    }
    else
        line += " at -";
    const TsMotorSkills* skills = actor->GetMotorSkills();
    if (const char* skill = skills ? skills->GetCurrentSkillName() : nullptr)
        line += std::string(" skill ") + skill;
    // A door or a hatch shows how far it has turned about the vertical: a hinge stays put.
    if (HbCastTo<TsDof>(actor) && node)
        line += " turned " + std::to_string(TurnOf(node));
    const auto* hero = HbCastTo<TsHeroActor>(actor);
    if (const HeroStateMachine* machine = hero ? hero->GetStateMachine() : nullptr)
        line += " state " + std::to_string(machine->GetCurrentCode());
    Trace(line);
    return 1;
}

// Every listed actor's hit points and place, then the profile's objective flags.
void TraceScene()
{
    Trace("scene frame " + std::to_string(sRun->frame));
    if (ScriptWorldManager* world = ScriptWorldManager::Instance())
        world->ForEachActor(TraceSceneActor, nullptr, nullptr);
    // The message the in-game display shows, or the one it will show once it is up.
    if (BoardControlTheme_InGame* hud = BoardControlTheme_InGame::Find())
    {
        W2dTimedListGraphicContainer* messages = hud->GetMessageList();
        const auto* text =
            messages && messages->GetChildCount() > 0 ? HbCastTo<W2dTextGraphicItem>(messages->GetChild(0)) : nullptr;
        if (text)
            Trace("hud " + text->GetText());
    }
    GameStateManager* manager = GameStateManager::Existing();
    GameProfile* profile = manager ? manager->GetProfile() : nullptr;
    if (!profile)
        return;
    MissionManager& missions = profile->GetMissions();
    for (int32_t index = 0; index < MissionManager::kMaxObjectives; ++index)
        if (const Objective* objective = missions.GetObjective(index))
            Trace("objective " + std::to_string(index) + " active " + std::to_string(objective->IsActive()) + " done " +
                  std::to_string(objective->IsDone()));
}

// The current visit's frame times past the skipped ones, as one line; the list is emptied.
void TraceTiming()
{
    if (sRun->script.timingSkip < 0)
        return;
    std::vector<double>& times = sRun->frameMicros;
    const size_t skip = std::min(times.size(), size_t(sRun->script.timingSkip));
    const size_t count = times.size() - skip;
    double mean = 0.0, p99 = 0.0;
    if (count > 0)
    {
        for (size_t i = skip; i < times.size(); ++i)
            mean += times[i];
        mean /= double(count);
        // The frame 99 in 100 frames stay at or under (nearest rank).
        const size_t rank = (count * 99 + 99) / 100 - 1;
        std::nth_element(times.begin() + long(skip), times.begin() + long(skip + rank), times.end());
        p99 = times[skip + rank];
    }
    char line[160];
    std::snprintf(line, sizeof(line), "timing state %d frames %zu mean_us %.1f p99_us %.1f", sRun->state, count, mean,
                  p99);
    times.clear();
    Trace(line);
}

// ---- Overlays and questions --------------------------------------------------------------------

// The states pushed over the state, lowest first (the chain of suspended states and their
// overlays); as many as fit.
int32_t OverlayChain(GameState* state, std::array<int32_t, 8>* ids)
{
    int32_t count = 0;
    for (GameState* under = state; under && under->IsSuspended() && count < int32_t(ids->size());)
    {
        GameState* over = under->GetOverlayState();
        if (!over)
            break;
        (*ids)[size_t(count++)] = over->GetId();
        under = over;
    }
    return count;
}

// The state whose yes/no question shows (the debriefing's save question, the save screen's
// questions), looked for in the state shown on top; -1 for none.
int32_t QuestionShown(GameState* top)
{
    const W2dMenu* menu = nullptr;
    if (auto* debriefing = HbCastTo<GameState_Debriefing>(top))
        menu = debriefing->GetSaveMenu();
    else if (top && top->GetId() == kGameStateSaveLoad) // the save screen has no class descriptor
        menu = static_cast<GameState_SaveLoad*>(top)->GetYesNoMenu();
    return menu && menu->IsShown() ? top->GetId() : -1;
}

// After a frame: "question <state> off frame <f>" when a yes/no question went, "overlay <id> off
// <under> frame <f>" for each overlay gone (the top first), the state line when the state
// switched or "reentered <id> frame <f>" when it switched to itself, "overlay <id> on <under>
// frame <f>" for each one pushed, then "question <state> on frame <f>" when a question showed.
void TraceSwitches(GameState* state)
{
    const int32_t id = state ? state->GetId() : -1;
    const bool switched = id != sRun->state;
    // A state that switched to itself during the frame stays its own pending state until the
    // next tick: it left and entered again (its overlays went with the leave).
    const bool reentered = !switched && state && state->GetPending() == state;
    std::array<int32_t, 8> ids{};
    const int32_t count = OverlayChain(state, &ids);
    int32_t kept = 0;
    while (!switched && !reentered && kept < count && kept < sRun->overlayCount &&
           ids[size_t(kept)] == sRun->overlays[size_t(kept)])
        ++kept;
    GameState* top = state;
    while (top && top->IsSuspended() && top->GetOverlayState())
        top = top->GetOverlayState();
    const int32_t question = QuestionShown(top);
    // Made only for a line: the frames of a soak allocate nothing.
    const auto frame = [] { return " frame " + std::to_string(sRun->frame); };
    if (question != sRun->question && sRun->question >= 0)
        Trace("question " + std::to_string(sRun->question) + " off" + frame());
    for (int32_t i = sRun->overlayCount; i-- > kept;)
        Trace("overlay " + std::to_string(sRun->overlays[size_t(i)]) + " off " +
              std::to_string(i > 0 ? sRun->overlays[size_t(i - 1)] : sRun->state) + frame());
    if (switched)
    {
        // The frame that switched belongs to the visit it ended.
        TraceTiming();
        sRun->state = id;
        sRun->stateEntry = sRun->frame;
        if (id >= 0 && id < kStates)
            ++sRun->visits[size_t(id)];
        Trace("state " + std::to_string(id) + frame());
        Trace(LayersText());
    }
    else if (reentered)
        Trace("reentered " + std::to_string(id) + frame());
    if ((switched || reentered) && id == kGameStateStage)
    {
        ++sRun->stageEntries;
        sRun->stageEntryFrame = sRun->frame;
    }
    for (int32_t i = kept; i < count; ++i)
        Trace("overlay " + std::to_string(ids[size_t(i)]) + " on " + std::to_string(i > 0 ? ids[size_t(i - 1)] : id) +
              frame());
    sRun->overlays = ids;
    sRun->overlayCount = count;
    if (question != sRun->question && question >= 0)
        Trace("question " + std::to_string(question) + " on" + frame());
    sRun->question = question;
}

// The replacement of the named file ends the process as a power cut or a kill would.
void KillOnReplace(const char* path)
{
    if (!sRun || std::filesystem::path(path).filename() != sRun->script.killOnReplace)
        return;
    Trace(std::string("killed replacing ") + path + " frame " + std::to_string(sRun->frame));
    std::raise(SIGKILL);
}

// What the sound layer played since the last hear line, per channel.
void TraceHeard()
{
    const std::string line = "hear frame " + std::to_string(sRun->frame);
    if (!sRun->script.sound)
    {
        Trace(line + " none");
        return;
    }
    const double frames = double(std::max<uint64_t>(sRun->heardFrames, 1));
    char text[96];
    std::snprintf(text, sizeof text, " left %.6f right %.6f", std::sqrt(sRun->heard[0] / frames),
                  std::sqrt(sRun->heard[1] / frames));
    std::string heard = line + text;
    for (size_t p = 0; p < sRun->tones.size(); ++p)
    {
        // A tone of amplitude a over n frames leaves a filter power of (a n / 2) squared.
        double amplitude[2] = {};
        for (int side = 0; side < 2; ++side)
        {
            const double s1 = sRun->tones[p][size_t(2 * side)], s2 = sRun->tones[p][size_t(2 * side + 1)];
            const double coefficient = p < sRun->toneCoefficients.size() ? sRun->toneCoefficients[p] : 0.0;
            const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
            amplitude[side] = 2.0 * std::sqrt(std::max(0.0, power)) / frames;
        }
        std::snprintf(text, sizeof text, " pitch %.1f left %.6f right %.6f", sRun->script.pitches[p], amplitude[0],
                      amplitude[1]);
        heard += text;
        sRun->tones[p] = {};
    }
    Trace(heard);
    sRun->heard[0] = sRun->heard[1] = 0.0;
    sRun->heardFrames = 0;
}
} // namespace

std::string GameDriveParse(const std::string& text, GameDriveScript* script)
{
    HbKeyboardController keys;
    HbPadController pad(kHbControllerPad1, "Paddle1");
    std::string errors;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream split(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(split), {}};
        if (words.empty())
            continue;
        const std::string failed = ParseLine(words, keys, pad, script);
        if (!failed.empty())
            errors += "line " + std::to_string(number) + ": " + failed + "\n";
    }
    return errors;
}

int32_t GameDriveStart()
{
    const char* file = std::getenv("VELMORAN_DRIVE");
    if (!file || !*file)
        return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "drive: cannot read %s; the run is not driven\n", file);
        return 0;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    sRun = new Run();
    const std::string errors = GameDriveParse(text, &sRun->script);
    if (!errors.empty())
    {
        std::istringstream lines(errors);
        for (std::string line; std::getline(lines, line);)
            std::fprintf(stderr, "drive: %s:%s (skipped)\n", file, line.substr(5).c_str());
    }
    if (sRun->script.trace.empty())
        sRun->trace = stdout;
    else if (!(sRun->trace = std::fopen(sRun->script.trace.c_str(), "w")))
        std::fprintf(stderr, "drive: cannot write the trace %s\n", sRun->script.trace.c_str());
    if (!sRun->script.frameTrace.empty() && !(sRun->frameTrace = std::fopen(sRun->script.frameTrace.c_str(), "w")))
        std::fprintf(stderr, "drive: cannot write the frame trace %s\n", sRun->script.frameTrace.c_str());
    // A sound ends in the frame its length of frame steps ends, not when the wall clock says, as
    // the game's own time moves: a run meets the same sounds on a slow machine as on a fast one
    // (the frames a memory line counts, the live sounds a trace line reads, the frame lines).
    fmod3test::SetUpdateStep(double(sRun->script.step) / 1e7);
    const bool countsMemory =
        std::any_of(sRun->script.events.begin(), sRun->script.events.end(),
                    [](const GameDriveEvent& event) { return event.kind == GameDriveEvent::kMemory; });
    if (sRun->frameTrace)
        GameDriveRecordShots(true);
    if (sRun->script.sound)
        fmod3test::UseLoopback(true);
    sRun->tones.assign(sRun->script.pitches.size(), {});
    if (sRun->script.pad)
    {
        // The drive's pad alone, before the input manager looks for one at the start.
        dinput8test::UseSource(dinput8test::Source::Injected);
        sPad = dinput8test::AttachPad();
        sRun->padAxes.fill(kPadCentre);
    }
    Win32TestSetPerformanceCounter(kCounterStart);
    if (sRun->script.adapterFault)
        d3d9test::SetAdapters({});
    ResourceGroupSetObserver(TraceGroup);
    if (!sRun->script.killOnReplace.empty())
        HbSetFileReplaceHook(KillOnReplace);
    if (sRun->script.timingSkip >= 0)
        sRun->frameMicros.reserve(kTimedFrames);
    if (countsMemory)
    {
        HbSetAllocationHook(CountAllocation);
        tDriveThread = true;
        sCountNews.store(true, std::memory_order_relaxed);
    }
    sRun->fileEvents = sRun->script.events.size();
    HbExitList::Add(TraceExitList);
    return 1;
}

bool GameDrivePlay(const GameDriveScript& script)
{
    if (!sRun)
        return false;
    for (auto& [release, key] : sRun->holds)
        if (release != 0)
        {
            Press(key, false);
            release = 0;
        }
    std::vector<GameDriveEvent>& events = sRun->script.events;
    events.resize(sRun->fileEvents);
    for (GameDriveEvent event : script.events)
    {
        if (event.state < 0)
            event.frame += sRun->frame;
        events.push_back(event);
    }
    return true;
}

long GameDriveFrameBound()
{
    return sRun ? sRun->script.bound : 0;
}

void GameDriveBeforeFrame()
{
    if (!sRun)
        return;
    if (!sRun->started)
    {
        // The first state was entered by the start-up, before any frame.
        sRun->started = true;
        GameStateManager* manager = GameStateManager::Existing();
        GameState* state = manager ? manager->GetCurrentState() : nullptr;
        sRun->state = state ? state->GetId() : -1;
        if (sRun->state >= 0 && sRun->state < kStates)
            ++sRun->visits[size_t(sRun->state)];
        Trace("state " + std::to_string(sRun->state) + " frame 0");
        Trace(LayersText());
    }
    ++sRun->frame;
    Win32TestAdvancePerformanceCounter(sRun->script.step);
    if (sRun->script.undrawn)
    {
        // Only a frame the drive saves is drawn. Its saves are due by the state and frame known
        // now, which nothing changes before the frame ends.
        bool saved = false;
        for (const GameDriveEvent& event : sRun->script.events)
            saved = saved || Due(event, GameDriveEvent::kSave);
        d3d9test::SetUndrawn(!saved);
    }
    for (auto& [release, key] : sRun->holds)
        if (release == sRun->frame)
        {
            Press(key, false);
            release = 0;
        }
    for (const GameDriveEvent& event : sRun->script.events)
        if (Due(event, GameDriveEvent::kKey) && event.keyCode < GameDriveEvent::kPadButton)
        {
            // Down and up before the frame reads the keys: it sees one press.
            Press(event.keyCode, true);
            Press(event.keyCode, false);
            Trace("key " + event.name + " frame " + std::to_string(sRun->frame));
        }
        else if (Due(event, GameDriveEvent::kHold) || Due(event, GameDriveEvent::kKey))
        {
            // A pad is read as it stands when it is polled: its button stays down for the frame.
            const bool key = event.kind == GameDriveEvent::kKey;
            const std::string line = (key ? "key " : "hold ") + event.name + " frame " + std::to_string(sRun->frame);
            auto free =
                std::find_if(sRun->holds.begin(), sRun->holds.end(), [](const auto& h) { return h.first == 0; });
            if (free == sRun->holds.end())
            {
                Trace(line + " refused: too many keys held");
                continue;
            }
            *free = {sRun->frame + (key ? 1 : event.frames), event.keyCode};
            Press(event.keyCode, true);
            Trace(key ? line : line + " to " + std::to_string(free->first));
        }
        else if (Due(event, GameDriveEvent::kCommand))
        {
            HbCommandManager* commands = HbCommandManager::Instance();
            const int answer = commands ? commands->ExecuteLine(event.name.c_str()) : -1;
            Trace("command " + event.name + " frame " + std::to_string(sRun->frame) + " answer " +
                  std::to_string(answer));
        }
        else if (Due(event, GameDriveEvent::kWait))
            Wait(event.name);
        else if (Due(event, GameDriveEvent::kSeed))
        {
            GameDriveSeedRandom();
            Trace("seed frame " + std::to_string(sRun->frame));
        }
        else if (Due(event, GameDriveEvent::kMouse))
        {
            dinput8test::MouseMotion(event.dx, event.dy);
            Trace("mouse " + std::to_string(event.dx) + " " + std::to_string(event.dy) + " frame " +
                  std::to_string(sRun->frame));
        }
        else if (Due(event, GameDriveEvent::kStick))
        {
            const std::string line = "stick " + event.name + " " + std::to_string(event.dx) + " " +
                                     std::to_string(event.dy) + " frame " + std::to_string(sRun->frame);
            if (!sPad)
            {
                Trace(line + " refused: no pad");
                continue;
            }
            // The device's axes run from 0 at the left and at the top.
            const size_t first = event.name == "left" ? 0 : 2;
            sRun->padAxes[first] = StickAxis(event.dx);
            sRun->padAxes[first + 1] = StickAxis(-event.dy);
            dinput8test::SetPadAxes(sPad, sRun->padAxes[0], sRun->padAxes[1], sRun->padAxes[2], sRun->padAxes[3]);
            Trace(line);
        }
    if (sRun->script.timingSkip >= 0)
        sRun->frameStart = std::chrono::steady_clock::now();
}

void GameDriveAfterFrame()
{
    if (!sRun)
        return;
    GameStateManager* manager = GameStateManager::Existing();
    GameState* state = manager ? manager->GetCurrentState() : nullptr;
    if (sRun->script.timingSkip >= 0 && sRun->frameMicros.size() < kTimedFrames)
        sRun->frameMicros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sRun->frameStart).count());
    for (const GameDriveEvent& event : sRun->script.events)
        if (Due(event, GameDriveEvent::kMemory))
            TraceMemory();
        else if (Due(event, GameDriveEvent::kHero))
            TraceHero();
        else if (Due(event, GameDriveEvent::kSight))
            TraceSight();
        else if (Due(event, GameDriveEvent::kAim))
            TraceAim();
    // What the sound layer played this frame goes into the sums and no further: a long run
    // keeps no sound.
    if (sRun->script.sound)
    {
        const std::vector<float> played = fmod3test::TakeRendered();
        // The filters are tuned once the layer is open at its rate, before the first frames.
        if (sRun->toneCoefficients.empty() && fmod3test::MixRate() > 0)
            for (double hz : sRun->script.pitches)
                sRun->toneCoefficients.push_back(2.0 * std::cos(2.0 * 3.14159265358979 * hz /
                                                                double(fmod3test::MixRate())));
        const size_t tuned = sRun->toneCoefficients.size() == sRun->tones.size() ? sRun->tones.size() : 0;
        for (size_t i = 0; i + 1 < played.size(); i += 2)
        {
            sRun->heard[0] += double(played[i]) * double(played[i]);
            sRun->heard[1] += double(played[i + 1]) * double(played[i + 1]);
            for (size_t p = 0; p < tuned; ++p)
                for (size_t side = 0; side < 2; ++side)
                {
                    double* filter = &sRun->tones[p][2 * side];
                    const double next = double(played[i + side]) + sRun->toneCoefficients[p] * filter[0] - filter[1];
                    filter[1] = filter[0];
                    filter[0] = next;
                }
        }
        sRun->heardFrames += played.size() / 2;
    }
    for (const GameDriveEvent& event : sRun->script.events)
        if (Due(event, GameDriveEvent::kHear))
            TraceHeard();
    for (const GameDriveEvent& event : sRun->script.events)
        if (Due(event, GameDriveEvent::kActors))
            TraceActors();
        else if (Due(event, GameDriveEvent::kScene))
            TraceScene();
        else if (Due(event, GameDriveEvent::kCounts))
            Trace("counts frame " + std::to_string(sRun->frame) + " " + GameDriveCounts());
        else if (Due(event, GameDriveEvent::kWorld))
        {
            Trace("world frame " + std::to_string(sRun->frame));
            for (const std::string& line : GameDriveWorld())
                Trace("world " + line);
            // A degree of freedom's model may be the level's shared object: its turn is what an
            // entry meets again.
            if (ScriptWorldManager* world = ScriptWorldManager::Instance())
                for (HbPtrListNode* node = world->GetActors().GetHead(); node; node = node->next)
                    if (auto* dof = HbCastTo<TsDof>(static_cast<TsActor*>(node->value)); dof && dof->GetNode())
                        Trace("world dof " + dof->GetName() + " turned " + std::to_string(TurnOf(dof->GetNode())));
            long resident = 0, peak = 0;
            ResidentKb(&resident, &peak);
            Trace("world memory rss_kb " + std::to_string(resident));
        }
    for (const GameDriveEvent& event : sRun->script.events)
        if (Due(event, GameDriveEvent::kSave))
        {
            const std::string failed = SaveFrame(event.name);
            Trace((failed.empty() ? "saved " + event.name : "save " + event.name + " failed: " + failed) + " frame " +
                  std::to_string(sRun->frame));
        }
    TraceSwitches(state);
    if (sRun->frameTrace && sRun->state == kGameStateStage && sRun->stageEntries > 0)
    {
        std::array<int32_t, 8> over{};
        const int32_t overlays = OverlayChain(state, &over);
        std::fprintf(sRun->frameTrace, "frame %lld entry %d +%lld over %s | %s\n", static_cast<long long>(sRun->frame),
                     sRun->stageEntries, static_cast<long long>(sRun->frame - sRun->stageEntryFrame),
                     overlays > 0 ? std::to_string(over[size_t(overlays - 1)]).c_str() : "-",
                     GameDriveFrameLine(sRun->frame - sRun->stageEntryFrame).c_str());
        std::fflush(sRun->frameTrace);
    }
}

void GameDriveNoteNew()
{
    if (sCountNews.load(std::memory_order_relaxed) && tDriveThread)
        sNews.fetch_add(1, std::memory_order_relaxed);
}

void GameDriveEnd(int exitCode)
{
    if (!sRun)
        return;
    TraceTiming();
    HbSetAllocationHook(nullptr);
    sCountNews.store(false, std::memory_order_relaxed);
    HbSetFileReplaceHook(nullptr);
    Trace("end " + std::to_string(exitCode) + " frames " + std::to_string(sRun->frame) + " groups " +
          std::to_string(GroupsLeft()) + " records " + std::to_string(RecordsLeft()));
    Trace("counts end " + GameDriveCounts());
    ResourceGroupSetObserver(nullptr);
}
