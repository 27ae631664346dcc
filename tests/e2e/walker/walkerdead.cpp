// A dead man as the player sees him lie (walkerdead.h).
#include "walkerdead.h"

#include "walkercamera.h"

#include <algorithm>
#include <cmath>

namespace e2etest::walker
{
namespace walkerdead
{
/// A drawn head reaches this far round its bone, a limb this far round its.
constexpr float kHeadBall = 6.0f, kLimb = 4.0f;
/// How far into a solid a part's ball may graze.
constexpr float kGraze = 1.0f;
} // namespace walkerdead

std::vector<DrawnPart> DrawnParts(bool head, const float headAt[3], const std::vector<std::array<float, 3>>& limbs)
{
    std::vector<DrawnPart> parts;
    if (!head)
        return parts;
    parts.push_back({{headAt[0], headAt[1], headAt[2]}, walkerdead::kHeadBall});
    for (const auto& limb : limbs)
        parts.push_back({limb, walkerdead::kLimb});
    return parts;
}

namespace walkerdead
{
/// The solid whose top stands highest under the part, at or below it; null over nothing.
const Box* Under(const Level& level, const DrawnPart& part)
{
    const V2 at = {part.at[0], part.at[2]};
    const Box* under = nullptr;
    for (const Box& b : level.boxes)
        if (b.Inside(at) && b.Top(at) <= part.at[1] + part.radius && (!under || b.Top(at) > under->Top(at)))
            under = &b;
    return under;
}
} // namespace walkerdead

namespace walkerdead
{
/// The solid whose top is TopUnder's (null over nothing), and that top. A ball within a graze of
/// an edge rests on it, as one may graze a solid's side.
const Box* HighestUnder(const Level& level, const DrawnPart& part, float* top)
{
    *top = -1e9f;
    const Box* highest = nullptr;
    const float r = part.radius + kGraze;
    for (const auto& side : {std::array<float, 2>{0, 0}, {r, 0}, {-r, 0}, {0, r}, {0, -r}})
    {
        DrawnPart at = part;
        at.at[0] += side[0], at.at[2] += side[1];
        if (const Box* under = Under(level, at); under && under->Top({at.at[0], at.at[2]}) > *top)
            *top = under->Top({at.at[0], at.at[2]}), highest = under;
    }
    return highest;
}

/// A part of him over a drop beside the part of him nearest it: how deep, how far out past the
/// edge of the solid under that part (square to it, seen from above), and which part it is.
struct OverDrop
{
    float drop = 0.0f, out = 0.0f;
    size_t nearest = 0;
    const Box* edge = nullptr; ///< the solid whose edge it lies past
};

/// Part k over a drop: the ground under it more than kOverAir lower than the edge it lies past, the
/// top of the solid under the part of him nearest it where that solid comes nearest part k (over one
/// solid's top, a slope however steep, the ground between them goes on; a ramp's rise between that
/// part and its side is no drop). A drop of 0 where it is not.
OverDrop OverADrop(const Level& level, const std::vector<DrawnPart>& parts, size_t k)
{
    OverDrop o;
    o.nearest = k;
    float apart = 1e9f;
    for (size_t j = 0; j < parts.size(); ++j)
    {
        const float d = std::hypot(std::hypot(parts[j].at[0] - parts[k].at[0], parts[j].at[1] - parts[k].at[1]),
                                   parts[j].at[2] - parts[k].at[2]);
        if (j != k && d < apart)
            o.nearest = j, apart = d;
    }
    if (o.nearest == k || Under(level, parts[o.nearest]) == Under(level, parts[k]))
        return o;
    float high = 0.0f;
    const Box* edge = HighestUnder(level, parts[o.nearest], &high);
    if (!edge)
        return o;
    const V2 at = {parts[k].at[0], parts[k].at[2]};
    const V2 side = edge->Nearest(at);
    const float drop = edge->Top(side) - TopUnder(level, parts[k]);
    if (drop <= kOverAir)
        return o;
    o.drop = drop;
    o.out = Length(at - side);
    o.edge = edge;
    return o;
}
} // namespace walkerdead

float TopUnder(const Level& level, const DrawnPart& part)
{
    float top = 0.0f;
    walkerdead::HighestUnder(level, part, &top);
    return top;
}

float OverWhatIsUnder(const Level& level, const DrawnPart& part)
{
    const Box* under = walkerdead::Under(level, part);
    if (!under)
        return 1e9f;
    // Square to its top (a slope's).
    return (part.at[1] - under->Top({part.at[0], part.at[2]})) / std::sqrt(1.0f + Dot(under->slope, under->slope));
}

std::string SolidAround(const Level& level, const DrawnPart& part)
{
    // The ball's reach from the solid's sides, its top and its underside: round past a corner, as a
    // ball is.
    const float reach = part.radius - walkerdead::kGraze, y = part.at[1];
    const V2 at = {part.at[0], part.at[2]};
    for (const Box& b : level.boxes)
    {
        const V2 near = b.Nearest(at);
        const float above = std::max({y - b.Top(near), b.low - y, 0.0f});
        if (std::hypot(Length(at - near), above) < reach)
            return b.what;
    }
    return "";
}

float FarthestPartMoved(const std::vector<DrawnPart>& before, const std::vector<DrawnPart>& after)
{
    if (before.size() != after.size())
        return 0.0f;
    float most = 0.0f;
    for (size_t i = 0; i < before.size(); ++i)
        most = std::max(most, std::hypot(std::hypot(after[i].at[0] - before[i].at[0], after[i].at[1] - before[i].at[1]),
                                         after[i].at[2] - before[i].at[2]));
    return most;
}

std::vector<DeadMan> DeadOf(const Seen& s)
{
    std::vector<DeadMan> dead;
    const auto add = [&dead](const std::string& name, const float at[3], V2 right, bool head, const float headAt[3],
                             const std::vector<std::array<float, 3>>& limbs)
    {
        DeadMan d;
        d.name = name;
        std::copy(at, at + 3, d.at.begin());
        d.right = right;
        d.head = head;
        std::copy(headAt, headAt + 3, d.headAt.begin());
        d.limbs = limbs;
        dead.push_back(d);
    };
    if (s.hero && s.hp <= 0)
        add("Hero", s.at, s.right, s.head, s.headAt, s.limbs);
    for (const Other& o : s.others)
        if (o.hp <= 0 && o.placed)
            add(o.name, o.at, o.right, o.head, o.headAt, o.limbs);
    return dead;
}

void JudgeDeadMan(const Level& level, float frameSeconds, const std::function<const DeadMan*(long)>& dead,
                  const std::function<void(Invariant, const std::string&)>& note, Tally* tally)
{
    constexpr float kLyingBack = 11.0f, kGraze = 1.0f, kTall = 200.0f, kSlack = 0.5f, kTurnedBy = 1e-3f;
    const DeadMan* o = dead(0);
    if (!o || !o->head)
        return;
    const long fall = long(std::ceil(kFallSeconds / frameSeconds));
    const long still = long(std::ceil(kStillSeconds / frameSeconds));
    ++tally->judged[kDeadLies];
    // A head read farther from his feet than a man is tall is no pose the game drew (a figure no
    // animation has posed reads its bones at the world's origin).
    if (std::hypot(o->headAt[0] - o->at[0], o->headAt[2] - o->at[2]) >= kTall)
        return;
    char text[400];
    const auto who = [&](const char* rest)
    {
        std::snprintf(text, sizeof text, "the soldier %s dead at %.1f %.1f %.1f: ", o->name.c_str(), double(o->at[0]),
                      double(o->at[1]), double(o->at[2]));
        return std::string(text) + rest;
    };
    const auto name = [](size_t k) { return k == 0 ? std::string("head") : "bone " + std::to_string(k); };
    // In a solid: while he topples, his body from his hips up to his head and his head's ball;
    // once he lies still, each drawn part's ball (toppling, his limbs swing as his dying state
    // swings them, and the fall takes them out at a run). His hips are his first bone: his feet's
    // place is no part of him drawn once he falls (laid over a stair's nose, it stands at the
    // riser under his hips), and lying, his body is drawn bone to bone, bent over a nose where a
    // line from his hips to his head would cut it; without bones, over his feet as a lying back.
    const std::vector<DrawnPart> parts = DrawnParts(o->head, o->headAt.data(), o->limbs);
    const float lyingBack[3] = {o->at[0], o->at[1] + kLyingBack, o->at[2]};
    const float* body = o->limbs.empty() ? lyingBack : o->limbs.front().data();
    bool down = true;
    for (long back = 1; back <= fall && down; ++back)
        down = dead(back) != nullptr;
    for (long back = 1; back <= still && down; ++back)
    {
        const DeadMan* before = dead(back);
        down = std::hypot(std::hypot(o->at[0] - before->at[0], o->at[1] - before->at[1]), o->at[2] - before->at[2]) <
               kSlack;
    }
    // Turned about his axis where he lies (his place kept, his facing not), he is being moved as a
    // slid man is: each part of him out of every solid, but judged by how a part out over a drop
    // comes in, not yet by what he lies on.
    bool turned = false;
    for (long back = 1; back <= still && down && !turned; ++back)
        turned = Length(o->right - dead(back)->right) > kTurnedBy;
    for (size_t k = 0; k < (down ? parts.size() : 1); ++k)
    {
        std::string in;
        for (size_t i = 0; k == 0 && !down && i < level.boxes.size() && in.empty(); ++i)
            if (SegmentInSolid(level.boxes[i], body, o->headAt.data(), kGraze))
                in = level.boxes[i].what;
        if (in.empty())
            in = SolidAround(level, parts[k]);
        if (!in.empty())
        {
            char part[200];
            std::snprintf(part, sizeof part, "his %s at %.1f %.1f %.1f drawn into ", name(k).c_str(),
                          double(parts[k].at[0]), double(parts[k].at[1]), double(parts[k].at[2]));
            note(kDeadLies, who(part) + in);
            break;
        }
    }
    // His pace: his place from the frame before, and once his fall is over every part of him.
    if (const DeadMan* before = dead(1))
    {
        ++tally->judged[kDeadPace];
        const float way = kRunPace * frameSeconds + kSlack;
        const float moved = std::hypot(o->at[0] - before->at[0], o->at[2] - before->at[2]);
        // His dying state swings his parts about his place, in his own frame (the fall turning him
        // about his axis is no swing of it); a head falling back against a wall pushes him forward
        // as fast as it came (in this frame or the last), never faster.
        const auto swung = [](const DeadMan& a, const DeadMan& b)
        {
            const std::vector<DrawnPart> now = DrawnParts(a.head, a.headAt.data(), a.limbs);
            const std::vector<DrawnPart> was = DrawnParts(b.head, b.headAt.data(), b.limbs);
            const auto own = [](const DeadMan& m, const DrawnPart& p)
            {
                const float dx = p.at[0] - m.at[0], dz = p.at[2] - m.at[2];
                return std::array<float, 3>{dx * m.right.x + dz * m.right.z, p.at[1] - m.at[1],
                                            dz * m.right.x - dx * m.right.z};
            };
            float most = 0.0f;
            for (size_t k = 0; k < now.size() && k < was.size(); ++k)
            {
                const std::array<float, 3> n = own(a, now[k]), w = own(b, was[k]);
                most = std::max(most, std::hypot(std::hypot(n[0] - w[0], n[1] - w[1]), n[2] - w[2]));
            }
            return most;
        };
        float swing = swung(*o, *before);
        if (const DeadMan* earlier = dead(2))
            swing = std::max(swing, swung(*before, *earlier));
        bool lying = true;
        for (long back = 2; back <= fall && lying; ++back)
            lying = dead(back) != nullptr;
        const float parted =
            lying ? FarthestPartMoved(DrawnParts(before->head, before->headAt.data(), before->limbs), parts) : 0.0f;
        // Falling off an edge with nothing under him, his parts go down with him.
        const bool dropping = o->at[1] < before->at[1] - kSlack;
        if (moved > std::max(way, swing + kSlack) || (!dropping && parted > way * 1.05f + kSlack))
        {
            char part[200];
            std::snprintf(
                part, sizeof part,
                "his place moved %.1f, a part of him %.1f in a frame (a run goes %.1f, his dying state swung him %.1f)",
                double(moved), double(parted), double(way - kSlack), double(swing));
            note(kDeadPace, who(part));
        }
    }
    // Lying, his place still moving (slid or turned to where he can lie): a part out over a drop
    // comes in no later than a run would bring it in from where it first lay out, never going
    // farther out, and no part goes out over a drop once he lies; unless he goes off the edge and
    // down into the drop (slid off a tower where he cannot lie). A frame he lies in is one his fall
    // ended fall frames before; each time a part goes out is judged once, in the frame it goes.
    const auto laid = [&](long back) { return dead(back + fall) != nullptr; };
    const auto overADrop = [&](const DeadMan* m, size_t k)
    {
        const std::vector<DrawnPart> p = DrawnParts(m->head, m->headAt.data(), m->limbs);
        return k < p.size() ? walkerdead::OverADrop(level, p, k) : walkerdead::OverDrop{};
    };
    if ((!down || turned) && laid(0))
    {
        ++tally->judged[kDeadOnGround];
        const long longest = long(std::ceil(kOutSeconds / frameSeconds));
        for (size_t k = 0; k < parts.size(); ++k)
        {
            const walkerdead::OverDrop first = walkerdead::OverADrop(level, parts, k);
            if (first.drop <= 0.0f || (laid(1) && overADrop(dead(1), k).drop > 0.0f))
                continue;
            // Past that edge as far, over as deep a drop, the frame before (the part beside it out
            // over the drop with it then), it went out before this frame: judged from here on as
            // one that lay out.
            bool wasOut = false;
            if (const DeadMan* was = dead(1))
            {
                const std::vector<DrawnPart> p = DrawnParts(was->head, was->headAt.data(), was->limbs);
                const V2 at = k < p.size() ? V2{p[k].at[0], p[k].at[2]} : V2{};
                wasOut = k < p.size() && Length(at - first.edge->Nearest(at)) >= first.out - kSlack &&
                         first.edge->Top(at) - TopUnder(level, p[k]) > kOverAir;
            }
            const bool asHeLay = laid(1) && !wasOut;
            float farthest = first.out;
            // Slid off the edge, he goes down into the drop within kOutSeconds: each part goes out
            // over it on the way.
            bool off = false;
            for (long ahead = 1; ahead <= longest && !off; ++ahead)
            {
                const DeadMan* then = dead(-ahead);
                if (!then)
                    break;
                off = then->at[1] < o->at[1] - kSlack;
            }
            long frames = 1;
            for (; frames <= longest && !off; ++frames)
            {
                const DeadMan* then = dead(-frames);
                if (!then)
                    break;
                const walkerdead::OverDrop was = overADrop(then, k);
                if (was.drop <= 0.0f)
                    break;
                farthest = std::max(farthest, was.out);
            }
            // The frames a run takes to bring it in, and half a frame more.
            const long brought = long(std::ceil(first.out / (kRunPace * frameSeconds) + 0.5f));
            const char* fault = off                             ? nullptr
                                : asHeLay                       ? "goes out over it as he lies"
                                : farthest > first.out + kSlack ? "goes farther out than it lay"
                                : frames > brought              ? "stays out longer than a run brings it in"
                                                                : nullptr;
            if (fault)
            {
                char part[400];
                std::snprintf(part, sizeof part,
                              "his %s at %.1f %.1f %.1f lies %.1f out over a drop %.1f deep beside his %s and %s "
                              "(%.1f out at most, for %ld frames; a run brings it in in %ld)",
                              name(k).c_str(), double(parts[k].at[0]), double(parts[k].at[1]), double(parts[k].at[2]),
                              double(first.out), double(first.drop), name(first.nearest).c_str(), fault,
                              double(farthest), frames, brought);
                note(kDeadOnGround, who(part));
                break;
            }
        }
    }
    // Lying still (dead longer than his fall, his place where it was a while ago): his feet on what
    // is under them, his head flat on what is under it, and each part of him on what is under it:
    // never over ground a drop lower than under the part of him nearest it (past a roof's edge, a
    // bridge's side, a ramp's open side). A part raised in his pose (a knee drawn up) stands over
    // what is under the parts about it.
    if (!down || turned)
        return;
    ++tally->judged[kDeadOnGround];
    char part[300];
    const float feetOver = OverWhatIsUnder(level, DrawnPart{o->at, 2.0f});
    if (feetOver > kLyingPart)
    {
        std::snprintf(part, sizeof part, "his feet %.1f over what is under them", double(feetOver));
        note(kDeadOnGround, who(part));
        return;
    }
    // Over the highest top under his head's ball, square to it (a slope's): a head drawn just short
    // of a stair's nose rests over the step above it, one whose ball reaches over a roof's or a
    // ramp's edge rests on it, as a limb's ball over an edge rests on it.
    float ballTop = 0.0f;
    const Box* rests = walkerdead::HighestUnder(level, parts.front(), &ballTop);
    const float headOver =
        std::min(OverWhatIsUnder(level, parts.front()),
                 rests ? (parts.front().at[1] - ballTop) / std::sqrt(1.0f + Dot(rests->slope, rests->slope)) : 1e9f);
    if (headOver > kLyingPart + kOverAir)
    {
        std::snprintf(part, sizeof part, "his head at %.1f %.1f %.1f lies %.1f over what is under it",
                      double(parts[0].at[0]), double(parts[0].at[1]), double(parts[0].at[2]), double(headOver));
        note(kDeadOnGround, who(part));
        return;
    }
    if (headOver > kLyingHead)
    {
        std::snprintf(part, sizeof part, "his head %.1f over what is under it", double(headOver));
        note(kDeadLies, who(part));
    }
    for (size_t k = 0; k < parts.size(); ++k)
        if (const walkerdead::OverDrop o = walkerdead::OverADrop(level, parts, k); o.drop > 0.0f)
        {
            std::snprintf(part, sizeof part, "his %s at %.1f %.1f %.1f lies over a drop %.1f deep beside his %s",
                          name(k).c_str(), double(parts[k].at[0]), double(parts[k].at[1]), double(parts[k].at[2]),
                          double(o.drop), name(o.nearest).c_str());
            note(kDeadOnGround, who(part));
            break;
        }
}

} // namespace e2etest::walker
