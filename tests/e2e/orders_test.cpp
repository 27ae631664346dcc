// The player's deeds in every order (orders.h says what is played and judged). CI plays seeds 1
// and 2: for each, one game on the first mission (seed 1's first try the order a player meets
// first: the guard shot from the start, then the yard, the door and through it) and one on the
// test sectors. ORDERS_SEEDS="1-20" (or "3,7") plays others (scripts/orders.py runs the test for
// any number of seeds), ORDERS_REPORT names a file the orders and faults are added to,
// ORDERS_KEEP a folder each run's drive, harness and traces are copied to.
#include "orders.h"

#include <cstdlib>
#include <fstream>

namespace e2etest::orders
{
namespace orders_test
{
namespace
{

/// Tries a game run plays: the first mission's, the test sectors'.
constexpr int kMissionTries = 5;
constexpr int kSectorsTries = 4;

std::vector<uint32_t> Seeds()
{
    std::vector<uint32_t> seeds;
    const char* text = std::getenv("ORDERS_SEEDS");
    std::string list = text && *text ? text : "1,2";
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream in(list);
    for (std::string item; in >> item;)
    {
        const size_t dash = item.find('-');
        const uint32_t from = uint32_t(std::stoul(item.substr(0, dash)));
        const uint32_t to = dash == std::string::npos ? from : uint32_t(std::stoul(item.substr(dash + 1)));
        for (uint32_t s = from; s <= to; ++s)
            seeds.push_back(s);
    }
    return seeds;
}

TEST_F(GameRun, WhateverOrderThePlayerDoesTheDeedsInTheMissionEndsInItsDebriefingAndNoObjectiveIsLeftUndoable)
{
    std::vector<Plan> plans;
    for (uint32_t seed : Seeds())
    {
        plans.push_back(MakePlan(seed, false, kMissionTries, seed == 1));
        plans.push_back(MakePlan(seed, true, kSectorsTries, false));
    }
    std::vector<gamerun::Job> jobs;
    std::vector<std::string> drives;
    for (const Plan& plan : plans)
    {
        const fs::path folder = Copy(plan.name);
        if (plan.sectors)
        {
            ASSERT_EQ(ContentWriteTestSectors(folder.string()), "");
        }
        ASSERT_TRUE(AddToLevelScript(folder, HarnessScript(plan.sectors))) << plan.name;
        drives.push_back(PlanDrive(plan, folder));
        jobs.push_back({folder.string(), drives.back(), ""});
    }
    const std::vector<gamerun::Result> results = gamerun::RunAll(gamerun::GameBinary(), jobs);

    Tally tally;
    std::string faults, tried;
    for (size_t i = 0; i < plans.size(); ++i)
    {
        const Plan& plan = plans[i];
        SCOPED_TRACE(plan.name);
        ASSERT_EQ(results[i].signal, 0) << results[i].err;
        EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
        EXPECT_EQ(gamerun::SanitizerReport(results[i].err), "");
        for (const std::string& log : {results[i].out, results[i].err})
            EXPECT_EQ(log.find("Traceback"), std::string::npos) << log;
        const std::string trace = gamerun::ReadFile((gRoot / (plan.name + ".trace")).string());
        const std::string frameTrace = gamerun::ReadFile((gRoot / (plan.name + ".frame-trace")).string());
        if (const char* keep = std::getenv("ORDERS_KEEP"); keep && *keep)
        {
            fs::create_directories(keep);
            for (const char* kind : {".frame-trace", ".drive", ".trace"})
                fs::copy_file(gRoot / (plan.name + kind), fs::path(keep) / (plan.name + kind),
                              fs::copy_options::overwrite_existing);
            gamerun::WriteFile((fs::path(keep) / (plan.name + ".py")).string(), HarnessScript(plan.sectors));
            gamerun::WriteFile((fs::path(keep) / (plan.name + ".out")).string(), results[i].out);
        }
        tried += "  " + plan.name + ": " + Describe(plan) + "\n";
        faults += Judge(plan, ReadEntries(frameTrace), ReadStates(trace), ReadDebriefings(trace), &tally);
        fs::remove_all(gRoot / plan.name);
    }
    const std::string summary =
        "orders: " + std::to_string(plans.size()) + " runs, " + std::to_string(tally.tries) + " tries (" +
        std::to_string(tally.finished) + " finished, " + std::to_string(tally.deaths) + " deaths, " +
        std::to_string(tally.retries) + " retries); the objective's guard fell before the yard " +
        std::to_string(tally.fellBeforeTheYard) + " times, after it " + std::to_string(tally.fellAfterTheYard) +
        "; the door walked at before he fell " + std::to_string(tally.doorEarly) + ", the second guard shot first " +
        std::to_string(tally.secondFirst) + ", the yard stood in while its boxes were gone " +
        std::to_string(tally.yardWhileNoBoxes) + "\n" + tried;
    std::printf("%s", summary.c_str());
    if (const char* path = std::getenv("ORDERS_REPORT"); path && *path)
    {
        std::ofstream out(path, std::ios::app);
        out << summary << faults;
    }
    // The orders reached both sides of the deed the fault hid behind.
    EXPECT_GT(tally.fellBeforeTheYard, 0) << "no try shot the guard before the yard";
    EXPECT_GT(tally.fellAfterTheYard, 0) << "no try shot the guard after the yard";
    EXPECT_EQ(faults, "");
}

// The judge on small made-up traces: a guard fallen with his open objective left undone, the yard
// stood in with its objective undone, the building entered with the door's objective undone, and
// a finished try without its debriefing are each found; the same try played right is not.
TEST(OrdersJudge, EachFaultIsFoundInASmallTraceAndARightTryPasses)
{
    Plan plan;
    plan.name = "made-up";
    plan.attempts.push_back({{kShootFirst, kYard, kFinish}, 1, 0});
    // The hero's place, the guard's hit points and the objectives at frame f of 0..30: the guard
    // falls at 5, the hero is in the yard at 10 and in the building at 25.
    struct Fixture
    {
        const char* name;
        const char* says; ///< "" for none
        const char* objectivesAfterTheYard;
        float buildingZ;
        bool debriefing;
    };
    const Fixture fixtures[] = {
        {"played right", "", "01 01", 400.0f, true},
        {"the guard's objective left open", "it can no longer be done", "01 10", -100.0f, false},
        {"the yard's objective never done", "its objective is not done", "10 00", -100.0f, false},
        {"into the building through a shut door", "inside the building", "01 10", 400.0f, true},
        {"no debriefing", "never reached its debriefing", "01 01", 400.0f, false},
    };
    for (const Fixture& f : fixtures)
    {
        SCOPED_TRACE(f.name);
        std::vector<Seen> frames;
        for (long since = 0; since <= 30; ++since)
        {
            Seen s;
            s.frame = 100 + since, s.since = since;
            s.boxes = true;
            s.hp["GUARD01"] = since >= 5 ? 0 : 60;
            s.x = 0.0f;
            s.z = since >= 25 ? f.buildingZ : since >= 10 ? kLevelObjective[2] : -600.0f;
            const std::string after = f.objectivesAfterTheYard;
            s.objectives[0] = since >= 10 ? after.substr(0, 2) : "10";
            s.objectives[1] = since >= 10 ? after.substr(3, 2) : "00";
            frames.push_back(s);
        }
        std::vector<std::pair<long, int>> states = {{90, 6}};
        if (f.debriefing)
            states.push_back({140, 13});
        Tally tally;
        const std::string faults = Judge(plan, {{1, frames}}, states, {"0:01 1:01"}, &tally);
        if (!*f.says)
            EXPECT_EQ(faults, "");
        else
            EXPECT_NE(faults.find(f.says), std::string::npos) << faults;
    }
}

} // namespace
} // namespace orders_test
} // namespace e2etest::orders
