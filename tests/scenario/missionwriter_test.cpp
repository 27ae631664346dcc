// The mission writer against the mission commands: a written mission builds the objectives it
// describes, and damaged copies of it build only what their intact lines say, never an objective
// or an action outside its table.
#include "missions_fixture.h"
#include "missionwriter.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace missiontest
{
namespace missionwriter_test
{
namespace
{

namespace
{

MissionDescription ThreeObjectives()
{
    MissionDescription mission;
    mission.number = 4;
    mission.title = "TX_TITLE";
    mission.signaletic = "SIGNAL";
    MissionObjectiveEntry reach;
    reach.id = 0;
    reach.sector = "W1L1S01";
    reach.category = 2;
    reach.description = "TX_REACH";
    reach.actions = {{0, "MK_A", "", "", "TX_REACHED"}, {3, "MK_B", "", "", ""}};
    MissionObjectiveEntry guard;
    guard.id = 1;
    guard.sector = "W1L1S01";
    guard.completion = "TX_GUARD_DONE";
    guard.actions = {{1, "", "GUARD01", "neutralize", "TX_GUARD"}};
    MissionObjectiveEntry leave;
    leave.id = 2;
    leave.sector = "W1L1S02";
    leave.active = false;
    leave.description = "TX_LEAVE";
    leave.needed = {0, 1};
    leave.actions = {{14, "MK_EXIT", "", "", "TX_LEFT"}};
    mission.objectives = {reach, guard, leave};
    return mission;
}

TEST_F(MissionTest, AWrittenMissionBuildsTheObjectivesItDescribes)
{
    FxModule("_fx.SIGNAL = 7");
    Seen().marks["MK_A"] = {100, 2, 3};
    ASSERT_EQ(RunMission(MissionWriter::Write(ThreeObjectives())), 1);
    EXPECT_EQ(Missions().GetMissionNumber(), 4);
    EXPECT_EQ(Missions().GetTitleText(), "TX_TITLE");
    ASSERT_EQ(Missions().GetObjectiveCount(), 3);
    Objective* reach = Missions().GetObjective(0);
    EXPECT_EQ(reach->GetCategory(), 1);
    EXPECT_EQ(reach->GetDescriptionText(), "TX_REACH");
    ASSERT_NE(reach->GetAction(3), nullptr);
    EXPECT_EQ(reach->GetAction(0)->mMarkName, "MK_A");
    EXPECT_EQ(reach->GetAction(0)->mPoint[0], 100.0f);
    EXPECT_EQ(reach->GetAction(0)->mEffectId, 7);
    EXPECT_EQ(reach->GetAction(3)->mMessageText, "") << "an empty text is written as none";
    Objective* guard = Missions().GetObjective(1);
    EXPECT_EQ(guard->GetDescriptionText(), "");
    ASSERT_NE(guard->GetAction(1), nullptr);
    EXPECT_EQ(guard->GetAction(1)->mActorName, "GUARD01");
    EXPECT_EQ(guard->GetAction(1)->mArgument, "neutralize");
    Objective* leave = Missions().GetObjective(2);
    EXPECT_EQ(leave->IsActive(), 0);
    ASSERT_NE(leave->GetAction(14), nullptr);
    // Done with the two it needs, the third opens.
    Missions().CompleteAction(0, 0);
    Missions().CompleteAction(0, 3);
    EXPECT_EQ(leave->IsActive(), 0);
    Missions().CompleteAction(1, 1);
    EXPECT_EQ(leave->IsActive(), 1);
}

// The slots the CreateObjective lines from offset on take: a token that is no number reads as 0.
std::vector<int32_t> SlotsCreatedFrom(const std::string& text, size_t offset)
{
    std::vector<int32_t> slots;
    const std::string command = "CreateObjective ";
    for (size_t at = text.find(command, offset); at != std::string::npos; at = text.find(command, at + 1))
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r')
            slots.push_back(std::atoi(text.c_str() + at + command.size()));
    return slots;
}

// The slots (their first argument) of the lines of that command with that many tokens, the
// command's name included: the only lines the commands take. A CR ends a line as an LF does.
std::vector<int32_t> SlotsOfWholeLines(const std::string& text, const std::string& command, size_t tokens)
{
    std::vector<int32_t> slots;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> words;
        std::string word;
        for (size_t i = start; i <= end; ++i)
        {
            const char c = i < end ? text[i] : ' ';
            if (c == ' ' || c == '\t')
            {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            }
            else
                word += c;
        }
        if (words.size() == tokens && words[0] == command)
            slots.push_back(std::atoi(words[1].c_str()));
        start = end + 1;
    }
    return slots;
}

TEST_F(MissionTest, DamagedMissionFilesBuildOnlyWhatTheirIntactLinesSay)
{
    FxModule("_fx.SIGNAL = 7");
    const std::string written = MissionWriter::Write(ThreeObjectives());
    // Where each objective's block ends (after its AddObjective line).
    std::vector<size_t> ends;
    for (size_t at = written.find("AddObjective\r\n"); at != std::string::npos;
         at = written.find("AddObjective\r\n", at + 1))
        ends.push_back(at + 14);
    ASSERT_EQ(ends.size(), 3u);
    const char* const descriptions[] = {"TX_REACH", "", "TX_LEAVE"};
    const size_t actions[] = {2, 1, 1};

    // No digit comes in: a damaged id can lose digits but never become another objective's.
    const char alphabet[] = " \r\nACDEOX_abejtv";
    std::mt19937 random(91);
    for (int32_t round = 0; round < 300; ++round)
    {
        std::string text = written;
        const size_t at = random() % text.size();
        switch (round % 5)
        {
        case 0:
            text[at] = alphabet[random() % (sizeof(alphabet) - 1)];
            break;
        case 1:
            text.erase(at, 1 + random() % 12);
            break;
        case 2:
            text.insert(at, std::string(1 + random() % 3, alphabet[random() % (sizeof(alphabet) - 1)]));
            break;
        case 3:
            // A number no table holds.
            text.insert(at, random() % 2 ? " 2147483647" : " -40");
            break;
        default:
            text.resize(at);
            break;
        }
        SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(at));
        Missions().Reset();
        RunMission(text);
        EXPECT_EQ(MissionManager::Building(), nullptr);
        EXPECT_EQ(MissionManager::BuildingObjective(), nullptr) << "an objective left half-built";
        ASSERT_LE(Missions().GetObjectiveCount(), 3);
        // Only whole lines build: an objective from a CreateObjective line of seven tokens, an
        // action from an AddObjectiveAction line of six.
        const std::vector<int32_t> wholeObjectives = SlotsOfWholeLines(text, "CreateObjective", 7);
        const std::vector<int32_t> wholeActions = SlotsOfWholeLines(text, "AddObjectiveAction", 6);
        for (int32_t slot = 0; slot < MissionManager::kMaxObjectives; ++slot)
        {
            Objective* objective = Missions().GetObjective(slot);
            if (!objective)
                continue;
            EXPECT_EQ(objective->GetId(), slot);
            EXPECT_NE(std::find(wholeObjectives.begin(), wholeObjectives.end(), slot), wholeObjectives.end()) << "objective " << slot;
            for (int32_t a = 0; a < Objective::kMaxActions; ++a)
            {
                if (ObjectiveAction* action = objective->GetAction(a))
                {
                    EXPECT_EQ(action->mId, a);
                    EXPECT_NE(std::find(wholeActions.begin(), wholeActions.end(), a), wholeActions.end()) << "action " << a;
                }
            }
        }
        // Every objective whose lines all came before the damage is there as written, unless a
        // damaged id after it reads as its slot.
        for (size_t i = 0; i < ends.size() && ends[i] <= at; ++i)
        {
            const std::vector<int32_t> later = SlotsCreatedFrom(text, ends[i]);
            if (std::find(later.begin(), later.end(), int32_t(i)) != later.end())
                continue;
            Objective* objective = Missions().GetObjective(int32_t(i));
            ASSERT_NE(objective, nullptr) << "objective " << i;
            EXPECT_EQ(objective->GetDescriptionText(), descriptions[i]);
            size_t count = 0;
            for (int32_t a = 0; a < Objective::kMaxActions; ++a)
                count += objective->GetAction(a) ? 1 : 0;
            EXPECT_EQ(count, actions[i]) << "objective " << i;
        }
    }
}
} // namespace

} // namespace
} // namespace missionwriter_test
} // namespace missiontest
