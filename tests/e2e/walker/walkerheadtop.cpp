// The judge of his drawn head's top: its ball round its bone, the head's own size (kHeadTop), never
// comes into what stands over its bone (a ceiling, a slab, an overhang, a lintel, a crate or a
// platform over him), whatever his state and however he came there: walking up a floor rising
// under a ceiling, standing up, coming out of a roll, under a script's hand. The faces beside his
// head are JudgeHead's.
#include "walkerjudge.h"

#include <cmath>
#include <cstdio>

namespace e2etest::walker
{

void Judge::JudgeHeadTop(const Seen& s, long f, const Scene& unmoved, FaultNotes& note, Tally* tally) const
{
    if (!s.head || s.state == 0)
        return;
    ++tally->judged[kHeadTopIn];
    const V2 head = {s.headAt[0], s.headAt[2]};
    const float y = s.headAt[1];
    float deepest = kHeadPast;
    std::string what;
    const auto offer = [&](const std::string& name, float across, float up)
    {
        const float into = kHeadTop - std::hypot(across, up);
        if (into > deepest)
            deepest = into, what = name;
    };
    for (const Box& b : mRun.level->boxes)
        if (b.low > y && !(OnLadderState(s.state) && b.what.find("ladder") != std::string::npos))
            offer(b.what, FootprintDistance(b, head), b.low - y);
    for (const Block& b : unmoved.blocks)
        if (b.low > y)
            offer(b.what, b.Distance(head), b.low - y);
    if (what.empty())
        return;
    char text[400];
    std::snprintf(text, sizeof text, "at %.1f %.1f %.1f (state %d) his head drawn at %.1f %.1f %.1f, its top %.1f into %s",
                  double(s.at[0]), double(s.at[1]), double(s.at[2]), s.state, double(head.x), double(y),
                  double(head.z), double(deepest), what.c_str());
    note(kHeadTopIn, f, text);
}

} // namespace e2etest::walker
