// The walker's body: the hero as the judges meet him (the solids his body can be inside, the
// step he stands on, the room he needs ahead) and the states his trace says he is in. A walker
// of another kind (another figure, another posture) brings its own measures and states here.
#pragma once

namespace e2etest::walker
{

/// The hero's body above his feet, for the solids it can be inside: from his knees to the top of
/// his drawn head, kHeadTop over its bone (the head's own size, as the game's figure has it). His
/// head is where his posture holds it: the highest his drawn head stood over his feet in the last
/// second (crouched, lower; a gait's bob never lowers it), and without a head in the trace twice
/// his waist's height (his stance's sphere), which no posture of his takes his head's bone over. An
/// overhang lower than his head's top is no room for him: a face over him is judged inside him only
/// kHeadInside under his head's top, and room ahead only kHeadRoom over it.
constexpr float kKnee = 30.0f;
constexpr float kHead = 180.0f;
constexpr float kHeadTop = 12.0f;
constexpr float kHeadInside = 5.0f;
constexpr float kHeadRoom = 2.0f;
/// His middle nearer a solid's side than this is inside it: his chest over a solid that reaches
/// his waist, his legs under it.
constexpr float kBody = 15.0f;
constexpr float kLegs = 5.0f;
constexpr float kWaist = 90.0f;
/// His drawn head's middle may come this far past a face (a rounding) before it is through it.
constexpr float kHeadPast = 1.0f;
/// Two figures' middles nearer than this stand in each other (each stands in a 35 sphere).
constexpr float kFigureOverlap = 35.0f;
constexpr float kFigureRadius = 35.0f;
/// A step: the most he may stand above what is under him (and the reach of his feet beyond an
/// edge), and how far below it his feet may sink.
constexpr float kStep = 30.0f;
/// The highest rise he steps up on to walking: his body's sphere (35 about his waist, 90 over his
/// feet) meets faces from 55 over his feet, and reaches a face 56 high no more than 8 short of it.
constexpr float kStepUp = 56.0f;
constexpr float kFootReach = 15.0f;
constexpr float kSink = 5.0f;
/// Room ahead: nothing nearer than this to where he would be a step on.
constexpr float kClear = 40.0f;
constexpr float kAhead = 30.0f;

// ---- The hero's states ----------------------------------------------------------------------------

/// The states in which he is on a ladder (taking it, climbing, leaving it at either end).
inline bool OnLadderState(int state)
{
    return state == 160 || state == 176 || state == 192 || state == 208 || state == 224 || state == 240 || state == 256;
}
/// The rolling state, and the move player's state that plays the roll (while it waits for the
/// stance before it to end, the state is the roll's and the move player's is not yet).
constexpr int kRollState = 13;
constexpr int kRollMove = 10;
/// The states in which the player's push moves him on the ground (standing, walking, crouched,
/// aiming, stopping, turning, rolling).
inline bool PushableState(int state)
{
    switch (state)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 80:
    case 96:
        return true;
    default:
        return false;
    }
}

} // namespace e2etest::walker
