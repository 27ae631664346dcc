// Test sectors: the test sector in place of the first, a plain second sector and the level's
// database with the marks they use, as small tables.
#include "testsectors.h"

#include "eventboxwriter.h"
#include "latesector.h"
#include "levelcontent.h"
#include "scenariodbwriter.h"
#include "tankcontent.h"

#include <algorithm>
#include <cctype>

namespace
{
// Copies the bytes one for one, zeros included, because the range constructor takes its length
// from the two iterators and not from a terminator. The database and box writers give byte
// vectors, while a content resource's maker returns a string.
std::string ToString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Builds a mark standing on the ground (y 0) at x, z. The facing (atX, atZ) goes into the matrix
// as it is given, so it must have length one, or the mark's rows would be scaled. The right row is
// up cross at: the default facing (0, 1) gives an unturned matrix, and facing (-1, 0) gives the
// right row (0, 0, 1) and the at row (-1, 0, 0).
ScenarioMarkEntry Mark(const std::string& type, const char* name, float x, float z, float atX = 0.0f, float atZ = 1.0f,
                       std::vector<ScenarioValue> extras = {})
{
    ScenarioMarkEntry mark;
    // The identifier joins name and type, so MK_ALARM01 of type ALARMMARK becomes
    // _MK_ALARM01_ALARMMARK. Paths and scripts refer to the mark by its plain name.
    mark.identifier = "_" + std::string(name) + "_" + type;
    mark.name = name;
    // Right, up, at: the at row its facing.
    mark.matrix = {atZ, 0, -atX, 0, 1, 0, atX, 0, atZ, x, 0, z};
    // Values that belong to the mark's type, taken by value so that they can be moved in. Alarm
    // and search marks leave them empty; ambush and respawn marks get theirs from the writer's
    // helpers.
    mark.extras = std::move(extras);
    return mark;
}

// North of the building, out of the yard's sight; the alarm in the south-west corner; the ambush
// marks at the yard's sides facing its middle; search marks beside and behind the building.
std::string TestScenarioBytes()
{
    // The respawn marks are gathered first because the section list below copies this vector; a
    // mark added after that point would not reach the database.
    std::vector<ScenarioMarkEntry> respawns;
    // One x, z pair for each entry of kContentTestRespawns, matched by index. Whoever adds an
    // entry to that table must add a row here too, as the loop's bound comes from the table and
    // not from this array.
    const float places[][2] = {{-200.0f, 1000.0f}, {200.0f, 1000.0f}};
    for (size_t i = 0; i < std::size(kContentTestRespawns); ++i)
    {
        const ContentTestRespawn& r = kContentTestRespawns[i];
        // The marks face -z, back towards the building and the yard. An entry with 0 uses passes 1
        // as the second value and 0 as the last; an entry with 3 uses passes 0 and 3.
        respawns.push_back(Mark("RESPAWNMARK", r.name, places[i][0], places[i][1], 0.0f, -1.0f,
                                ScenarioDbWriter::Respawn(0, r.uses == 0 ? 1 : 0, r.delay, r.uses)));
    }
    // Each entry is a section number with its marks. The order written here does not matter for
    // the numbers, since everything is sorted before it is written, but entries of the same number
    // keep the order in which they were added.
    std::vector<ScenarioSection> sections = {
        {9, {Mark("ALARMMARK", "MK_ALARM01", -900.0f, -900.0f)}},
        {10,
         {Mark("AMBUSHMARK", "MK_AMBUSH01", 900.0f, -300.0f, -1.0f, 0.0f, ScenarioDbWriter::Ambush(2)),
          Mark("AMBUSHMARK", "MK_AMBUSH02", -900.0f, -300.0f, 1.0f, 0.0f, ScenarioDbWriter::Ambush(3))}},
        {15,
         {Mark("SEARCHMARK", "MK_SEARCH01", -700.0f, 400.0f), Mark("SEARCHMARK", "MK_SEARCH02", 700.0f, 400.0f),
          Mark("SEARCHMARK", "MK_SEARCH03", 0.0f, 1000.0f)}},
        {17, respawns}};
    // The level's own sections, in the order the reader looks for them; the paths last.
    for (ScenarioSection& section : LevelScenarioSections())
    {
        // The test paths join the level's own section 2 instead of forming a second one, so the
        // level's paths and these stand in the same list. This relies on the level supplying a
        // section of that number: without it neither path would be added.
        if (section.number == 2)
        {
            // A single path mixes alarm, ambush and search marks, because the script asks it by
            // kind: the alarm looks for the nearest mark of a given kind on PT_DEFENCE, and a
            // reinforcement may fall back to a random search mark of it. The names must match
            // those of the marks made above.
            section.paths.push_back(
                {"_PT_DEFENCE_YOSCENARICPATH",
                 "PT_DEFENCE",
                 {"MK_ALARM01", "MK_AMBUSH01", "MK_AMBUSH02", "MK_SEARCH01", "MK_SEARCH02", "MK_SEARCH03"}});
            // The path the script's Director draws reinforcements from. It lists the respawn marks
            // by literal name, so the names in kContentTestRespawns have to agree with these two.
            section.paths.push_back({"_PT_REINFORCE_YOSCENARICPATH", "PT_REINFORCE", {"MK_RESPAWN01", "MK_RESPAWN02"}});
        }
        sections.push_back(section);
    }
    // Ranks a section by the position of its number in the table: 9 gives 0, 10 gives 1, 15 gives
    // 6 and 2 gives 10. A number missing from the table ranks 11, which would put it behind the
    // paths, so a new kind of section needs its place entered here.
    const auto order = [](const ScenarioSection& section)
    {
        const uint32_t sectionOrder[] = {9, 10, 1, 11, 13, 14, 15, 16, 17, 18, 2};
        return std::find(std::begin(sectionOrder), std::end(sectionOrder), section.number) - std::begin(sectionOrder);
    };
    // The stable sort keeps sections of equal number in the order they were added, which means the
    // test's own before the level's. A plain sort could swap them from one library to another.
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const ScenarioSection& a, const ScenarioSection& b) { return order(a) < order(b); });
    return ToString(ScenarioDbWriter::Bytes(sections));
}

// The first mission with a third objective, in the late sector: its sentry's and a kept guard's,
// whose actors are told of it as the sector is entered or as they come. The test sector has no
// first guard: the second objective, opened by the yard, names its sentry, whose fall counts as
// the guard's does (reported for as long as he lies dead, so that a fall before the yard counts).
std::string TestMissionFile()
{
    // Works on the mission the level already describes, so a change to the level's objectives
    // carries over here and only the differences are spelled out.
    MissionDescription mission = LevelMission();
    // SENTRY has to be the very name the test sector's script gives its figure: when that soldier
    // is down, his behave method calls LaunchObjectiveSuccess with his actorName. The renaming
    // runs before the third objective is added, so it touches just the level's own entries.
    for (MissionObjectiveEntry& objective : mission.objectives)
        for (MissionActionEntry& action : objective.actions)
            if (action.actor == "GUARD01")
                action.actor = "SENTRY";
    // Its id continues the numbering from 0 that the first two objectives use, which makes the
    // third one 2; the text id carries the same number.
    MissionObjectiveEntry late;
    late.id = 2;
    late.sector = kContentLateSector;
    late.description = "TX_W1L1S01_OBJECTIVE_2_TXT";
    // Two actions, numbered 0 and 1, each naming an actor of the late sector. That sector's SENTRY
    // shares his name with the test sector's, and the objective's sector field is what places this
    // one.
    late.actions = {{0, "", "SENTRY", "watch", ""}, {1, "", "KEPT1", "guard", ""}};
    mission.objectives.push_back(late);
    return MissionWriter::Write(mission);
}

std::string TestWorldBytes()
{
    // The two empty braces are the fence's low and high corners, filled axis by axis below from
    // the shared constants, so that other code using those constants agrees with the geometry
    // about where the fence stands.
    LevelExtraSolid fence = {"fence", {}, {}, {150, 150, 140}, "w1l1_ladder", kLevelShootThrough};
    for (int axis = 0; axis < 3; ++axis)
        fence.low[axis] = kContentTestFenceLow[axis], fence.high[axis] = kContentTestFenceHigh[axis];
    return LevelWorldBytes({fence});
}

// The boxes share one height and one vertical middle; the caller picks the place on the ground,
// the footprint and the mode bits. Conditions and actions start empty and are filled in
// afterwards.
EBoxEntry Box(float x, float z, float width, float depth, int32_t mode)
{
    EBoxEntry box;
    box.centre[0] = x, box.centre[1] = 100.0f, box.centre[2] = z;
    box.size[0] = width, box.size[1] = 200.0f, box.size[2] = depth;
    box.mode = mode;
    return box;
}

// The hero held for 2 s at his start; the first objective's place; the alarm across the yard,
// with the music and the screen's fade; the east crate's papers, taken by the contextual action;
// before the door, a box that asks for them.
std::string TestEventBoxBytes()
{
    // Mode bits: the two modes named as happening once carry 0x10, giving 0x12 and 0x50, while the
    // plain entering mode is 0x02 alone. The door uses the plain one because it has to answer
    // again after the hero comes back with the papers.
    constexpr int32_t kOnEnterOnce = 0x02 | 0x10, kOnEnter = 0x02, kContextualOnce = 0x40 | 0x10;
    // The condition that the actor is the one named Hero, shared by the hold, the alarm and the
    // door. The name must match the one the hero's script passes to Actor.
    const EBoxObjectEntry hero = EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero");
    // The box lies on the hero's starting place, so he is in it as play begins. Control is taken
    // at 0 seconds and given back at 2. The delay matters to the test: the script's Director lets
    // the box set go at its first second, while the second action is still waiting.
    EBoxEntry hold = Box(kLevelHeroStart[0], kLevelHeroStart[2], 200.0f, 200.0f, kOnEnterOnce);
    hold.conditions = {hero};
    hold.actions = {EBoxKinds::Command(0.0f, "SetHeroControl 0 0"), EBoxKinds::Command(2.0f, "SetHeroControl 0 1")};
    EBoxEntry objective = Box(kLevelObjective[0], kLevelObjective[2], 300.0f, 200.0f, kOnEnterOnce);
    objective.actions = {EBoxKinds::Command(0.0f, "SetObjective 0 0 0 0")};
    // The box is 800 wide and 100 deep across the yard. The alarm, the music and the fade out all
    // start at once, and the fade in follows at 1.5 seconds; without that last action the screen
    // would be left faded.
    EBoxEntry alarm = Box(0.0f, -240.0f, 800.0f, 100.0f, kOnEnterOnce);
    alarm.conditions = {hero};
    alarm.actions = {EBoxKinds::Command(0.0f, "SetSectorAlarm 0 1"),
                     EBoxKinds::Command(0.0f, "MusicModifier 0 0 Z_TITLE_STDSB 0 1 2"),
                     EBoxKinds::Command(0.0f, "FadeOut 0 0 0 0 1"), EBoxKinds::Command(1.5f, "FadeIn 0 0 0 0 1")};
    // Taking the papers puts the item PAPERS in the inventory and, a second later, sets the lock
    // value of MK_SEARCH02 to 0. The door sets the same mark to 1, so each box's effect on the
    // mark can be told from the other's.
    EBoxEntry papers = Box(260.0f, -280.0f, 200.0f, 200.0f, kContextualOnce);
    papers.actions = {EBoxKinds::Inventory("EBXSECTLOGINVENADDACTION", 0.0f, "PAPERS"),
                      EBoxKinds::Command(1.0f, "SetMarkLock 0 0 MK_SEARCH02")};
    // Both conditions concern the door's answer: the visitor is the hero, and the inventory holds
    // PAPERS, spelled as in the box above. When they hold, the confirming sound plays and the
    // mark's lock changes; otherwise the else actions play the refusing sound.
    EBoxEntry door = Box(0.0f, 120.0f, 500.0f, 120.0f, kOnEnter);
    door.conditions = {hero, EBoxKinds::Named("EBXSECTORLOGINVCOND", 1, "PAPERS")};
    door.actions = {EBoxKinds::Command(0.0f, "Play2DSound 0 SD_I_CONFIRM_S2DSB"),
                    EBoxKinds::Command(0.5f, "SetMarkLock 0 1 MK_SEARCH02")};
    door.elseActions = {EBoxKinds::Command(0.0f, "Play2DSound 0 SD_I_CANCEL_S2DSB")};
    return ToString(EventBoxWriter::Bytes({hold, objective, alarm, papers, door}));
}

} // namespace

// Gives the body lines that create the hero, indented by four spaces to sit inside a function. The
// argument is a Python expression for his position, pasted in as text. The script around it must
// import the weapon and skill modules and define Actor, BODY and STANCE. After the loop the Python
// name weapon still refers to the rifle, the last one set up, so the rifle goes in his hand; the
// test script's clip also relies on that name, so the order of the two weapons matters.
std::string ContentHeroScript(const std::string& at)
{
    std::string text =
        "    hero = Actor('Hero')\n"
        "    scenaric.CreateActor(hero, actors_type.Hero)\n"
        "    scenaric.SetModel(hero, 'HE_HERO_MODEL')\n"
        "    scenaric.SetPosition(hero, @AT@)\n"
        "    scenaric.SetFamily(hero, 1 | 32)\n"
        "    scenaric.SetEnemyFamily(hero, 4)\n"
        "    scenaric.LoadShootCollisionSet(hero, BODY)\n"
        "    scenaric.LoadMoveCollisionSet(hero, STANCE)\n"
        "    scenaric.SetActorFrames(hero, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
        "    scenaric.SetMaxHitPoints(hero, 100, 0)\n"
        "    scenaric.SetHitPoints(hero, 100)\n"
        "    skills.NewAddSkill(hero, skills.MS_HEROMOVE, None)\n"
        "    for name, setup, item, text in (('pistol', weapon_pistol, 'PISTOL', 'TX_WEP_COLT_NAME_TXT'),\n"
        "                                    ('rifle', weapon_rifle, 'RIFLE', 'TX_WEP_GARAND_NAME_TXT')):\n"
        "        weapon = Actor(name)\n"
        "        scenaric.CreateActor(weapon, actors_type.WeaponShoot)\n"
        "        setup.Setup(weapon)\n"
        "        scenaric.AddToInventory(weapon, item, text)\n"
        "    scenaric.SetObjectInHand(hero, weapon)\n";
    // The 4 is the length of the marker, which occurs once in the text. If the marker were
    // removed, find would return npos and replace would throw out_of_range.
    return text.replace(text.find("@AT@"), 4, at);
}

// Pasted in after class Actor, which Tank extends, and reads the global hero when first hit.
// Orders run by count modulo five: the eighth has count 7, index 2, so Shoot1; each gun thus fires
// once in five seconds. The collision boxes repeat the header's measures and must follow them: 380
// by 640 is twice the half width and half length, and the hull's 150 plus the turret's 80 makes
// the height of 230. The turret's box names the bone Tourelle, so it turns with it. The model ids
// repeat the header's constants.
const char kContentTankScript[] =
    "# The tank: its hull and turret are what shots strike, its hull what walkers bump into. It keeps\n"
    "# still until a shot strikes it; then it turns its turret to the hero and fires its cannon and\n"
    "# its machine gun at him by turns, an order a second.\n"
    "TANK_BODY = [(0, 420.0, None, (0.0, 115.0, 0.0), 0, 2),\n"
    "             (1, (380.0, 150.0, 640.0), None, (0.0, 75.0, 0.0), 0, 0),\n"
    "             (1, (200.0, 80.0, 240.0), 'Tourelle', (0.0, 40.0, -10.0), 0, 0)]\n"
    "TANK_HULL = [(1, (380.0, 150.0, 640.0), None, (0.0, 75.0, 0.0), 0, 0)]\n"
    "# The animation states a tank's skill plays: standing, driving, starting, stopping, recoiling.\n"
    "TANK_STATES = (0, 6, 53, 54, 55, 56, 57, 58, 59, 60, 61)\n"
    "TANK_ORDERS = ('StartAim', 'StartAim', 'Shoot1', 'StartAim', 'Shoot2')\n"
    "\n"
    "class Tank(Actor):\n"
    "    def __init__(self, name):\n"
    "        Actor.__init__(self, name)\n"
    "        self.enemy = None\n"
    "        self.orders = 0\n"
    "    def hit(self, event):\n"
    "        if self.enemy is None:\n"
    "            self.enemy = hero\n"
    "            skills.PnjSetTarget(self, hero, 1.0)\n"
    "    def tick(self, *args):\n"
    "        if self.enemy is None:\n"
    "            return\n"
    "        order = TANK_ORDERS[self.orders % len(TANK_ORDERS)]\n"
    "        skills.PanzerAction(self, getattr(pan_action, order))\n"
    "        self.orders += 1\n"
    "\n"
    "def tankGun(name, model, damage, shot):\n"
    "    # The tank's weapon kind plays its animations; a long magazine, rounds flying as the rifle's,\n"
    "    # each shot's report a sound of the gun's own.\n"
    "    g = Actor(name)\n"
    "    scenaric.CreateActor(g, actors_type.WeaponShoot)\n"
    "    scenaric.SetModel(g, model)\n"
    "    scenaric.SetActorCollideable(g, 0)\n"
    "    scenaric.SetWeaponAnimations(g, anim_set.Boss, [(s, 0.0, 0.5) for s in TANK_STATES])\n"
    "    scenaric.SetWeaponData(g, name, None, 0, 0, 0)\n"
    "    scenaric.SetWeaponShootData(g, 3, 1.0, (shot,), (), (), 0, (0.5, 2.0), 100, 0, 0, 0, 0, 0, 1.0, 400, 0)\n"
    "    scenaric.SetAmmoData(g, 1, None, 6000.0, 6000.0, damage, 2.0, 0.0, 1.5, None, 0, None, None, 2, None,\n"
    "                         None, 10, 0.0, 0.0, 0.0, 0.0, None, None, (1.0, 1.0, 0.0), 80.0, 0.0, 2.0)\n"
    "    scenaric.SetAmmoNumber(g, 400)\n"
    "    return g\n"
    "\n"
    "def tank(name, at):\n"
    "    t = Tank(name)\n"
    "    scenaric.CreateActor(t, actors_type.TsAnimActor)\n"
    "    scenaric.SetModel(t, 'TK_TANK_MODEL')\n"
    "    scenaric.SetPosition(t, at)\n"
    "    scenaric.SetFamily(t, 4)\n"
    "    scenaric.SetEnemyFamily(t, 1)\n"
    "    scenaric.LoadShootCollisionSet(t, TANK_BODY)\n"
    "    scenaric.LoadMoveCollisionSet(t, TANK_HULL)\n"
    "    scenaric.SetMaxHitPoints(t, 1000, 0)\n"
    "    scenaric.SetHitPoints(t, 1000)\n"
    "    t.cannon = tankGun(name + '_CANNON', 'TK_CANNON_WO', 5, 'SD_E_TANK_CANNON_S3DSB')\n"
    "    t.gun = tankGun(name + '_GUN', 'TK_GUN_WO', 2, 'SD_E_TANK_MG_S3DSB')\n"
    "    skills.NewAddSkill(t, skills.MS_PANZERMOVE, (t.cannon, vertex(0.0, 0.0, 0.0), t.gun, vertex(0.0, 0.0, 0.0)))\n"
    "    skills.LoopSkill(t, skills.MS_PANZERMOVE)\n"
    "    # Braking (69), then standing: the standing state it starts in plays nothing of itself.\n"
    "    skills.PnjMAPSetState(t, 69)\n"
    "    scenaric.AddEventActor(t, event.timer1, 0, t.tick, 1.0)\n"
    "    scenaric.AddEventActor(t, event.hit, 0, t.hit, 0)\n"
    "    return t\n"
    "\n";

namespace
{
// A template: the hero and tank markers, and the line defining TANK_AT, are filled in before use.
// The Director ticks once a second: tick 1 drops the box set, tick 3 loads it again, and each tick
// tries for a reinforcement until three are sent; when no respawn mark is offered it tries again a
// second later. The alarm flag makes later alarms do nothing. A soldier ignores the hero while
// walking, and hits lower his 60 points no further than 0.
const char kTestSectorScript[] =
    "# The test sector: the yard with what the first sector lacks. A director sends reinforcements\n"
    "# from respawn marks the camera cannot see; a box raises the alarm (the sentry runs to an alarm\n"
    "# mark and holds it, a soldier takes the ambush mark facing the hero, the music starts, the\n"
    "# screen fades out and in); a crate gives papers to the hero's contextual action, which another\n"
    "# box asks for; soldiers search marks a mark request finds.\n"
    "import scenaric, actors_type, skills, mark, path, marktype, event\n"
    "import map_states, sap_states, target_path, pan_action, anim_set\n"
    "import weapon_rifle, weapon_pistol\n"
    "\n"
    "# A sphere steering the shot test round the figure, the box of its body, the sphere others\n"
    "# bump into.\n"
    "BODY = [(0, 110.0, None, (0.0, 90.0, 0.0), 0, 1),\n"
    "        (1, (50.0, 180.0, 40.0), None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "STANCE = [(0, 35.0, None, (0.0, 90.0, 0.0), 0, 0)]\n"
    "SIGHT = (2000.0, 3000.0, 5000.0, 1000.0, 2000.0)\n"
    "\n"
    "class Actor:\n"
    "    def __init__(self, name):\n"
    "        self.actorName = name\n"
    "\n"
    "class Soldier(Actor):\n"
    "    # Walks to a mark and stands there; once he sees the hero he turns to aim at him.\n"
    "    def __init__(self, name):\n"
    "        Actor.__init__(self, name)\n"
    "        self.walking = 0\n"
    "        self.enemy = None\n"
    "    def go(self, goal):\n"
    "        self.walking = 1\n"
    "        skills.PnjSetMoveTarget(self, mark.GetMarkPosition(goal), target_path.Astar)\n"
    "        skills.PnjMAPSetState(self, map_states.Walk)\n"
    "    def behave(self, *args):\n"
    "        if scenaric.GetHitPoints(self) <= 0:\n"
    "            # Down: an objective naming him counts it once it is open, however late.\n"
    "            scenaric.LaunchObjectiveSuccess(self.actorName)\n"
    "            return\n"
    "        if self.enemy is not None or not self.walking:\n"
    "            return\n"
    "        status = skills.GetSkillStatus(self)\n"
    "        if status & (skills.MS_SUCCEEDED | skills.MS_FAILED):\n"
    "            self.walking = 0\n"
    "            skills.PnjMAPSetState(self, map_states.Stand)\n"
    "    def saw(self, seen):\n"
    "        if self.enemy is None and not self.walking and scenaric.GetHitPoints(self) > 0:\n"
    "            self.enemy = seen[0]\n"
    "            skills.PnjSetTarget(self, self.enemy, 1.0)\n"
    "            skills.PnjMAPSetState(self, map_states.StandAim)\n"
    "    def hit(self, event):\n"
    "        scenaric.SetHitPoints(self, max(0, scenaric.GetHitPoints(self) - int(event[1])))\n"
    "\n"
    "def soldier(name, at):\n"
    "    s = Soldier(name)\n"
    "    scenaric.CreateActor(s, actors_type.TsAnimActor)\n"
    "    scenaric.SetModel(s, 'EN_SOLDIER_MODEL')\n"
    "    scenaric.SetPosition(s, at)\n"
    "    scenaric.SetFamily(s, 4)\n"
    "    scenaric.SetEnemyFamily(s, 1)\n"
    "    scenaric.LoadShootCollisionSet(s, BODY)\n"
    "    scenaric.LoadMoveCollisionSet(s, STANCE)\n"
    "    scenaric.SetActorFrames(s, 'Upper_Torso', 'Head', 'Upper_Torso')\n"
    "    for band in range(4):\n"
    "        for light in (0, 1, 2):\n"
    "            scenaric.SetActorVisibilityDistance(s, band, light, SIGHT)\n"
    "    scenaric.SetMaxHitPoints(s, 60, 0)\n"
    "    scenaric.SetHitPoints(s, 60)\n"
    "    s.gun = Actor(name + '_RIFLE')\n"
    "    scenaric.CreateActor(s.gun, actors_type.WeaponShoot)\n"
    "    scenaric.SetModel(s.gun, 'W1L1_RIFLE_WO')\n"
    "    scenaric.SetActorCollideable(s.gun, 0)\n"
    "    weapon_rifle.Setup(s.gun, 40, 7, None)\n"
    "    scenaric.SetObjectInHand(s, s.gun)\n"
    "    skills.NewAddSkill(s, skills.MS_PNJMOVE, None)\n"
    "    skills.LoopSkill(s, skills.MS_PNJMOVE)\n"
    "    scenaric.AddEventActor(s, event.timer1, 0, s.behave, 0)\n"
    "    scenaric.AddEventActor(s, event.hit, 0, s.hit, 0)\n"
    "    scenaric.AddEventActor(s, event.see, 1, s.saw, 0)\n"
    "    return s\n"
    "\n"
    "@TANK@"
    "class Director(Actor):\n"
    "    # Called by the boxes' commands by its name; every second it sends a reinforcement from a\n"
    "    # respawn mark of the reinforcement path, at most three.\n"
    "    def __init__(self):\n"
    "        Actor.__init__(self, 'Director')\n"
    "        self.seconds = 0\n"
    "        self.alarm = 0\n"
    "        self.sent = []\n"
    "    def tick(self, *args):\n"
    "        self.seconds += 1\n"
    "        if self.seconds == 1:\n"
    "            # A set that cannot be loaded lets the current one go: the opening hold's last\n"
    "            # action waits on, with no set, for its tick.\n"
    "            try:\n"
    "                scenaric.LoadEventBoxes('W1L1S01_MISSING_YB')\n"
    "            except TypeError:\n"
    "                pass\n"
    "        if self.seconds == 3:\n"
    "            scenaric.LoadEventBoxes(BOXES)\n"
    "        if len(self.sent) >= 3:\n"
    "            return\n"
    "        at = path.GetRespawnMark('PT_REINFORCE', 0)\n"
    "        if at is None:\n"
    "            return\n"
    "        where = mark.GetMarkPosition(at)\n"
    "        s = soldier('REINFORCEMENT%d' % (len(self.sent) + 1), where)\n"
    "        self.sent.append(s)\n"
    "        # Where he searches: a free search mark the hero cannot see, else one of the path's.\n"
    "        hidden = mark.request.NotVisible(where, 4000.0, marktype.SEARCH, hero)\n"
    "        s.go(hidden[0] if hidden else path.GetARandomSearchMark('PT_DEFENCE'))\n"
    "    def activateAlarm(self, on):\n"
    "        if not on or self.alarm:\n"
    "            return\n"
    "        self.alarm = 1\n"
    "        scenaric.SetBoardControlAlarm(1)\n"
    "        for who, kind, towards in ((sentry, marktype.ALARM, None),\n"
    "                                   (ambusher, marktype.AMBUSH, scenaric.GetPosition(hero))):\n"
    "            goal = path.GetNearestMarkFromPos('PT_DEFENCE', scenaric.GetPosition(who), 1, kind, None, None, "
    "towards)\n"
    "            if goal is not None:\n"
    "                mark.Lock(goal)\n"
    "                who.go(goal)\n"
    "    def setRespawnBuffer(self, count):\n"
    "        pass\n"
    "    def setSectorMusic(self, *names):\n"
    "        pass\n"
    "\n"
    "class PickUp(Actor):\n"
    "    # A place the hero picks up a clip at: a dummy without a model whose distance sensor\n"
    "    # waits for him, once.\n"
    "    def __init__(self, name, gun, rounds):\n"
    "        Actor.__init__(self, name)\n"
    "        self.gun = gun\n"
    "        self.rounds = rounds\n"
    "    def reached(self, who):\n"
    "        scenaric.RemoveEventActor(self, event.distanceIn)\n"
    "        scenaric.AddAmmo(self.gun, self.rounds)\n"
    "\n"
    "BOXES = 'W1L1S01_TEST_YB'\n"
    "\n"
    "def tryTo(call, *args):\n"
    "    # What the game must refuse: the error is the expected answer.\n"
    "    try:\n"
    "        call(*args)\n"
    "        print('W1L1S01: %s was taken' % call.__name__)\n"
    "    except TypeError:\n"
    "        pass\n"
    "\n"
    "def begin(*args):\n"
    "    global hero, director, sentry, ambusher\n"
    "    scenaric.LoadLevel('W1L1_LEVEL_WL')\n"
    "    scenaric.LoadAStar('W1L1_NAV_AS')\n"
    "    scenaric.LoadScenaricData('W1L1_SCE')\n"
    "    scenaric.LoadEventBoxes(BOXES)\n"
    "    @HERO@\n"
    "    sentry = soldier('SENTRY', mark.GetMarkPosition('MK_PATROL02'))\n"
    "    ambusher = soldier('AMBUSHER', mark.GetMarkPosition('MK_PATROL03'))\n"
    "    tank('TANK', vertex(TANK_AT[0], 0.0, TANK_AT[1]))\n"
    "    director = Director()\n"
    "    scenaric.CreateActor(director, actors_type.TsDummyActor)\n"
    "    scenaric.AddEventActor(director, event.timer1, 0, director.tick, 1.0)\n"
    "    # The director is never placed: it stays at the level's origin, on the yard's middle\n"
    "    # lane, where nothing stops the hero. Beyond it on the lane, a rifle clip to pick up.\n"
    "    clip = PickUp('PICKUP', weapon, 8)\n"
    "    scenaric.CreateActor(clip, actors_type.TsDummyActor)\n"
    "    scenaric.SetPosition(clip, vertex(0.0, 0.0, 40.0))\n"
    "    scenaric.AddEventActor(clip, event.distanceIn, 1, clip.reached, 40.0)\n"
    "    # Holds a level script may try: figures holding each other (one without a model), the\n"
    "    # hero given himself or what holds him, a watcher in the hand of the figure it watches,\n"
    "    # deleted there.\n"
    "    a, b, c, w = Actor('FIGURE_A'), Actor('FIGURE_B'), Actor('FIGURE_C'), Actor('WATCHER')\n"
    "    for figure in (a, b, c, w):\n"
    "        scenaric.CreateActor(figure, actors_type.TsAnimActor)\n"
    "    scenaric.SetModel(a, 'EN_SOLDIER_MODEL')\n"
    "    scenaric.SetPosition(a, mark.GetMarkPosition('MK_PATROL04'))\n"
    "    scenaric.SetObjectInHand(a, b)\n"
    "    tryTo(scenaric.SetObjectInHand, b, a)\n"
    "    scenaric.SetObjectInHand(c, hero)\n"
    "    tryTo(scenaric.AddToInventory, c, 'FIGURE', '')\n"
    "    tryTo(scenaric.AddToEquipment, hero, 'HERO', '', '')\n"
    "    scenaric.SetObjectInHand(c, None)\n"
    "    scenaric.AddEventActor(w, event.see, 0, director.setRespawnBuffer, 0.0, c)\n"
    "    scenaric.SetObjectInHand(c, w)\n"
    "    scenaric.DeleteActor(w)\n"
    "    scenaric.CreateCameras()\n"
    "    scenaric.ShowInGameBoardControl()\n"
    "\n"
    "def end(*args):\n"
    "    pass\n"
    "\n"
    "scenaric.SetBeginEnd(begin, end)\n";

// The second sector: the level, its data, the hero with his rifle, the cameras.
const char kPlainSectorScript[] = "import scenaric, actors_type, skills, mark\n"
                                  "import weapon_rifle\n"
                                  "class Actor:\n"
                                  "    def __init__(self, name):\n"
                                  "        self.actorName = name\n"
                                  "def begin(*args):\n"
                                  "    scenaric.LoadLevel('W1L1_LEVEL_WL')\n"
                                  "    scenaric.LoadAStar('W1L1_NAV_AS')\n"
                                  "    scenaric.LoadScenaricData('W1L1_SCE')\n"
                                  "    hero = Actor('Hero')\n"
                                  "    scenaric.CreateActor(hero, actors_type.Hero)\n"
                                  "    scenaric.SetModel(hero, 'HE_HERO_MODEL')\n"
                                  "    start = scenaric.GetStartMark() or 'MK_HERO_START01'\n"
                                  "    scenaric.SetPosition(hero, mark.GetMarkPosition(start))\n"
                                  "    scenaric.SetFamily(hero, 1 | 32)\n"
                                  "    scenaric.SetMaxHitPoints(hero, 100, 0)\n"
                                  "    scenaric.SetHitPoints(hero, 100)\n"
                                  "    skills.NewAddSkill(hero, skills.MS_HEROMOVE, None)\n"
                                  "    rifle = Actor('rifle')\n"
                                  "    scenaric.CreateActor(rifle, actors_type.WeaponShoot)\n"
                                  "    weapon_rifle.Setup(rifle)\n"
                                  "    scenaric.AddToInventory(rifle, 'RIFLE', 'TX_WEP_GARAND_NAME_TXT')\n"
                                  "    scenaric.SetObjectInHand(hero, rifle)\n"
                                  "    scenaric.CreateCameras()\n"
                                  "    scenaric.ShowInGameBoardControl()\n"
                                  "def end(*args):\n"
                                  "    pass\n"
                                  "scenaric.SetBeginEnd(begin, end)\n";
/// The test sector's script: the hero's and the tank's parts put in, and where the tank stands.
void UseTestSectorScript(ContentGroup& group)
{
    // The text is built on the first call and lives until the program ends. That lifetime is
    // needed: the resources keep a bare pointer into it, which would dangle if the string were a
    // local.
    static const std::string script = []
    {
        std::string text = kTestSectorScript;
        // Replaces the whole marker line, 11 characters with its four spaces and its newline,
        // since the hero's lines bring their own indentation and line ends. The position
        // expression takes the start mark the game gives, or MK_HERO_START01 when there is none.
        text.replace(text.find("    @HERO@\n"), 11,
                     ContentHeroScript("mark.GetMarkPosition(scenaric.GetStartMark() or 'MK_HERO_START01')"));
        // The marker has no line end of its own. The tank's text ends with a blank line, so the
        // Director's class, which follows directly, still begins on a new line.
        text.replace(text.find("@TANK@"), 6, kContentTankScript);
        // Turns the shared C++ position into a Python tuple of x and z; begin reads its two
        // members to place the tank on the ground, so moving the tank means changing just the
        // constant.
        const std::string at = "TANK_AT = (" + std::to_string(kContentTestTankAt[0]) + ", " +
                               std::to_string(kContentTestTankAt[1]) + ")\n";
        // The first match is the definition of the base class, as the derived ones are written
        // with their base in brackets. The tuple therefore lands at module level, ahead of begin,
        // which reads it.
        return text.insert(text.find("class Actor:"), at);
    }();
    // Each script resource in the group gets this same text, so the group passed in should hold no
    // other script. Resources of other kinds keep what they have.
    for (ContentResource& resource : group.resources)
        if (resource.kind == ContentKind::Script)
            resource.body = script.c_str();
}
} // namespace

// Adds to a group what a script needs to show the tank: its data and animation resources, its
// texture file and the commands describing its model. It appends and does not look for earlier
// entries, so it should be called once for a group.
void ContentAddTank(ContentGroup& group)
{
    // Makes a data resource that holds a function and not the bytes themselves: the body stays
    // null and the maker is stored for whoever writes the group. The id and path are kept as
    // pointers, so they must outlive the group, as literals and the header's constants do.
    const auto data = [](const char* id, const char* path, std::string (*make)())
    { return ContentResource{id, path, ContentKind::Data, {}, nullptr, make}; };
    group.resources.push_back(data(kTankSkeletonId, "w1l1s01\\tank.skl", TankSkeletonBytes));
    group.resources.push_back(data(kTankModelId, "w1l1s01\\tank.mdl", TankModelBytes));
    group.resources.push_back(data(kTankCannonModelId, "w1l1s01\\cannon.dff", TankCannonModelBytes));
    group.resources.push_back(data(kTankGunModelId, "w1l1s01\\gun.dff", TankGunModelBytes));
    // Owns the path strings whose c_str pointers the resources keep. It is filled completely
    // before the first pointer is taken and then left alone, since growing it later could move the
    // strings. A second call, for another group, reuses the same strings.
    static std::vector<std::string> paths;
    if (paths.empty())
        for (const std::string& id : TankAnimationIds())
        {
            // The file name is the id without its last four characters, in lower case: an id of
            // ten characters gives a name of six. Ids that differ only in those four characters or
            // in case would share a file.
            std::string file = id.substr(0, id.size() - 4);
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a plain char can hold.
            for (char& c : file)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            paths.push_back("w1l1s01\\anims\\" + file + ".anm");
        }
    // Pairs ids and paths by index, which works because paths was filled in the order of the same
    // list. The id pointers rely on TankAnimationIds returning a reference to a list that stays
    // alive. Unlike the data resources, these carry neither a body nor a maker.
    for (size_t i = 0; i < TankAnimationIds().size(); ++i)
        group.resources.push_back(
            {TankAnimationIds()[i].c_str(), paths[i].c_str(), ContentKind::Animation, {}, nullptr, nullptr});
    // The texture goes in as a loose file with its bytes made right here, having no resource id.
    // Its base name must be the one the model's material names, so both come from the same
    // constant.
    group.files.push_back({std::string("w1l1s01\\textures\\") + kTankTextureName + ".png", TankTextureBytes()});
    // The order of the lines matters: the settings belong to the container opened by the first and
    // closed by the last. The container's name is what the tank's script passes to SetModel, and
    // its strings tie that name to the skeleton and model resources added above.
    for (const std::string& line :
         {std::string("DataContainerBegin ") + kTankModelDescription,
          std::string("SetString SKELETON ") + kTankSkeletonId, std::string("SetString LOD ") + kTankModelId,
          std::string("SetBoolean LIGHTFIELD TRUE"), std::string("DataContainerEnd")})
        group.commands.push_back(line);
}

// Puts together the groups in a fixed order: the level, the test sector, the plain sector, its
// label group and then the late sector's groups. The level comes first because the next step
// reaches it through front.
std::vector<ContentGroup> ContentTestSectorGroups()
{
    std::vector<ContentGroup> groups;
    // The level's group as the set writes it, its database replaced.
    for (const ContentGroup& group : ContentGroups())
        if (std::string(group.name) == "W1L1")
            groups.push_back(group);
    // Relies on a group named W1L1 having been found, as front on an empty vector is undefined.
    // Only the makers of three resources change, the database, the world and the mission; their
    // ids and paths stay, so scripts that load them by id get the test's data.
    for (ContentResource& resource : groups.front().resources)
        if (std::string(resource.id) == "W1L1_SCE")
            resource.make = TestScenarioBytes;
        else if (std::string(resource.id) == "W1L1_WORLD_WW")
            resource.make = TestWorldBytes;
        else if (std::string(resource.id) == "MISSION_OBJECTIVES_SCR")
            resource.make = TestMissionFile;
    // The body given here is still the raw template with its markers, and the next call swaps it
    // for the finished script. The box set's id is the one the script keeps in BOXES.
    groups.push_back({"W1L1S01",
                      {{"W1L1S01_TEST_YB", "w1l1s01\\test.yb", ContentKind::Data, {}, nullptr, TestEventBoxBytes},
                       {"W1L1S01_PY", "w1l1s01.py", ContentKind::Script, {}, kTestSectorScript}}});
    // The script is filled in before the next push_back, while back still means the test sector's
    // group.
    UseTestSectorScript(groups.back());
    // The tank's paths lie under w1l1s01, so it belongs to this sector's group; the plain sector
    // that follows has no tank.
    ContentAddTank(groups.back());
    groups.push_back({"W1L1S02", {{"W1L1S02_PY", "w1l1s02.py", ContentKind::Script, {}, kPlainSectorScript}}});
    // Launched, it has a label group without pages.
    groups.push_back({"W1L1S02label", {}});
    // Moves each late group into the list instead of copying its resources and files.
    for (ContentGroup& group : ContentLateSectorGroups())
        groups.push_back(std::move(group));
    return groups;
}

// Writes the whole set under the given folder and hands back the group writer's result unchanged.
std::string ContentWriteTestSectors(const std::string& folder)
{
    return ContentWriteGroups(folder, ContentTestSectorGroups());
}
