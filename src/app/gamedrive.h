// The drive mode of the game binary: a file named by VELMORAN_DRIVE scripts a whole run, so a
// run without a person is the same on every machine. Each frame moves the performance counter
// and the sound layer's time on by a fixed step; keys are pressed at given frames or a number
// of frames after a state is entered; frames are saved as PNG by name; state switches,
// overlays, questions and group loads go to a trace; a bound ends the run; a line can take the
// display adapter away.
//
// What the trace says by itself, after the frame it happened in:
//     state <id> frame <f>        the state switched to another, then "layers ..." with the groups
//                                 of every layer
//     reentered <id> frame <f>    the state switched to itself: it left and entered again (the
//                                 frames of "on" still count from the state line)
//     overlay <id> on <under> frame <f>   a state was pushed over another (the pause menu, the map,
//     overlay <id> off <under> frame <f>  the inventory, the save screen over the stage); off lines
//                                 come before the state line of the same frame, on lines after
//     question <state> on frame <f>   a yes/no question shows (the debriefing's save question,
//     question <state> off frame <f>  the save screen's questions) or went
//     end <code> frames <n> groups <g> records <r>   the run ended, then "counts end ..." as
//                                 the counts event below says
//
// The file, one command a line ('#' starts a comment):
//     step <ticks>                performance-counter ticks per frame (10 MHz; default 166667)
//     bound <frames>              the run ends after that many frames
//     trace <path>                where the trace goes (default: standard output)
//     frametrace <path>           after every frame the stage is the current state (under an
//                                 overlay too), one line to that file: "frame <f> entry <e> +<n>
//                                 over <id>", the stage's entry counted from 1 (a switch to it or
//                                 a re-entry), the frames since that entry (0 for the entry's own
//                                 frame) and the overlay on top ("-" for none), then, each after
//                                 " | ": "hero <actor>" (or "hero none"), "actor <actor>" for every
//                                 other listed actor, "queued <events>", "boxes <set> <flags>
//                                 waiting <actions>" (a 1 for each box still armed, "none" for
//                                 the set and its flags without one; the actions waiting, those
//                                 the sets let go left too), "marks <locked> <held> <uses>" (the
//                                 scenario database's marks locked and held, the respawn marks'
//                                 uses left), "respawn <mark> uses <u> usable <0|1> since <s>" for
//                                 each respawn mark (the seconds of game time since its last use,
//                                 or since the entry's start), "triggers <t>", "sounds
//                                 [<sound>]..." (the live channels' sounds, by slot), "music
//                                 [<stream> <volume>]..." (the streams playing), "effects <objects>
//                                 <emitters> <linked>", "hud hidden|shown [health <g>] hits <n>
//                                 from <side> faded <0|1> alarm <mode> [<r,g,b,a>] [message <text>]" (the
//                                 gauge once shown; the hit markers shown and the side of the
//                                 last hit, the health group faded, the alarm's mode and, while it
//                                 blinks, its colour), "camera <x>
//                                 <y> <z> looking <x> <y> <z>" (its place and its direction), "fade
//                                 <shown> <level> <done>" (the screen's fade), "alive <n>" (the
//                                 actor objects alive), "inventory <global> <sector>" (the logical
//                                 items), "objectives [<i>:<active><done>]..." and "shots
//                                 [shot ...]..." (each projectile that ended in the frame:
//                                 "shot <shooter> fired +<n> from <x> <y> <z> ends <x> <y> <z>
//                                 world <ground> <flags>|actor <name>|out screen <x> <y>|off
//                                 cross <x> <y>|none [sight clear|blocked]": the actor whose
//                                 weapon fired it, the frame it left in (counted from the
//                                 stage's entry as the line's "+<n>"; "?" and "screen unknown"
//                                 when that frame is too long ago), where it left and where it
//                                 ended (where it met what it struck), what it struck (the
//                                 level's world with its surface's ground id and flag byte, an
//                                 actor, or nothing: it flew out), where the picture on the
//                                 screen when it left (the frame before: a shot leaves by what
//                                 the last frame showed) showed that point and its cross-hair
//                                 (pixels from the top left; "none" while the sight is hidden),
//                                 and whether that frame's camera saw the point: its line meets
//                                 neither the level (passing what shots pass) nor a standing
//                                 figure's or a door's shot set; " lost <n>" after more than 64
//                                 in a frame); an actor is
//                                 "<name> at <x> <y> <z> facing <x> <z> hp <h> [skill <s>] [move
//                                 <m> static <t>] [rounds <r> <stock>] [state <c>] [head <x> <y>
//                                 <z> [limbs <x> <y> <z>...]] [weapon <choice>
//                                 [<item>:<rounds>/<stock>]...] events [<id>:<value>]..." (the
//                                 active events, a timer's value the seconds it has left; a
//                                 figure's head bone where it is drawn, and, dead or with his
//                                 head under 60 over his feet, every other bone of his skeleton
//                                 but the root where it is drawn, in the skeleton's order)
//     frames <folder>             where saved frames go (default: "frames")
//     fault adapter               the display layer offers no adapter
//     fault kill <file name>      the process kills itself (SIGKILL) once a whole-file replacement
//                                 of a file of that name has its bytes in the temporary, before
//                                 the rename
//     pad                         a pad is plugged in from the start (the drive's own: the
//                                 machine's pads are not seen), its sticks centred and its buttons
//                                 up; "stick" lines move its sticks and the pad's button names
//                                 (SCE_PADL1, SCE_PADRdown ...) press its buttons in "key" and
//                                 "hold" lines
//     sound [<hz>]...             the sound layer plays into memory instead of a device; "hear"
//                                 lines read what it played, and how loud each pitch given (up to
//                                 24, 20 to 20000 hertz) sounded in it
//     timing <skip>               every visit of a state traces its frames' wall time, leaving out
//                                 its first <skip> frames: "timing state <id> frames <n> mean_us
//                                 <m> p99_us <p>" when it is left and at the end
//     at <frame> key <VK_NAME>    press and release the key before that frame (frames count from 1);
//                                 VK_LBUTTON, VK_RBUTTON and VK_MBUTTON are the mouse's buttons,
//                                 SCE_PAD... the buttons of the drive's pad ("pad")
//     at <frame> hold <VK_NAME> <n>  the key goes down before that frame and up n frames later
//     at <frame> mouse <dx> <dy>  the mouse moves by that many counts before that frame
//     at <frame> stick <left|right> <x> <y>  the pad's stick is pushed there before that frame and
//                                 stays until the next line for that stick: x to the right, y
//                                 away from the player, each in whole hundredths from -100 to
//                                 100 (0 0 lets it go); "stick ... refused: no pad" without "pad"
//     at <frame> hear             after that frame, trace "hear frame <f> left <l> right <r>": the
//                                 root mean square of each channel the sound layer played since
//                                 the last hear line (since the start for the first), then for each
//                                 pitch of the sound line " pitch <hz> left <l> right <r>": the
//                                 amplitude of a tone of that pitch in each channel over the same
//                                 span; "hear frame <f> none" without "sound"
//     at <frame> save <name>      save the frame drawn then as <folder>/<name>.png
//     at <frame> memory           after that frame, trace "memory frame <f> rss_kb <r> peak_kb <p>
//                                 allocations <a> new <n>": the resident and peak resident
//                                 memory, the framework's allocations (any thread) and the
//                                 operator new calls of the main thread since the last memory
//                                 line (since the start for the first)
//     at <frame> hero             after that frame, trace the script world's hero as the head-up
//                                 display and the weapon wheel read it: "hero frame <f> state <s>
//                                 hit_points <h> of <max> item <name> rounds <r> magazines <m>
//                                 weapons", "<name> <rounds> <magazines>" for each weapon of the
//                                 weapon list, "equipment" and the same for each item of the
//                                 equipment (-1 -1 for no firearm); or "hero frame <f> none"
//     at <frame> command <line>   run the rest of the line through the console before that
//                                 frame (a cheat or a scenario command, as a person types it);
//                                 traced "command <line> frame <f> answer <a>", the console's
//                                 answer: 0 done, 1 failed, 2 no such command
//     at <frame> actors           after that frame, trace a line for each animated actor of the
//                                 script world (the hero first): "actor <name> frame <f> at <x>
//                                 <y> <z> feet <y> ground <y> hp <h> ammo <a> screen <x> <y>":
//                                 where its node stands, the height of its lowest skinned vertex,
//                                 the height of the level's ground under it (a line down from a
//                                 metre above its feet; "none" when it meets nothing), its hit
//                                 points, the rounds in the magazine of the gun in its hand
//                                 ("none" without one) and where its chest (bone "Upper_Torso")
//                                 falls in the frame, in pixels from the top left ("off" when
//                                 behind the camera), then " stock <s> move <m> static <t>"
//                                 [" state <c>" for the hero], " box <left> <top> <right>
//                                 <bottom>": where its skinned vertices fall in the frame ("box
//                                 off" when one lies behind the near plane), and " sight clear"
//                                 or " sight blocked": whether the line from the camera to its
//                                 chest meets the level's world or another actor; for a degree
//                                 of freedom (a door) "dof
//                                 <name> frame <f> turned <d> middle <x> <y> <z> screen <x> <y>
//                                 radius <r>": its turn as on the scene line below, the middle
//                                 of the model it moves (its node's first child, its bounding
//                                 sphere's centre) in the world and in the frame, and that
//                                 sphere's radius in pixels at that depth (no radius when off)
//     at <frame> scene            after that frame, trace "scene frame <f>", then "actor <name> hp
//                                 <h> at <x> <y> <z> [skill <s>] [turned <d>] [state <c>]" for
//                                 every listed actor (position in whole units, "-" without a
//                                 node; turned: for a degree of freedom, the whole degrees its
//                                 node's x axis has turned from +x towards +z), "hud <text>"
//                                 for the message the in-game display shows, then "objective <i>
//                                 active <a> done <d>" for each of the profile's objectives
//     at <frame> counts           after that frame, trace "counts frame <f> effects <e> bound <b>
//                                 debris <d> fades <a> bodies <p> triggers <t> projectiles <j>
//                                 impacts <i> casings <c> actors <l> objects <o> events <q>
//                                 boxes <x> cameras <m> sounds <s>": the emitters linked in the
//                                 effect manager's render lists, the effect objects holding
//                                 emitters, the debris launches, the pending fades, the physics
//                                 bodies, the live triggers, the live objects of the ammunition's
//                                 rings, the script world's listed actors, the actor objects alive
//                                 (the triggers' pool left out), the queued events, the event
//                                 boxes, the registered cameras and the live sounds that ride a
//                                 node; what a sector makes, so all 0 once the world is reset
//     at <frame> sight            after that frame, trace the in-game display's cross-hair: "sight
//                                 frame <f> shown <s> gap <g> centre <x> <y>": 1 when its corner
//                                 segments are drawn, the gap between them and its centre, a
//                                 fraction of the screen's width (the last spread it was given),
//                                 and where its centre stands (fractions of the screen)
//     at <frame> aim              after that frame, trace the line of the gun in the hero's
//                                 hand as a shot leaves along it before its spread (from its
//                                 muzzle, or without one from the hero's first shooting frame,
//                                 at the point he aims at, else along his facing; short of a
//                                 wall between his body and either): "aim frame <f> muzzle
//                                 <x> <y> <z> along <dx> <dy> <dz> meets <x> <y> <z> screen <x>
//                                 <y> cross <x> <y>|none sight clear|blocked shot <dx> <dy> <dz>
//                                 ...": where a shot along the line
//                                 would stop (what the shot strikes and passes: the level's
//                                 world and the actors it collects, the hero left out; "meets
//                                 none" when it flies out), where that point falls in the frame
//                                 and where the cross-hair's centre stands (pixels from the top
//                                 left; "none" while it is not drawn), whether the camera's
//                                 line to the point meets anything (the level or a standing
//                                 figure's or door's shot set, the gun left out), and
//                                 the way the gun's last shot left (its spread and the aim's
//                                 help included), then " bend <y> look <y>": the forward y the
//                                 hero's upper body bends by and the camera's; "aim frame <f>
//                                 none" without a gun
//     at <frame> world            after that frame, trace "world frame <f>", then what the world
//                                 holds that a stage entry may meet again, a line each, all
//                                 starting "world ": "path <name> marks <m> alarm <a> ambush <b>
//                                 search <s> respawn <r>" for each path of the mark system's
//                                 database, "marks locked <l> held <h> uses <u> refs <r>" (marks
//                                 locked, held, the respawn marks' uses left, the references
//                                 held on every mark), "boxes <set> <n>" (the loaded event-box
//                                 set and its boxes, "boxes none"), "marker <objective> <action>
//                                 shown <s> emitters <e>" for each objective action's marker,
//                                 "effects objects <o> bound <b> emitters <e> linked <l>" (the
//                                 effect objects, those holding emitters, their emitters, the
//                                 emitters in the render lists), "triggers <t>", "sounds <s>"
//                                 (every live channel), "actor <name> hp <h> of <max> weapon <w>"
//                                 for each listed actor, "hero weapons [<name> <rounds>
//                                 <magazines>]...", "inventory global <g> sector <s>" (logical
//                                 items), "pending profile <names> manager <state>" (the
//                                 profile's raised requests, "none"; the state the manager is
//                                 to switch to, 0 for none), "dof <name> turned <d>" for each
//                                 listed degree of freedom (as on the scene line) and "memory
//                                 rss_kb <r>"
//     at <frame> seed             before that frame, the game's random streams start again as
//                                 at the program's start: the framework's generator words, the
//                                 engine's generator and the effects' shared particle seed
//     at <frame> wait <path>      before that frame, trace "wait <path> frame <f>" and hold the
//                                 run (its frames and its clock) until a file exists at path, so
//                                 that whoever drives the run can change what it reads next (a
//                                 sector's files between two entries); after ten minutes without
//                                 it, trace "wait <path> frame <f> timed out" and go on
//     on <state> [+<n>] <event>   the same, n frames (default 1) after the state was entered (the
//                                 state line's frame; an overlay is never entered this way, the
//                                 frames under it count from the state below)
//     on <state>/<v> [+<n>] <event>  the same in the v-th visit of the state only (its v-th state
//                                 line, from 1)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Vector;
class W3dNode;

struct GameDriveEvent
{
    enum Kind : int32_t
    {
        kKey,
        kSave,
        kHold,
        kMouse,
        kMemory,
        kCommand,
        kHero,
        kScene,
        kActors,
        kCounts,
        kSight,
        kWorld,
        kAim,
        kSeed,
        kStick,
        kHear,
        kWait,
    };
    /// Key codes from here on are the drive's pad's buttons (the code less this).
    static constexpr int32_t kPadButton = 0x100;
    Kind kind = kKey;
    /// -1 for a frame number, else the state whose entry the frame counts from.
    int32_t state = -1;
    /// The visit of the state (its state lines counted from 1), 0 for every visit.
    int32_t visit = 0;
    /// The frame number, or the frames after the state's entry (1 or more).
    int64_t frame = 0;
    int32_t keyCode = 0;
    std::string name;       ///< the key's name, the saved frame's name, the console line or the stick
    int64_t frames = 0;     ///< how long a held key stays down
    int32_t dx = 0, dy = 0; ///< a mouse move; a stick's place in hundredths
};

struct GameDriveScript
{
    int64_t step = 166667;
    long bound = 0;
    std::string trace;
    std::string frameTrace; ///< the file of the stage's frame lines; empty for none
    std::string frames = "frames";
    bool adapterFault = false;
    std::string killOnReplace; ///< the file name whose replacement ends the process
    int64_t timingSkip = -1;   ///< frames left out of each state's timing; -1 for no timing
    bool pad = false;          ///< a pad plugged in from the start
    bool sound = false;        ///< the sound layer plays into memory
    bool undrawn = false;      ///< only the frames the drive saves are drawn
    std::vector<double> pitches; ///< the pitches the hear lines measure (hertz)
    std::vector<GameDriveEvent> events;
};

/// Reads a drive file's text into script; a line it cannot use is skipped, and what was wrong
/// with it is added to the answer ("line <n>: <what>"), one line each. Empty when all was read.
std::string GameDriveParse(const std::string& text, GameDriveScript* script);

// ---- The run ----------------------------------------------------------------------------

/// Before the application shell: reads the file VELMORAN_DRIVE names, freezes the performance
/// counter and sets the adapter fault. Bad lines are reported on stderr and skipped; a file that
/// cannot be read is reported and the run goes on undriven. 1 when a drive file runs the program.
int32_t GameDriveStart();
/// The drive file's frame bound, 0 for none (or no drive file).
long GameDriveFrameBound();
/// Before each frame: the counter moves one step, the keys due are pressed.
void GameDriveBeforeFrame();
/// After each frame: the events due are traced and the frames due saved, then a state switch
/// with the groups of every layer, the overlays pushed or gone and the questions shown or gone.
void GameDriveAfterFrame();
/// Called by the game binary's operator new, before it allocates; counted when a memory line is
/// asked for and the call is on the thread that started the drive. Allocates nothing.
void GameDriveNoteNew();
/// Plays a script's events in the running drive as if its file had them, an "at" frame counted
/// from the frame last run; the events an earlier call added go, and every key held goes up.
/// The script's settings (step, bound, trace, frames, faults, timing, pad, sound) are not taken:
/// they are the run's. False without a drive.
bool GameDrivePlay(const GameDriveScript& script);
/// After the application shell returned: traces the exit code, the groups and group records
/// left, and the counts.
void GameDriveEnd(int exitCode);

/// The counts line's text after its frame: "effects <e> bound <b> debris <d> fades <a> bodies <p>
/// triggers <t> projectiles <j> impacts <i> casings <c> actors <l> objects <o> events <q> boxes
/// <x> cameras <m> sounds <s>". Readable before the game starts and after it has shut down.
std::string GameDriveCounts();
/// The world line's entries after its frame (each without the "world " before it).
std::vector<std::string> GameDriveWorld();
/// The frame line's text after "over <id>": the actors, boxes, triggers, sounds, effects, head-up
/// display, camera, objectives and shots as the frame left them, each after " | "; frame is the
/// frame's count from the stage's entry (the line's "+<n>").
std::string GameDriveFrameLine(int64_t frame);
/// The frame line's shot record on (the projectiles' ends are noted) or off.
void GameDriveRecordShots(bool on);
/// Whether the line from the eye to a little short of the point meets the level (passing what
/// shots pass) or an enabled actor's shot set other than the hero's (a figure standing, a closed
/// door, whatever its set's mask); ignore is a node left out (null for none).
bool GameDriveSightBlocked(const Vector& eye, const Vector& point, const W3dNode* ignore);
/// The game's random streams back to their start: the framework's words, the engine's generator
/// and the effects' shared particle seed.
void GameDriveSeedRandom();
