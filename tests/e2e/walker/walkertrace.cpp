// The frame trace as the walker reads it (walkertrace.h).
#include "walkertrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace e2etest::walker
{

// Turns the trace's text into one Seen per frame line of entry 1, in the text's order. Each line
// is cut at " | " into parts, and a part's first word picks its reader: hero or actor, shots,
// camera; other parts are dropped. Fields are found by their labels within a part, so an absent
// one leaves the struct's default. A frame without a placed hero is still returned, so callers
// test hero before using his place.
std::vector<Seen> ReadFrames(const std::string& text)
{
    std::vector<Seen> frames;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        long frame = 0, entry = 0, since = 0;
        if (std::sscanf(line.c_str(), "frame %ld entry %ld +%ld", &frame, &entry, &since) != 3 || entry != 1)
            continue;
        Seen s;
        s.since = since;
        for (size_t at = line.find(" | "); at != std::string::npos;)
        {
            // at sits on a separator three characters long: in " | a | b" the next is at 4, so the
            // part is 4 - 0 - 3 = 1 character, "a". The last part runs to the line's end.
            const size_t next = line.find(" | ", at + 3);
            const std::string part = line.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
            at = next;
            char name[64] = {};
            Other o;
            if (part.rfind("hero ", 0) == 0 || part.rfind("actor ", 0) == 0)
            {
                // The label with its space is 5 characters for the hero, 6 for an actor.
                const bool hero = part[0] == 'h';
                // The name is stored even when the match stops there: "actor pistol hp 0" converts
                // one field of six, so it stays named but unplaced.
                if (std::sscanf(part.c_str() + (hero ? 5 : 6), "%63s at %f %f %f facing %f %f", name, &o.at[0],
                                &o.at[1], &o.at[2], &o.right.x, &o.right.z) == 6)
                    o.placed = true;
                o.name = name;
                if (const size_t hp = part.find(" hp "); hp != std::string::npos)
                    o.hp = std::atoi(part.c_str() + hp + 4);
                // When the skill is the part's last word the find gives npos, and substr cuts the
                // huge count to what is left.
                if (const size_t skill = part.find(" skill "); skill != std::string::npos)
                    o.skill = part.substr(skill + 7, part.find(' ', skill + 7) - skill - 7);
                if (const size_t move = part.find(" move "); move != std::string::npos)
                    o.move = std::atoi(part.c_str() + move + 6);
                if (const size_t head = part.find(" head "); head != std::string::npos)
                    o.head = std::sscanf(part.c_str() + head, " head %f %f %f", &o.headAt[0], &o.headAt[1],
                                         &o.headAt[2]) == 3;
                if (const size_t limbs = part.find(" limbs "); limbs != std::string::npos)
                {
                    // Takes whole triples until a word or the end stops the stream; an incomplete
                    // triple is dropped.
                    std::istringstream read(part.substr(limbs + 7));
                    std::array<float, 3> bone;
                    while (read >> bone[0] >> bone[1] >> bone[2])
                        o.limbs.push_back(bone);
                }
                // A hero without a place is dropped, and does not land among the others either.
                if (hero && o.placed)
                {
                    s.hero = true;
                    std::copy(o.at, o.at + 3, s.at);
                    s.right = o.right;
                    s.hp = o.hp;
                    s.limbs = o.limbs;
                    if (const size_t state = part.find(" state "); state != std::string::npos)
                        s.state = std::atoi(part.c_str() + state + 7);
                    if (const size_t move = part.find(" move "); move != std::string::npos)
                        s.move = std::atoi(part.c_str() + move + 6);
                    if (const size_t head = part.find(" head "); head != std::string::npos)
                        s.head = std::sscanf(part.c_str() + head, " head %f %f %f", &s.headAt[0], &s.headAt[1],
                                             &s.headAt[2]) == 3;
                }
                else if (!hero)
                    s.others.push_back(o);
            }
            else if (part.rfind("shots", 0) == 0)
            {
                // "shot <shooter> fired +<frame> from x y z ends x y z <world|actor <name>|out> ..."
                for (size_t at = part.find(" shot "); at != std::string::npos; at = part.find(" shot ", at + 6))
                {
                    Shot shot;
                    char shooter[64] = {}, fired[32] = {}, kind[16] = {}, hit[64] = {};
                    // fired is read as text, since it may be "?" instead of "+2".
                    const int read = std::sscanf(part.c_str() + at, " shot %63s fired %31s from %f %f %f ends %f %f %f %15s %63s",
                                                 shooter, fired, &shot.from[0], &shot.from[1], &shot.from[2],
                                                 &shot.end[0], &shot.end[1], &shot.end[2], kind, hit);
                    // Shooter, fired, six coordinates and kind make nine; the tenth, a name, may
                    // be absent, as after a closing "out".
                    if (read < 9)
                        continue;
                    shot.shooter = shooter;
                    if (fired[0] == '+')
                        shot.fired = std::atol(fired + 1);
                    shot.kind = kind[0] == 'a' ? 'a' : kind[0] == 'w' ? 'w' : 'o';
                    // After "world" or "out" the tenth word is some other field, such as "screen",
                    // so it is no name.
                    if (shot.kind == 'a' && read == 10)
                        shot.hit = hit;
                    s.shots.push_back(shot);
                }
            }
            else if (part.rfind("camera ", 0) == 0)
            {
                float x = 0, y = 0, z = 0;
                const size_t looking = part.find(" looking ");
                if (looking != std::string::npos &&
                    std::sscanf(part.c_str() + looking, " looking %f %f %f", &x, &y, &z) == 3)
                {
                    // The heading comes from the ground part of the look; its height is left out.
                    s.camera = HeadingOf({x, z});
                    s.look[0] = x, s.look[1] = y, s.look[2] = z;
                    // Set once the look has been read, so seen means both eye and look are there.
                    s.seen = std::sscanf(part.c_str(), "camera %f %f %f", &s.eye[0], &s.eye[1], &s.eye[2]) == 3;
                }
            }
        }
        frames.push_back(s);
    }
    return frames;
}

} // namespace e2etest::walker
