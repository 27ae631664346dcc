// What a figure is: the body a soldier's or the hero's movement set and pose give him, the one answer
// the movement rules read (the walls and bodies he meets, the put-out, the ground and ledge rule,
// the room to turn over, the fall, the head kept out).
#pragma once

#include "vector.h"

#include <cstdint>

class AnimMoveCtrl;
class W3dNode;

namespace animmove
{
/// A body met as a whole: the upright run of its middles (at x, z, from low up to high) and the
/// radius round it. A figure's is its body from its feet to its head; a sphere's is a point.
struct Capsule
{
    float x, z, low, high, radius;
};

/// A figure's body: each sphere of its movement set that holds no other volume (a waist, as the
/// level scripts hang one on every figure) stands for an upright column at its place from the
/// figure's feet (its node) to the top of his drawn head. His head is where his pose puts it: the
/// model's second shooting frame, which the level scripts name on the head's bone (lower crouched,
/// rolling or lying), and his head's own size over it; without one, twice as high as its lowest
/// sphere's middle, its waist. Its highest sphere's top, when higher, bounds it too. None when its
/// set holds no such sphere: its body is then its set's other volumes, or its bounds.
struct FigureBody
{
    static constexpr int32_t kMaxColumns = 8;
    Capsule columns[kMaxColumns];
    /// Where each column's sphere hangs (its middle's height).
    float middles[kMaxColumns];
    int32_t count = 0;
    float feet = 0.0f;
    /// The top of his drawn head.
    float head = 0.0f;
};

/// His drawn head's own size round its bone: its top stands this far over the bone, and what keeps
/// his head out of a solid keeps this much clear round it.
constexpr float kHeadRadius = 12.0f;

/// The figure of the node moved by offset (count 0 for no figure). held: the figure's controller,
/// which holds his head's height over the gait's bob (null: his head where this frame's pose has it).
void FigureOf(W3dNode* node, const Vector& offset, FigureBody* out, const AnimMoveCtrl* held);

/// The lowest of the figure's waist spheres' middles: where his body stops being his legs.
float LowestMiddle(const FigureBody& me);

/// His figure as it stands when he stands up where he is: its columns up to top (the top of his
/// head standing) instead of his head as his posture holds it.
void StandingFigure(FigureBody* me, float top);
} // namespace animmove
