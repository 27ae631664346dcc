// What a sector visit keeps of the event-box sets it let go: their boxes' flags by the identifier
// they were loaded by, and the actions they left waiting.
#include "yoeventbox.h"

namespace
{
std::map<std::string, EBoxSetFlags>& VisitSets()
{
    static std::map<std::string, EBoxSetFlags> sets;
    return sets;
}
} // namespace

EBoxSetFlags EBoxFlagsOf(const YoEBox& set)
{
    EBoxSetFlags flags;
    flags.boxes = set.GetBoxCount();
    flags.words.assign(size_t(EBoxFlagWords(flags.boxes)), 0u);
    for (int32_t i = 0; i < flags.boxes; ++i)
        if (set.IsBoxEnabled(i))
            flags.words[size_t(i / 32)] |= 1u << (i % 32);
    return flags;
}

int32_t EBoxApplyFlags(YoEBox& set, const EBoxSetFlags& flags)
{
    const int32_t boxes = set.GetBoxCount();
    const bool whole = flags.boxes >= 0;
    if (whole ? flags.boxes != boxes : int32_t(flags.words.size()) != EBoxFlagWords(boxes))
        return 4;
    for (int32_t i = 0; i < boxes; ++i)
    {
        const uint32_t mode = set.GetBoxMode(i);
        if (whole || ((mode & kEBoxOneShot) && !(mode & kEBoxKeepOnReturn)))
            set.SetBoxEnabled(i, int32_t(flags.words[size_t(i / 32)] >> (i % 32) & 1u));
    }
    return 0;
}

void EBoxVisitRemember(const std::string& id, const YoEBox& set)
{
    VisitSets()[id] = EBoxFlagsOf(set);
}

void EBoxVisitKeep(const std::string& id, const EBoxSetFlags& flags)
{
    VisitSets()[id] = flags;
}

const EBoxSetFlags* EBoxVisitFind(const std::string& id)
{
    const auto& sets = VisitSets();
    const auto found = sets.find(id);
    return found == sets.end() ? nullptr : &found->second;
}

const std::map<std::string, EBoxSetFlags>& EBoxVisitSets()
{
    return VisitSets();
}

DelayedActionQueue& EBoxCarriedActions()
{
    // Empty whenever the program ends normally (every level's end drops it), so its storage
    // is gone before the heap.
    static DelayedActionQueue carried(true);
    return carried;
}

void EBoxDropWaitingActions(YoEBox* current)
{
    if (current)
        current->GetDelayedActions()->Clear();
    EBoxCarriedActions().Clear();
}

void EBoxVisitEnd()
{
    VisitSets().clear();
    EBoxCarriedActions().Clear();
}
