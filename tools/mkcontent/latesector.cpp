// The late sector: its level script, which loads the sector's data in its first timer callback,
// the box set it loads there, and a second box set and database a script may load in their place.
#include "latesector.h"

#include "eventboxwriter.h"
#include "levelcontent.h"
#include "scenariodbwriter.h"

#include <cstdio>
#include <string>

namespace
{
// One box across the yard north of the hero's start, entered once by the hero: the sentry goes
// to his post, a search mark is locked, a sound plays.
std::string LateEventBoxBytes()
{
    EBoxEntry yard;
    // The table holds only x and z, so its second number goes to the third coordinate: {0, -350}
    // gives the centre (0, 100, -350). Height 100 with size 200 is the pairing the level's own
    // boxes use.
    yard.centre[0] = kContentLateYard[0], yard.centre[1] = 100.0f, yard.centre[2] = kContentLateYard[1];
    yard.size[0] = 800.0f, yard.size[1] = 200.0f, yard.size[2] = 100.0f;
    // Bit 0x02 runs the box on entry and 0x10 makes it one-shot; the level's boxes combine the
    // same bits as kOnEnterOnce.
    yard.mode = 0x02 | 0x10;
    // The name must be the one the level script gives its hero actor, or the box never answers
    // him.
    yard.conditions = {EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero")};
    // "SENTRY" must match the name the script passes to Sentry, and "post" the word its main()
    // tests: another word would be recorded as his current behaviour without moving him.
    yard.actions = {EBoxKinds::BareBehaviour(0.0f, "SENTRY", "post"),
                    EBoxKinds::Command(0.0f, "SetMarkLock 0 0 MK_SEARCH01"),
                    EBoxKinds::Command(0.0f, "Play2DSound 0 SD_I_CONFIRM_S2DSB")};
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes({yard});
    return std::string(bytes.begin(), bytes.end());
}

// The gates east of the yard, each entered by the hero alone: a sound; the first two once.
std::string GateEventBoxBytes()
{
    std::vector<EBoxEntry> gates;
    for (size_t i = 0; i < std::size(kContentLateGates); ++i)
    {
        EBoxEntry gate;
        gate.centre[0] = kContentLateGates[i][0], gate.centre[1] = 100.0f, gate.centre[2] = kContentLateGates[i][1];
        // The gates' centres stand 300 apart along z, twice this depth, so one step cannot be
        // inside two of them.
        gate.size[0] = 150.0f, gate.size[1] = 200.0f, gate.size[2] = 150.0f;
        // Gates 0 and 1 get 0x12 (on entry, once) and gate 2 gets 0x02, so it runs again at each
        // entry; the order of the table therefore matters.
        gate.mode = i < 2 ? 0x02 | 0x10 : 0x02;
        gate.conditions = {EBoxKinds::Named("EBXACTNAMECOND", 1, "Hero")};
        gate.actions = {EBoxKinds::Command(0.0f, "Play2DSound 0 SD_I_CONFIRM_S2DSB")};
        gates.push_back(gate);
    }
    const std::vector<uint8_t> bytes = EventBoxWriter::Bytes(gates);
    return std::string(bytes.begin(), bytes.end());
}

// The sector's own database: its respawn marks beside the level's.
std::string LateScenarioBytes()
{
    std::vector<ScenarioMarkEntry> respawns;
    for (const ContentLateRespawn& r : kContentLateRespawns)
    {
        ScenarioMarkEntry mark;
        // Appended, not "_" + name: the release build's compiler sees a false overlap in that.
        mark.identifier = "_";
        // Gives "_MK_RESPAWN01_RESPAWNMARK": the leading "_" asks for a new object and the last
        // word names its type. Scripts use the plain name set below.
        mark.identifier.append(r.name).append("_RESPAWNMARK");
        mark.name = r.name;
        // Three rows of axes, then the position. Negating both x and z is a half turn about the
        // vertical, not a mirror; MK_RESPAWN01 ends with (-400, 0, 1000).
        mark.matrix = {-1, 0, 0, 0, 1, 0, 0, 0, -1, r.at[0], 0, r.at[1]};
        mark.extras = ScenarioDbWriter::Respawn(0, 0, r.delay, r.uses);
        respawns.push_back(mark);
    }
    // Respawn marks go in section 17, apart from the level's plain marks (1), paths (2) and patrol
    // marks (18).
    const std::vector<uint8_t> bytes = ScenarioDbWriter::Bytes({{17, respawns}});
    return std::string(bytes.begin(), bytes.end());
}

// This text is a printf format: its six %.1f take the sentry's place, his post and the hero's
// start, and a literal percent sign must be doubled, so 'LATE%%d' %% self.sent reaches the script
// as 'LATE%d' % self.sent. The first tick loads the data before the boxes and the sentry, then
// returns, so reinforcements start at the second tick at the earliest. A tick that finds no
// respawn mark is not counted in sent and the next one tries again; LATE3 is the last.
const char kLateSectorScript[] =
    "# The late sector: the yard, whose level script loads its scenario data and its box set a\n"
    "# second after its start, as a later phase of a level does. Then the sentry, kept with the\n"
    "# sector, takes the yard, and each second a reinforcement comes from a respawn mark of the\n"
    "# reinforcement path, at most three; a box across the yard sends the sentry to his post.\n"
    "import __main__\n"
    "import scenaric, actors_type, skills, mark, path, event\n"
    "import weapon_rifle\n"
    "\n"
    "BOXES = 'W1L1S03_LATE_YB'\n"
    "\n"
    "class Actor:\n"
    "    def __init__(self, name):\n"
    "        self.actorName = name\n"
    "\n"
    "class Sentry(Actor):\n"
    "    # Kept with the sector (family 32, a variable of the main module by his name): where he\n"
    "    # stands and the behaviour he was last given come back when the player returns.\n"
    "    def __init__(self, name, data=None):\n"
    "        Actor.__init__(self, name)\n"
    "        self.currentBehaviourGenericName = None\n"
    "        scenaric.CreateActor(self, actors_type.TsAnimActor)\n"
    "        scenaric.SetModel(self, 'EN_SOLDIER_MODEL')\n"
    "        scenaric.SetPosition(self, vertex(%.1f, 0.0, %.1f))\n"
    "        scenaric.SetFamily(self, 4 | 32)\n"
    "        setattr(__main__, name, self)\n"
    "    def requestBehaviourFromScenaric(self, kind, behaviour, *args):\n"
    "        self.main(behaviour)\n"
    "    def main(self, behaviour):\n"
    "        self.currentBehaviourGenericName = behaviour\n"
    "        if behaviour == 'post':\n"
    "            scenaric.SetPosition(self, vertex(%.1f, 0.0, %.1f))\n"
    "    def initObjectiveFromObjectiveManager(self, argument):\n"
    "        # Told of his objective he counts it, and loads the sector's marks when the level has\n"
    "        # none yet: he needs them to find his post.\n"
    "        told = __main__.__dict__.setdefault('LATE_TOLD', {})\n"
    "        told[self.actorName] = told.get(self.actorName, 0) + 1\n"
    "        if not mark.Exist('MK_RESPAWN01'):\n"
    "            scenaric.LoadScenaricData('W1L1_SCE')\n"
    "    def delete(self):\n"
    "        if getattr(__main__, self.actorName, None) is self:\n"
    "            delattr(__main__, self.actorName)\n"
    "        scenaric.DeleteActor(self)\n"
    "\n"
    "# A sector's record makes again, in the main module, the kept actors the level has not made.\n"
    "__main__.Sentry = Sentry\n"
    "\n"
    "class Phase(Actor):\n"
    "    # Each second: the sector's data and the sentry at the first, then reinforcements.\n"
    "    def __init__(self):\n"
    "        Actor.__init__(self, 'Phase')\n"
    "        self.seconds = 0\n"
    "        self.sent = 0\n"
    "    def tick(self, *args):\n"
    "        self.seconds += 1\n"
    "        if self.seconds == 1:\n"
    "            scenaric.LoadScenaricData('W1L1_SCE')\n"
    "            scenaric.LoadEventBoxes(BOXES)\n"
    "            Sentry('SENTRY')\n"
    "            return\n"
    "        if self.sent >= 3:\n"
    "            return\n"
    "        at = path.GetRespawnMark('PT_REINFORCE', 0)\n"
    "        if at is None:\n"
    "            return\n"
    "        self.sent += 1\n"
    "        r = Actor('LATE%%d' %% self.sent)\n"
    "        scenaric.CreateActor(r, actors_type.TsAnimActor)\n"
    "        scenaric.SetModel(r, 'EN_SOLDIER_MODEL')\n"
    "        scenaric.SetPosition(r, mark.GetMarkPosition(at))\n"
    "        scenaric.SetFamily(r, 4)\n"
    "\n"
    "def begin(*args):\n"
    "    global phase\n"
    "    scenaric.LoadLevel('W1L1_LEVEL_WL')\n"
    "    scenaric.LoadAStar('W1L1_NAV_AS')\n"
    "    hero = Actor('Hero')\n"
    "    scenaric.CreateActor(hero, actors_type.Hero)\n"
    "    scenaric.SetModel(hero, 'HE_HERO_MODEL')\n"
    "    scenaric.SetPosition(hero, vertex(%.1f, 0.0, %.1f))\n"
    "    scenaric.SetFamily(hero, 1 | 32)\n"
    "    scenaric.SetMaxHitPoints(hero, 100, 0)\n"
    "    scenaric.SetHitPoints(hero, 100)\n"
    "    skills.NewAddSkill(hero, skills.MS_HEROMOVE, None)\n"
    "    rifle = Actor('rifle')\n"
    "    scenaric.CreateActor(rifle, actors_type.WeaponShoot)\n"
    "    weapon_rifle.Setup(rifle)\n"
    "    scenaric.AddToInventory(rifle, 'RIFLE', 'TX_WEP_GARAND_NAME_TXT')\n"
    "    scenaric.SetObjectInHand(hero, rifle)\n"
    "    phase = Phase()\n"
    "    scenaric.CreateActor(phase, actors_type.TsDummyActor)\n"
    "    scenaric.AddEventActor(phase, event.timer1, 0, phase.tick, 1.0)\n"
    "    scenaric.CreateCameras()\n"
    "    scenaric.ShowInGameBoardControl()\n"
    "\n"
    "def end(*args):\n"
    "    # The level's actors go with it: the sentry's name is free for the next entry.\n"
    "    if hasattr(__main__, 'SENTRY'):\n"
    "        delattr(__main__, 'SENTRY')\n"
    "\n"
    "scenaric.SetBeginEnd(begin, end)\n";

/// The script with the sentry's places and the hero's start put in.
std::string LateSectorScript()
{
    // sizeof counts the whole array with its terminator, which a pointer would not give. The six
    // 4-character placeholders and two doubled percent signs free 26 characters, so with the 64
    // extra there are 90 for the numbers, 15 each. Longer output would be cut at the end, where
    // the script registers begin and end.
    char text[sizeof(kLateSectorScript) + 64];
    // The order follows the placeholders down the text. The sentry's pairs are (x, z), giving
    // vertex(600.0, 0.0, -250.0) and then vertex(-700.0, 0.0, 1000.0), while the hero's start has
    // a height too, so its z is element 2.
    std::snprintf(text, sizeof(text), kLateSectorScript, kContentLateSentry[0][0], kContentLateSentry[0][1],
                  kContentLateSentry[1][0], kContentLateSentry[1][1], kLevelHeroStart[0], kLevelHeroStart[2]);
    return text;
}
} // namespace

std::vector<ContentGroup> ContentLateSectorGroups()
{
    // A script's text is a resource's body: kept for the program's life.
    static const std::string script = LateSectorScript();
    // The script loads its box set by id, so "W1L1S03_LATE_YB" here and BOXES in the script must
    // change together. The data entries carry the functions that build their bytes; the script
    // entry carries a pointer into the static string above.
    return {{kContentLateSector,
             {{"W1L1S03_LATE_YB", "w1l1s03\\late.yb", ContentKind::Data, {}, nullptr, LateEventBoxBytes},
              {"W1L1S03_GATE_YB", "w1l1s03\\gate.yb", ContentKind::Data, {}, nullptr, GateEventBoxBytes},
              {"W1L1S03_SCE", "w1l1s03\\scenario.sce", ContentKind::Data, {}, nullptr, LateScenarioBytes},
              {"W1L1S03_PY", "w1l1s03.py", ContentKind::Script, {}, script.c_str()}}},
            // Launched, it has a label group without pages.
            {"W1L1S03label", {}}};
}
