// AnimMoveCtrl: moves an animated actor by its animations. The root bone's translation is
// taken out of each channel's pose, accumulated over the frame, turned into a world step
// after the motor's blend and applied to the actor's node (or through its ground snap); the
// actor turns by the animation's root yaw or by an angle the movement skill gives. Each rule it
// keeps around the figure lives in a file of its own, named in the banners below.
#pragma once

#include "hbperclassfreelist.h"
#include "hbptr.h"
#include "hbroot.h"
#include "vector.h"

#include <cstddef>
#include <cstdint>

class RdAnimation;
class RdAnimMotor;
class RdChannel;
class ScriptWorldManager;
class TsActor;
class TsAStarPathfinder;
struct World;
class W3dAnimObject;
struct Frame;
struct Sphere;
namespace animmove
{
struct FigureBody;
}

class AnimMoveCtrl : public HbRoot
{
    HB_DECLARE_CLASS_DESC();
    HB_DECLARE_CLASS_POOL();

public:
    static constexpr int32_t kPoolSize = 40;
    /// The skeleton's root bone ("DummyRootBone"), whose motion moves the actor.
    static constexpr int32_t kRootBone = 1;
    static constexpr float kNoMaximum = 3.4028235e38f;

    // Mode bits: what the guarded move tests.
    static constexpr uint32_t kModeWalls = 1;
    static constexpr uint32_t kModeActors = 2;
    static constexpr uint32_t kModeWalkable = 4;
    static constexpr uint32_t kModeApproach = 8;

    // Flags.
    static constexpr uint32_t kAlongDirection = 0x1;
    static constexpr uint32_t kStopOnGoal = 0x2;
    static constexpr uint32_t kApplyYaw = 0x4;
    static constexpr uint32_t kScaleStep = 0x8;
    static constexpr uint32_t kFollowGround = 0x10;
    static constexpr uint32_t kSlideWalls = 0x20;
    static constexpr uint32_t kSlideActors = 0x40;
    static constexpr uint32_t kKeepUnslid = 0x80;
    static constexpr uint32_t kPresetRootX = 0x100;
    static constexpr uint32_t kPresetRootY = 0x200;
    static constexpr uint32_t kPresetRootZ = 0x400;
    static constexpr uint32_t kWeightRootMotion = 0x800;
    static constexpr uint32_t kCurrentChannelOnly = 0x1000;
    static constexpr uint32_t kReverseStep = 0x2000;

    // Result flags of the last frame.
    static constexpr uint32_t kHitActor = 1;
    static constexpr uint32_t kOffWalkable = 2;
    static constexpr uint32_t kHitWall = 4;
    static constexpr uint32_t kGroundRefused = 8;

    // Bone probes.
    static constexpr int32_t kMaxBoneTargets = 3;
    static constexpr int32_t kProbeLine = 0;
    static constexpr int32_t kProbeSphere = 1;
    /// The arena every controller's probe block comes from.
    static constexpr size_t kProbeArenaBytes = 10240;

    /// The wall triangle of the last frame whose material marks it as a special wall (its
    /// third colour byte holds 0x80 or 0x10): ladders and the like. Only what touches records
    /// one: the model's finer collision spheres when it has them, else its bounding sphere.
    struct WallRecord
    {
        int32_t set;
        Vector normal;
        Vector points[3];
        uint8_t colour[4]; ///< red, green, blue, alpha
    };

    // ---- The controller and the frame's asks (animmovectrl.cpp) ----

    /// Hooks the root-motion callback on the root bone and the per-frame step after the
    /// blend of the actor's motor (its animated model, which this holds until destroyed).
    explicit AnimMoveCtrl(TsActor* actor);
    /// Removes every animation channel of the motor (with its loop callback), the root
    /// channel and both callbacks.
    ~AnimMoveCtrl() override;

    /// The frame's accumulation, turn, yaw and step cleared, no maximum, scale 1; the root
    /// channel removed; mode, flags, family mask and results 0.
    void Reset();
    /// Starts the animation on the profile at start ticks, its weight ramping from 0 to 1 over
    /// blendIn ticks, as the current channel whose root bone moves the actor. An empty handle
    /// when the motor cannot start it.
    HbHandlePtr PlayAnim(RdAnimation* animation, int32_t profileId, int64_t blendIn, int64_t start, int32_t loop);

    void SetMode(uint32_t mode) { mMode = mode; }
    void SetFlags(uint32_t flags) { mMoveFlags = flags; }
    uint32_t GetMode() const { return mMode; }
    uint32_t GetMoveFlags() const { return mMoveFlags; }
    /// The turn for this frame, degrees about the vertical.
    void SetTurnAngle(float degrees) { mTurnAngle = degrees; }
    /// The movement skills' name for the turn angle.
    void SetSpeed(float degrees) { mTurnAngle = degrees; }
    /// Normalised; a zero vector stays zero.
    void SetDirection(const Vector* direction);
    /// The point with y = 0; sets kStopOnGoal.
    void SetGoal(const Vector* point);
    /// The longest step of this frame.
    void SetMaxStep(float distance) { mMaxStep = distance; }
    /// The factor kScaleStep applies to this frame's step.
    void SetStepScale(float scale) { mStepScale = scale; }
    /// For this frame's step: the node's place taken up or down no further than these heights (and
    /// no further out of them where it stands outside them). A climb keeps to its ladder with it,
    /// whatever the length of the animation's own motion.
    void SetHeightRange(float low, float high)
    {
        mHeightLow = low;
        mHeightHigh = high;
    }
    /// The height range set for the frame's step, until the step takes it.
    void GetHeightRange(float* low, float* high) const
    {
        *low = mHeightLow;
        *high = mHeightHigh;
    }
    void SetFamilyMask(uint32_t mask) { mFamilyMask = mask; }

    /// The level's static (collision) and dynamic (main) worlds the wall test uses; Reset
    /// takes them from the script world's current level.
    void SetCollisionWorlds(World* staticWorld, World* dynamicWorld)
    {
        mStaticWorld = staticWorld;
        mDynamicWorld = dynamicWorld;
    }
    /// The level's path-finding graph, whose cells are the walkable area (null: no test). The
    /// script world gives it when the level loads its graph and takes it back when the level
    /// lets it go; a graph destroyed meanwhile reads as none.
    static void SetLevelGraph(TsAStarPathfinder* graph);
    static TsAStarPathfinder* GetLevelGraph();

    /// The actor moved; null once it is gone.
    TsActor* GetActor();
    uint16_t GetRootChannelId() const { return mRootChannelId; }
    uint16_t GetCurrentChannelId() const { return mCurrentChannelId; }

    /// Each loop of a looping channel (data: the actor): the channel's last root position
    /// goes back by the loop's displacement, so the next delta continues smoothly.
    static void OnLoop(uint16_t channelId, void* data);

    // ---- What the last frame did (animmovectrl.cpp) ----

    /// The actor touched in the last frame, or null (also once that actor is gone).
    TsActor* GetTarget();
    /// The result flags of the last frame.
    uint32_t GetFlags() const { return mResultFlags; }
    /// The length of the step applied last frame (0 when none was).
    float GetLastDistance() const { return mLastDistance; }
    /// The special wall met last frame (set 0 when none).
    const WallRecord& GetWallRecord() const { return mWall; }

    // ---- Bone probes (animmovectrl.cpp) ----

    /// Whether the bone probe at index is enabled (0 for an index without a probe).
    int32_t IsBoneTargetSet(int32_t index) const;
    /// Appends a disabled probe on the bone's frame of the actor's model: kind kProbeLine
    /// (a line from the bone to the offset) or kProbeSphere (a sphere of the radius at the
    /// bone that walls push back by the push factor). The index, or -1 for an unknown bone,
    /// a full set of probes, or no room left in the shared probe arena.
    int32_t AddBoneTarget(int32_t boneId, float radius, float pushFactor, int32_t kind, const Vector* offset);
    /// The probe at index made again as AddBoneTarget makes one (disabled); the index, or -1
    /// for an index without a probe or an unknown bone (the probe is then left as it was).
    int32_t ReplaceBoneTarget(int32_t index, int32_t boneId, float radius, float pushFactor, int32_t kind,
                              const Vector* offset);
    /// Enables the probe from the bone's current position, with the offset when given.
    void SetBoneTarget(int32_t index, const Vector* offset);
    void ClearBoneTarget(int32_t index);
    /// Every probe disabled, with its hit flag.
    void ClearBoneTargets();
    /// Whether the probe met something last frame.
    int32_t IsBoneTargetHit(int32_t index) const;
    /// The probe's offset, or null for an index without a probe.
    const Vector* GetBoneTargetOffset(int32_t index) const;
    /// The probe's smoothed push of the last frame, or null.
    const Vector* GetBoneTargetPush(int32_t index) const;

    // ---- The figure (animmovefigure.cpp, animmovefigure.h) ----

    /// How high over his feet a figure's head stands as his posture puts it: the highest his pose
    /// took it in the last kHeadHoldSeconds (a gait's bob does not lower his body, a crouch held
    /// does); -1 before his first step, or without a head the scripts named.
    float GetHeadAbove() const { return mHeadAbove; }
    /// How high over his feet his figure reaches: the top of his drawn head, as his posture holds
    /// it (the one answer every rule reads: the walls and bodies he meets, the put-out, the ground,
    /// the room to stand, the camera). 0 for no figure.
    float FigureTop() const;
    /// How high over his feet his figure reaches standing upright: the top of his head the highest
    /// he has stood it, and never lower than FigureTop. 0 for no figure.
    float StandingTop() const;
    /// Whether he has room to stand up where he stands: his figure standing upright (his columns up
    /// to StandingTop) meets no face of the level and no body walkers meet above his waist. Every
    /// change of state that raises him asks it.
    bool RoomToStand() const;
    /// The same, his feet moved by way (along the ground: on the ground he finds there); overOnly:
    /// only what is over him counts (the faces that look down on him), no wall and no body.
    bool RoomToStandAt(const Vector& way, bool overOnly) const;
    static constexpr double kHeadHoldSeconds = 1.0;

    // ---- The level's solids (animmovewalls.cpp) ----

    /// Whether the point stands inside a closed solid of the level's static world: there, faces
    /// seen from behind never hold a walker.
    bool InsideLevelSolid(const Vector& point) const;

    // ---- The bodies walkers meet (animmovebodies.cpp) ----

    /// Whether the mover, as it stands now (turned or moved by its skill since its last step),
    /// touches an actor of the family mask, as the approach mode judges it: the result's actor
    /// flag and the touched actor are set as a step's are.
    bool TouchesApproachedHere();

    // ---- On the ground (animmoveground.cpp) ----

    /// The ground snap of the walker set on the ground by anything but his own step (a script's
    /// placement, a stage's start, a skill's move, a ladder's foot), with the rule of his body
    /// that his steps keep (SetOnGround). 1 moved, 0 not (no ground).
    int32_t PlaceOnGround(const Vector* offset);

    // ---- Out of a body (animmoveputout.cpp) ----

    /// A figure standing in a body, whatever his state, is put out of it by the shortest straight
    /// way on his side of it that he could walk and stand at the end of (WayOut: no wall, no other
    /// body, ground all along, on the level's graph too for a walker it keeps: all but the
    /// player's hero); only: that
    /// body alone (all when null); moving: the way that body moves, and he is put out only ahead of
    /// it. 0: he stands in none (or is no figure, or not solid); 1: put out; -1: no such way (or
    /// he stands on no ground, climbing or in the air), and he stays.
    int32_t PutOutOf(const TsActor* only, const Vector* moving);

    /// Whether his body, carried from where he stands along the way (straight, up or down as
    /// well), would stand in another's somewhere on it: a way he could not be put out of a body
    /// on (in the air, off a ladder's top) is taken only when this answers no.
    bool BodyOnWay(const Vector& way) const;

    // ---- Room to turn over (animmoveroom.cpp; room to stand up: MoveHeadroomClear in gameplay) ----

    /// How far out along his facing a figure turning over (a roll) reaches from his axis: his
    /// head goes round his pelvis, about as far from it as his waist is over his feet, and his
    /// head's own size past that. 0 for no figure.
    float TurningOverReach() const;
    /// For this frame's step, he turns over: the turn he is given keeps this reach ahead along his
    /// facing (and behind him, once his head has gone over) clear of the level's upright faces and
    /// of the bodies walkers meet, or is not taken, so no part of him swings through them.
    void SetReach(float reach) { mReach = reach; }
    /// Whether that reach, out from where he stands along his facing, meets a face or a body, or
    /// where the roll stands him up he has no room to stand: he has no room to turn over there.
    bool ReachMetAhead() const;
    /// Whether he has room to stand up where a roll along the horizontal unit way ends: at the end of
    /// its reach and a little short of it.
    bool RoomToLand(const Vector& way) const;

    // ---- The fall (animmovefall.cpp) ----

    /// A dying state laid him down: his fall and his lying figure are kept out of solids as a dead
    /// man's are, whatever his hit points. Reset stands him up again.
    void SetDown() { mDown = true; }

private:
    // ---- The controller: root motion, the step, the guarded move (animmovectrl.cpp) ----

    static void OnRootBone(void* keyFrame, RdChannel* channel, void* data);
    static void OnAfterBlend(RdAnimMotor* motor, void* data);
    static void OnStill(RdAnimMotor* motor, void* data);
    static void ClearRootBone(void* keyFrame, void* data);
    static void RemoveLoopCallback(RdChannel* channel, void* data);

    /// What a step's tests leave for the skills to read (the result flags, what it touched, the
    /// pushes, the wall met): kept over the tests along a trial way, which is no step of his.
    struct StepResults
    {
        uint32_t flags = 0;
        HbHandlePtr touched;
        Vector push = {0, 0, 0}, pushOther = {0, 0, 0};
        bool pushAtEdge = false;
        WallRecord wall = {};
    };
    StepResults KeepStepResults() const;
    void PutBackStepResults(const StepResults& kept);
    void RootMotion(void* keyFrame, RdChannel* channel);
    void Step();
    void ClearFrame();
    void RemoveRootChannel();
    void RunBoneProbes();
    /// The result flags for the candidate step from the node's position moved by from (the
    /// faces met as the step runs into them from there); fills mPush.
    uint32_t TestPosition(const Vector& step, const Vector& from = Vector{0, 0, 0});
    bool IsWalkable(const Vector& position) const;
    /// Whether the step may be applied; may change it (up to what it meets, and a slide).
    bool GuardedMove(Vector* step);
    /// The largest share of the step from the node's position moved by from (in sixteenths)
    /// whose place meets nothing; metShare, the least that meets something.
    float FreeShare(const Vector& step, const Vector& from, float* metShare);

    // ---- The figure (animmovefigure.cpp) ----

    /// Takes his head's place for the frame's step into the held height.
    void HoldHead();

    // ---- The level's faces (animmovewalls.cpp) ----

    /// The model's bounding sphere, then its finer spheres, moved by from and the step, against
    /// the level's walls the step runs into.
    bool TestWalls(const Vector& from, const Vector& step);
    bool TestWallsFrom(const Vector& from, const Vector& step);
    /// The sphere against the static world's walls the step runs into, those reaching below top
    /// only; fills push (and other, the second face of a corner met) and, when record, the
    /// special-wall record from the last special wall counted. Whether a wall counted.
    bool TestWallSphere(const Sphere& sphere, const Vector& step, Vector* push, bool record, Vector* other = nullptr,
                        float top = kNoMaximum, bool* edge = nullptr);
    /// The movement collision set's frame spheres with the node moved by offset, met by the
    /// step: whether one meets a wall (push from the first that does). Null found when the model
    /// has none.
    bool TestFineSpheres(const Vector& offset, const Vector& step, bool* found);

    // ---- The bodies walkers meet (animmovebodies.cpp) ----

    /// Other actors' bodies the walker's body meets at the candidate step: the nearest one
    /// met, facing the step, is the touched actor, and its sides met give the push.
    bool TestActors(const Vector& from, const Vector& step);
    /// Approach mode: whether the mover, moved by the step, touches an actor of the family mask:
    /// every actor of the mask near it is judged, nearest first.
    bool TouchesApproached(const Vector& step);
    /// Whether the touched actor's body, where the step would bring the mover, meets the mover's
    /// collision shapes.
    bool ApproachMeets(TsActor* touched, const Vector& step);

    // ---- Out of a body (animmoveputout.cpp) ----

    /// A figure standing in a body (one made, moved, turned or swung over him) is put out of it as
    /// PutOutOf says.
    void PutOutOfBodies();

    // ---- On the ground, and the ledge rule (animmoveground.cpp) ----

    /// Moves the node by the vector: a translation, or through the ground snap (kFollowGround);
    /// what of it was taken in taken. His own step (taken asked for), where a face stops a walker
    /// with no wall test, goes up to the face and slides the rest along it as far as it lets him,
    /// as the wall test slides a walker along a wall; a push (a bone probe's) only goes up to it.
    bool ApplyStep(const Vector& step, Vector* taken = nullptr);
    /// The side of a ledge a drop brought into a figure's legs: the way to it from his middle
    /// (horizontal, unit), how far it is, his feet's height and the rise he steps up on to walking;
    /// how far the face stands inside his reach, and whether it was met by his legs (under his
    /// waist) rather than his chest.
    struct LedgeContact
    {
        Vector across;
        float distance;
        float feet;
        float stepUp;
        float depth;
        bool legs;
    };
    /// Whether a level face stands inside his figure (moved by offset) between the heights from
    /// and to: within his legs' reach under his waist, his chest's above it. The one met deepest
    /// in contact.
    bool FaceInBody(const Vector& offset, float from, float to, LedgeContact* contact) const;
    /// Whether a face stands in his body where he stands (moved by offset), of those no wall test
    /// looked for: with walls tested at the height tested, the part of him a snap moved out of that
    /// band (his legs under it after a drop, his head over it after a rise); else all of him.
    bool BodyInFaces(float tested, bool walled, LedgeContact* contact, const Vector& offset = Vector{0, 0, 0}) const;
    /// Whether he could walk the way (its horizontal part) from where he stands, as his own steps
    /// would take him, stretch by stretch: no wall and no body met (but those he is leaving) at the
    /// height he walks at; the snap's ground under him from there (a face too steep to stand on,
    /// or a drop past its reach, ends it); no face in the part of his body the ground moved out of
    /// the band the walls were tested in; on the level's graph throughout when it keeps him. end:
    /// where it leaves him (his feet on the ground there).
    bool WalksAlong(const Vector& way, bool keepsToArea, Vector* end);
    /// A way out (of a body, of a face his head reaches into): one he walks along and stands at the
    /// end of, no face of the level anywhere in his body there.
    bool WayOut(const Vector& way, bool keepsToArea, Vector* end);
    /// Sets him on the ground from before moved by the step (zero for a placement), his walls
    /// tested at the height tested when walled: the snap under his middle, then one rule for his
    /// body. A face in his legs whose top is ground within his reach (a ledge he came down from, a
    /// rise his legs meet) holds him on its top; else a placement moves him out beside it, and a
    /// step that takes him further into a face is not taken (he is put back as before it).
    bool SetOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                     bool placed);
    bool SettleOnGround(TsActor* actor, const Vector& step, const Matrix& before, float tested, bool walled,
                        bool placed);
    /// The step set on the ground from where he stands (SetOnGround); whether it was taken.
    bool StepOnGround(TsActor* actor, const Vector& step, bool walled);
    /// With no wall test: the share of the step that leaves him no deeper in a face (to a sixteenth
    /// of it) taken, and the rest slid along the face that stops him, a few faces over; what was
    /// taken.
    Vector SlideOnGround(TsActor* actor, const Vector& step);

    // ---- Room to turn over (animmoveroom.cpp) ----

    /// Whether the reach out from his axis along the horizontal unit way meets an upright face of
    /// the level or a body walkers meet, at his waist's height or half of it (where his head goes
    /// as he turns over).
    bool ReachMeets(const Vector& way, float reach) const;
    /// How deep a face of the level comes into the figure's columns from its waist up to its head's
    /// top, less touch (0: none): every face, the columns flat-topped; or only those that look down on
    /// him, met by the columns' rounded tops (his head's top at his axis, his shoulders lower).
    float FacesInFigure(const animmove::FigureBody& me, bool overOnly, float touch) const;
    /// His facing, horizontal and unit (none without a frame).
    Vector Facing() const;

    // ---- The fall (animmovefall.cpp) ----

    /// A dead figure's drawn body (his head and every bone of his pose as this frame draws it)
    /// lies on what is under each part of him: drawn tilted along the ground it lies on (a slope,
    /// a ramp, a stair's noses), kept out of the level's faces and the bodies walkers meet, and
    /// never out over a drop. Where it is not, he slides, turns or both, to where it is, no part of
    /// him moving faster than a run; where no way within his reach lets him lie, he slides off the
    /// edge he lies over and falls to the ground below it.
    void KeepFallOut();
    struct FallPoint
    {
        Vector at;
        float radius;
    };
    /// The most drawn points kept of a pose.
    static constexpr int32_t kFallPointsKept = 40;
    struct FallBodies;
    /// How he lies at a place: the ground's rise along x and z under him (the plane his drawn body
    /// is tilted to), how far it is raised off that plane to lie on the highest of what is under
    /// it, the slide out of what he lies in or over (need, its length most; 0: he lies clear), and
    /// the way the parts of him over a drop reach out (zero: none is).
    struct FallLie
    {
        float slopeX = 0.0f, slopeZ = 0.0f;
        float lift = 0.0f;
        Vector need = {0, 0, 0};
        float most = 0.0f;
        /// How far the level's faces he lies against ask him out (of most, the walls' part).
        float wall = 0.0f;
        Vector over = {0, 0, 0};
        /// How far past a drop's edge the middle of each part out over one lies (by its point's
        /// order).
        float gaps[kFallPointsKept] = {};
        /// The least turn about his axis (radians) that swings the part a face beside its line asks
        /// out farthest off that face; 0 where the face runs along the way a turn swings it, or
        /// where it is no less than an eighth of a turn.
        float turn = 0.0f;
    };
    /// How the drawn points lie on a figure standing at, turned about his axis by turn (radians)
    /// and moved by shift (its height the ground's under his axis there).
    FallLie FallLies(const FallPoint* points, int32_t count, const Vector& at, float turn, const Vector& shift,
                     const FallBodies& near) const;
    /// How far the level's upright faces beside the line out from his axis to each drawn point ask
    /// him out, square across that line (a face the line runs along is never met by it): the
    /// points placed as FallLies placed them in lie, his figure turned about his axis by turn.
    FallLie FallBeside(const FallPoint* points, int32_t count, const Vector& at, const Vector& shift,
                       const FallLie& lie, float turn = 0.0f) const;
    /// The least lift that draws his body from his hips to his head, and his head's ball, over
    /// every nose under them (and, with limbs, each lying limb's drawn ball): the drawn points
    /// placed as FallLies places them, tilted to up and lifted by lift so far (-1e9 where nothing
    /// asks for one).
    float FallBodyClears(const FallPoint* points, int32_t count, const Vector& at, float turn, const Vector& shift,
                         const Vector& up, float lift, bool limbs = false) const;
    /// The ground a lying part rests on under (x, z), near the height at: the highest top of the
    /// level's solids from up over it to down under it with no underside between it and at (the
    /// floor of a crawl space under its slab; a slope's top over a part that lies in it). False
    /// where there is none. square, where given: how much that top looks up (its normal's height).
    bool LyingGround(float x, float z, float at, float up, float down, float* ground, float* square = nullptr) const;
    /// How the way to (turn, shift) from where he lies goes: whether it takes no part of him
    /// farther into a wall than he is (clear), and whether it takes none farther out over a drop
    /// than the farthest out now (kept).
    struct FallWay
    {
        bool clear = false, kept = false;
    };
    FallWay SweepClear(const FallPoint* points, int32_t count, const Vector& at, float turn, const Vector& shift,
                       const FallBodies& bodies);
    /// Whether the figure slides along need to its end on ground as continuous as he lies on,
    /// through no wall and no body; height, the ground's at its end.
    bool FallSlides(const Vector& need, float* height);
    /// Moves a dead figure by his pending slide, turn and tilt, no part of him faster than a run,
    /// and drops him under his weight while nothing is under his feet; down: how far his fall has
    /// come (0 standing, 1 lying), the tilt going with it until he lies.
    /// With his drawn points (KeepFallOut's), his body as drawn after this frame's slide and turn
    /// is lifted at once over the noses under it (FallBodyClears).
    void FallMoves(float span, const FallLie* lie, float down, const FallPoint* points = nullptr, int32_t count = 0);
    /// Whether he is a dead man to the fall: fallen (the figures the shots and the camera leave
    /// out as dead), or laid down by a dying state.
    bool Fallen();
    /// Puts him out of the bodies that came over him (PutOutOfBodies); a dead man's way out is his
    /// slide, taken at a run's pace.
    void FallPutOut();
    /// A dead man whose animations are gone (his dying state over) still lies as the fall keeps
    /// him, and is put out of a body that comes over him.
    void KeepStillFallOut();

    // ---- The head kept out (animmovehead.cpp) ----

    /// Keeps his drawn head out of a wall or a body it reaches into (raising a rifle facing it,
    /// turning to it, a leaf swung on to him): he stands back, and where that leaves his head in,
    /// his pose holds its lean back for the frame.
    void KeepHeadOut(const Vector& asked);
    /// The hold back his pose needs this frame (zero for none), after standing him back; head, his
    /// head's middle as his animation puts it where he then stands, and out, the way it reaches
    /// from over his feet (left zero where no head is measured).
    Vector HeadLean(const Vector& asked, Vector* head, Vector* out);
    /// How far his head's ball at centre goes back along way (level, of unit length) before no
    /// underside of the level holds it (0 when none does now), no farther than most. Toppling dead,
    /// the faces beside his head too, and no top.
    float HeadBallBacking(const Vector& centre, const Vector& way, float most, bool toppling = false) const;
    /// Stands him back along away, to bring his head (reaching out along out) depth back, no
    /// faster than a run, as far as the ground behind him lets him; never while his own step
    /// (asked, before any wall or body cut it) goes the way his head reaches. Whether he moved.
    bool StandBack(const Vector& asked, const Vector& out, const Vector& away, float depth, ScriptWorldManager* world);

    // ---- State ----

    // A handle: a controller kept past its actor must not reach it.
    HbHandlePtr mActor;
    W3dAnimObject* mModel = nullptr;
    uint16_t mRootChannelId = 0;
    uint16_t mCurrentChannelId = 0;
    RdChannel* mCurrentChannel = nullptr;
    Vector mAccumulated = {0, 0, 0};
    float mStepScale = 1.0f;
    Vector mGoal = {0, 0, 0};
    float mMaxStep = kNoMaximum;
    float mHeightLow = -kNoMaximum, mHeightHigh = kNoMaximum;
    float mTurnAngle = 0.0f;
    float mAnimYaw = 0.0f;
    Vector mDirection = {0, 0, 1};
    uint32_t mMode = 0;
    uint32_t mMoveFlags = 0;
    uint32_t mFamilyMask = 0;
    uint32_t mResultFlags = 0;
    // A handle: the touched actor may be freed before a skill reads it the next frame.
    HbHandlePtr mTouched;
    float mLastDistance = 0.0f;
    float mHeadAbove = -1.0f;
    /// Laid down by a dying state, whatever his hit points: his fall is kept out of solids.
    bool mDown = false;
    /// The hold back his pose was drawn with last frame, in the world.
    Vector mLean = {0, 0, 0};
    /// What is left of a dead figure's turn and slide to where he lies clear (radians; world).
    float mFallTurn = 0.0f;
    Vector mFallSlide = {0, 0, 0};
    /// His slide goes off the edge of what he cannot lie on, this way (he falls once clear of it).
    bool mFallOff = false;
    Vector mFallOffWay = {0, 0, 0};
    float mFallOffGone = 0.0f;
    /// How fast he falls with nothing under him (units a second, down).
    float mFallSpeed = 0.0f;
    /// The tilt and lift his lying body is drawn with: the up of the ground under him, in the world.
    Vector mFallUp = {0, 1, 0};
    float mFallLift = 0.0f;
    /// The highest his head has stood over his feet since he fell, and where it stood last frame.
    float mFallHead = 0.0f, mFallHeadLast = 0.0f;
    /// His fall has begun (his head come down) or moves him: the fall keeps him, and puts him out
    /// of a body at a run.
    bool mFalling = false;
    /// His pose's parts (neither tilted nor shifted) about his place in his own frame last frame,
    /// and how far his dying state swung the farthest of them since (how much farther off the
    /// faces he is kept).
    Vector mFallPointsAt[kFallPointsKept] = {};
    int32_t mFallPoints = 0;
    float mFallSwing = 0.0f;
    /// His parts as drawn (his pose tilted as he lies, and shifted as his head is held back) about
    /// his place last frame, and how far the farthest of them swung in that frame: a dead man's
    /// place keeps up with his drawn parts' swing, this frame's or the last's, never faster. The
    /// tilt's up he is drawn with, in his own frame; the frame's drawn parts are kept once his
    /// head's hold is set (KeepFallDrawn).
    Vector mFallDrawnAt[kFallPointsKept] = {};
    int32_t mFallDrawn = 0;
    float mFallDrawnSwing = 0.0f;
    Vector mFallDrawnUp = {0, 1, 0};
    bool mFallDrawnDue = false;
    /// How far this frame changed his lift at once: raised to lay his body over the noses under
    /// it, lowered as his feet came up a step.
    float mFallLiftRaised = 0.0f;
    /// Lying still, what his body and limbs as drawn asked of his lift, and what it was measured
    /// for (his place, facing, tilt, lift and pose): measured again only when one changes.
    float mFallStillClears = 0.0f;
    double mFallStillKey = 0.0;
    bool mFallStillKeyed = false;
    /// How far this frame's slide took him, paced by his swing as foreseen before his head's hold
    /// was set: taken back past the swing as drawn (KeepFallDrawn).
    Vector mFallSlid = {0, 0, 0};
    /// His parts' drawn swing this frame at the tilt and the shift he is drawn with; kept as drawn:
    /// stores them.
    float FallDrawnSwing(bool keep);
    void KeepFallDrawn();
    /// Draws him at the fall's tilt and lift (mFallUp, mFallLift); his drawn parts are kept later.
    void SetFallTilt();
    /// The fall's tilt's up (mFallUp) in his own frame as he now stands.
    Vector FallUpInOwnFrame() const;
    /// How much farther off the faces he is kept while his dying state still swings him.
    float mFallAhead = 0.0f;
    /// How far down his dying state has laid him this frame (1 once laid): toppling, his head's
    /// ball is kept off the corners and sides it passes, as the fall's tilt draws it.
    float mFallDown = 1.0f;
    /// His head's point one frame on, swung on aside and out as his dying state swung it since the
    /// last frame (in the world, about where he stands now), and how far down he will have come:
    /// toppling, his head's ball is kept off what it would meet by then. Foreseen only for a head
    /// swung before and standing high.
    Vector mFallHeadOn = {0, 0, 0};
    float mFallDownOn = 1.0f;
    bool mFallHeadForeseen = false;
    /// His dying state has laid him down: a part his pose holds up is kept off a drop as well.
    bool mFallLaid = false;
    /// How far the walls asked him out, and how far past a drop's edge each part of him lay, where
    /// the slide or turn he is on was planned: one that takes a part of him deeper into a wall or
    /// farther out over a drop on the way (his pose still changing as he goes) is planned again.
    float mFallPlanWall = 0.0f;
    float mFallPlanGaps[kFallPointsKept] = {};
    /// How he lay when last measured, and what it was measured from (his place and facing, his
    /// pose and the bodies near him): lying still with nothing changed, he lies as he did.
    FallLie mFallLast;
    /// On his way to where he will lie (a slide or a turn left to go), how he lies there.
    FallLie mFallGoal;
    bool mFallGoing = false;
    double mFallKey = 0.0;
    bool mFallKeyed = false;
    /// Inside SetOnGround: the actor's snap is the plain line under his middle.
    bool mSettling = false;
    /// The face that last stopped a step going deeper into it (set by SettleOnGround's refusal).
    LedgeContact mRefused = {};
    bool mRefusedSet = false;
    /// The last ground setting refused his step for a face over his head.
    bool mCeilingMet = false;
    /// The highest his head stood in each share of the hold's time, and the share of the last step.
    static constexpr int32_t kHeadSlots = 8;
    float mHeadSlots[kHeadSlots] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    int64_t mHeadPeriod = 0;
    /// The highest his head has stood over his feet (his standing head), -1 before it is seen.
    float mTallestHead = -1.0f;
    float mReach = 0.0f;
    /// While he is put out: the bodies he stands in, which his way out leaves on his side of them
    /// and which no test along it meets.
    static constexpr int32_t kMaxLeaving = 8;
    const TsActor* mLeaving[kMaxLeaving] = {};
    int32_t mLeavingCount = 0;
    World* mStaticWorld = nullptr;
    World* mDynamicWorld = nullptr;
    Vector mPush = {0, 0, 0};
    /// The way out of the second face of a corner met with the push's, or none.
    Vector mPushOther = {0, 0, 0};
    /// Whether the push turns round a corner's edge rather than being a face's own way.
    bool mPushAtEdge = false;
    /// While a step is tested from a place off where he stands (along a way he is carried): the
    /// way there. A level's solid he does not stand in holds him wherever the way goes.
    Vector mTestedFrom = {0, 0, 0};
    /// The step applied last frame; none after a frame that moved nothing.
    Vector mPreviousStep = {0, 0, 0};
    /// Where he stood when his last frame's step was done (whatever moved him since counts
    /// toward this frame's pace); unknown before a first step.
    Vector mLastStood = {0, 0, 0};
    bool mLastStoodKnown = false;
    WallRecord mWall = {};
    struct BoneProbe;
    BoneProbe* mProbes = nullptr;
    int32_t mProbeCount = 0;
};
