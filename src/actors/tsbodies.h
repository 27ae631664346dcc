// What is solid, answered in one place for every layer that meets the actors' bodies: the movement
// (walkers, and the bodies put over them), the cameras, the shots and the aim assist. Each layer
// then leaves out only what its own rule leaves out (the followed hero for his camera, the shooter
// for his shot, a fallen figure for the shots and the aim assist).
#pragma once

class TsActor;
class W3dCollisionNode;

/// A node's two collision sets: the movement set walkers meet, the shot set rounds and lines of
/// sight meet.
enum class TsBodySet
{
    kMove,
    kShoot,
};

/// Whether the actor's body in the set is solid: the actor is enabled, its node placed in the
/// level's scene, the set switched on and something there to meet (the set's volumes, or the
/// model's own geometry). What a script made not collideable (a dead guard it switched off, a
/// weapon in a hand), a bare frame (a director, a pick-up place), a node in no scene and a disabled
/// actor are never solid. Dead or alive does not matter: a wreck whose script leaves its hull on
/// is as solid as the tank was.
bool TsIsSolid(TsActor* actor, TsBodySet set);

/// Whether a volume of a movement set is a figure's waist: a sphere that holds no other volume (the
/// stance the level scripts give soldiers and the hero). A sphere round other volumes only bounds
/// them.
bool TsIsWaist(const W3dCollisionNode* volume);

/// Whether the actor's body is a rigid shape, drawn where its sets stand however it fares: its
/// movement set holds a box or a model (a vehicle's hull, a crate, a door's leaf) and no waist.
bool TsIsRigidBody(TsActor* actor);

/// Whether the actor is a figure who has fallen: the hero or one of his enemies whose hit points
/// are spent and whose body is not rigid. His sets stand where he stood, not where his body lies:
/// shots and the aim assist pass them. A wreck has not fallen: its hull stands where it is drawn.
bool TsHasFallen(TsActor* actor);
