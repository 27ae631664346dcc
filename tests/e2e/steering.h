// Steering the hero through the game's own input, judged by where he goes in the frame. Eight
// soldiers stand still on a ring round his start (added to the level script), so whichever way
// the camera looks two of them stand before it; a push is read from the drive's "actors" lines as
// the hero's place across the frame against the still figure nearest the frame's centre (to the
// screen's right is positive) and as that figure's growth (the camera follows him: he went away
// from it when it came nearer). The camera turns by the player's own mouse or right stick.
#pragma once

#include "e2e_fixture.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace e2etest::steering
{

/// One figure of the drive's "actors" lines: where it stands, where its chest and its skinned
/// vertices fall in the 640 x 480 frame.
struct Figure
{
    std::string name;
    long frame = 0;
    float at[3] = {};
    bool inView = false;  ///< its chest in front of the camera
    float screen[2] = {}; ///< the chest's pixel from the top left (it may lie outside the frame)
    bool boxed = false;   ///< every vertex in front of the camera
    float box[4] = {};    ///< their extent: left, top, right, bottom
    int state = -1;       ///< the hero's state code
    float Height() const { return box[3] - box[1]; }
};

inline std::vector<Figure> Figures(const std::string& trace)
{
    std::vector<Figure> figures;
    for (const std::string& line : Lines(trace, "actor "))
    {
        Figure f;
        char name[64] = {}, screen[16] = {};
        float y = 0.0f;
        const int read =
            std::sscanf(line.c_str(), "actor %63s frame %ld at %f %f %f %*s %*s %*s %*s %*s %*s %*s %*s screen %15s %f",
                        name, &f.frame, &f.at[0], &f.at[1], &f.at[2], screen, &y);
        if (read < 6)
            continue;
        f.name = name;
        f.inView = std::string(screen) != "off" && read == 7;
        if (f.inView)
            f.screen[0] = std::stof(screen), f.screen[1] = y;
        if (const size_t box = line.find(" box "); box != std::string::npos)
            f.boxed =
                std::sscanf(line.c_str() + box, " box %f %f %f %f", &f.box[0], &f.box[1], &f.box[2], &f.box[3]) == 4;
        if (const size_t state = line.find(" state "); state != std::string::npos)
            std::sscanf(line.c_str() + state, " state %d", &f.state);
        figures.push_back(f);
    }
    return figures;
}

inline const Figure* FigureAt(const std::vector<Figure>& figures, const std::string& name, long frame)
{
    for (const Figure& f : figures)
        if (f.name == name && f.frame == frame)
            return &f;
    return nullptr;
}

/// The frame of the trace's first entry into the stage (state 6); -1 without one.
inline long StageEntry(const std::string& trace)
{
    const std::vector<std::string> lines = Lines(trace, "state 6 frame ");
    return lines.empty() ? -1 : std::stol(lines[0].substr(14));
}

// ---- The still figures -----------------------------------------------------------------------

constexpr int kPosts = 8;
constexpr float kRing = 450.0f;

/// Post k's place on the ground: 22.5 + 45 k degrees from +z round the hero's start (toward +x).
inline void PostPlace(int k, float* x, float* z)
{
    const double a = (22.5 + 45.0 * k) * 3.14159265358979 / 180.0;
    *x = float(kRing * std::sin(a));
    *z = float(-600.0 + kRing * std::cos(a));
}

/// For the level script (AddToLevelScript): the eight posts (POST0 to POST7), soldiers standing
/// still with a rifle in hand, and guards that never see the hero, so nothing fires at him.
inline std::string StillPostsScript()
{
    std::string places = "STEER_POSTS = (";
    for (int k = 0; k < kPosts; ++k)
    {
        float x = 0.0f, z = 0.0f;
        PostPlace(k, &x, &z);
        char place[64];
        std::snprintf(place, sizeof place, "(%.1f, %.1f), ", x, z);
        places += place;
    }
    return "\n" + places + ")\n" +
           "_steer_begin = begin\n"
           "def begin(*args):\n"
           "    _steer_begin(*args)\n"
           "    for guard in guards:\n"
           "        scenaric.RemoveEventActor(guard, event.see)\n"
           "    for i in range(len(STEER_POSTS)):\n"
           "        post = Actor('POST%d' % i)\n"
           "        scenaric.CreateActor(post, actors_type.TsAnimActor)\n"
           "        scenaric.SetModel(post, 'EN_SOLDIER_MODEL')\n"
           "        scenaric.SetPosition(post, vertex(STEER_POSTS[i][0], 0.0, STEER_POSTS[i][1]))\n"
           "        scenaric.SetMaxHitPoints(post, 60, 0)\n"
           "        scenaric.SetHitPoints(post, 60)\n"
           "        scenaric.SetActorFrames(post, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
           "        post.gun = Actor('POST%d_RIFLE' % i)\n"
           "        scenaric.CreateActor(post.gun, actors_type.WeaponShoot)\n"
           "        scenaric.SetModel(post.gun, 'W1L1_RIFLE_WO')\n"
           "        scenaric.SetActorCollideable(post.gun, 0)\n"
           "        weapon_rifle.Setup(post.gun, 40, 7, None)\n"
           "        scenaric.SetObjectInHand(post, post.gun)\n"
           "        skills.NewAddSkill(post, skills.MS_PNJMOVE, None)\n"
           "        skills.LoopSkill(post, skills.MS_PNJMOVE)\n"
           "        skills.PnjMAPSetState(post, map_states.Stand)\n";
}

/// The post whose chest falls nearest the frame's centre across, within 40 pixels of either
/// edge and with the whole figure before the camera; null when none.
inline const Figure* StillNearestTheMiddle(const std::vector<Figure>& figures, long frame)
{
    const Figure* best = nullptr;
    for (const Figure& f : figures)
        if (f.frame == frame && f.name.rfind("POST", 0) == 0 && f.name.find('_') == std::string::npos && f.inView &&
            f.boxed && f.screen[0] >= 40.0f && f.screen[0] <= 600.0f &&
            (!best || std::fabs(f.screen[0] - 320.0f) < std::fabs(best->screen[0] - 320.0f)))
            best = &f;
    return best;
}

// ---- Pushes ----------------------------------------------------------------------------------

enum Push : int
{
    kRight,
    kLeft,
    kAway,
    kToward,
};
inline const char* const kPushNames[] = {"right", "left", "away from the camera", "toward the camera"};

/// How the player steers: the keys (W A S D) with the mouse turning the camera; the pad's left
/// stick with its right stick turning it; the keys while the right button aims (held by the
/// drive from before the first push), the zoomed camera turned by the mouse.
enum class Steer
{
    kKeys,
    kPad,
    kAim,
};

/// The set's keys to the stage (state 6) as the pad's buttons, for a drive with "pad": with a
/// pad the game plays from it, the menus and the intro's title too.
inline constexpr const char* kPadKeysToTheStage = "at 2 key SCE_PADRdown\n"
                                                  "on 7 +100 key SCE_PADstart\n"
                                                  "on 1 +20 key SCE_PADRdown\n"
                                                  "on 1 +30 key SCE_PADRdown\n"
                                                  "on 12 +25 key SCE_PADRdown\n"
                                                  "on 12 +29 key SCE_PADRdown\n"
                                                  "on 18 +6 key SCE_PADRdown\n"
                                                  "on 18 +12 key SCE_PADRdown\n"
                                                  "on 18 +18 key SCE_PADRdown\n";

/// Frames a push is held, and the actors' frames read at its end.
constexpr int kPushFrames = 12;
constexpr int kEndFrames = 3;

/// The drive's lines of one push from the stage's frame +at: the actors traced there (before it)
/// and on the push's last kEndFrames frames, the push held kPushFrames frames from +at+1.
inline std::string PushLines(Steer steer, Push push, int at)
{
    const auto on = [](int frame, const std::string& what)
    { return "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
    std::string lines = on(at, "actors");
    if (steer == Steer::kPad)
    {
        const char* const sticks[] = {"100 0", "-100 0", "0 100", "0 -100"};
        lines += on(at + 1, std::string("stick left ") + sticks[push]) + on(at + 1 + kPushFrames, "stick left 0 0");
    }
    else
    {
        const char* const keys[] = {"VK_D", "VK_A", "VK_W", "VK_S"};
        lines += on(at + 1, std::string("hold ") + keys[push] + " " + std::to_string(kPushFrames));
    }
    for (int i = 0; i < kEndFrames; ++i)
        lines += on(at + kPushFrames - i, "actors");
    return lines;
}

/// The lines that turn the camera an eighth of a turn to the right from the stage's frame +at, as
/// the player does: 76 counts of the mouse (its turn eases out over the next frames; zoomed,
/// 924 counts are spent in the frame), or the right stick pushed right for five frames.
inline std::string TurnLines(Steer steer, int at)
{
    const auto on = [](int frame, const std::string& what)
    { return "on 6 +" + std::to_string(frame) + " " + what + "\n"; };
    if (steer == Steer::kPad)
        return on(at, "stick right 100 0") + on(at + 5, "stick right 0 0");
    return on(at, steer == Steer::kAim ? "mouse 924 0" : "mouse 76 0");
}

/// What the frame showed of a push: the still figure it is read against, the hero's move across
/// the frame against it (pixels, the screen's right positive), and how much the figure grew.
struct Seen
{
    std::string still;
    float across = 0.0f;
    float nearer = 1.0f;
};

/// The push traced before it at frame `before` and ending at `last` (its kEndFrames last frames
/// averaged); an empty still name when no figure could be read.
inline Seen SeenOf(const std::vector<Figure>& figures, long before, long last)
{
    Seen seen;
    const Figure* still = StillNearestTheMiddle(figures, before);
    const Figure* hero = FigureAt(figures, "Hero", before);
    if (!still || !hero || !hero->inView)
        return seen;
    float across = 0.0f, height = 0.0f;
    for (int i = 0; i < kEndFrames; ++i)
    {
        const Figure* s = FigureAt(figures, still->name, last - i);
        const Figure* h = FigureAt(figures, "Hero", last - i);
        if (!s || !h || !s->inView || !s->boxed || !h->inView)
            return seen;
        across += h->screen[0] - s->screen[0];
        height += s->Height();
    }
    seen.still = still->name;
    seen.across = across / kEndFrames - (hero->screen[0] - still->screen[0]);
    seen.nearer = height / kEndFrames / still->Height();
    return seen;
}

/// Why the push is not what the frame showed, or "": to the right or the left, the hero moved
/// 30 pixels or more that way across the frame against the still figure while the figure kept
/// its size within 4 %; away from the camera, the figure grew by 4 % or more (the camera came
/// nearer to it after him); toward it, the figure shrank by 4 % or more.
inline std::string PushFault(Push push, const Seen& seen)
{
    if (seen.still.empty())
        return "no still figure before the camera";
    char values[96];
    std::snprintf(values, sizeof values, " (across %.1f pixels, %s grew %.3f times)", seen.across, seen.still.c_str(),
                  seen.nearer);
    const bool sideways = std::fabs(seen.nearer - 1.0f) < 0.04f;
    switch (push)
    {
    case kRight:
        return seen.across > 30.0f && sideways ? "" : std::string("he did not go to the screen's right") + values;
    case kLeft:
        return seen.across < -30.0f && sideways ? "" : std::string("he did not go to the screen's left") + values;
    case kAway:
        return seen.nearer > 1.04f ? "" : std::string("he did not go away from the camera") + values;
    case kToward:
        return seen.nearer < 0.96f ? "" : std::string("he did not come toward the camera") + values;
    }
    return "no such push";
}

/// The camera's heading (degrees from +z toward +x, as the frame trace's "looking" says) after
/// each stage frame of a frame trace.
inline std::map<long, float> CameraHeadings(const std::string& frameTrace)
{
    std::map<long, float> headings;
    for (const std::string& line : Lines(frameTrace, "frame "))
    {
        const size_t looking = line.find(" looking ");
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (looking != std::string::npos && std::sscanf(line.c_str() + looking, " looking %f %f %f", &x, &y, &z) == 3)
            headings[std::stol(line.substr(6))] = float(std::atan2(x, z) * 180.0 / 3.14159265358979);
    }
    return headings;
}

} // namespace e2etest::steering
