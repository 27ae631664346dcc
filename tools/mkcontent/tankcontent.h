// A tank as small tables: a hull, a turret that turns on its bone, the mounts of the two guns it
// carries (the cannon on the turret, held as the tank's weapon in hand; the machine gun on the
// hull), its skeleton, skinned model, texture and animations, and the two guns' models.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The resource ids of the tank's skeleton and model, and of its model description (the data
/// container a level script's SetModel names); the guns' models.
constexpr const char* kTankSkeletonId = "TK_TANK_SKL";
constexpr const char* kTankModelId = "TK_TANK_MDL";
constexpr const char* kTankModelDescription = "TK_TANK_MODEL";
constexpr const char* kTankCannonModelId = "TK_CANNON_WO";
constexpr const char* kTankGunModelId = "TK_GUN_WO";
/// The model's texture (its material names it; the file is "textures\\<name>.png" beside the
/// model) and its side in texels.
constexpr const char* kTankTextureName = "tk_body";
constexpr int kTankTextureSide = 32;
/// The hull's colour in the texture (the tracks are darker, the turret lighter).
constexpr uint8_t kTankHullColour[3] = {85, 95, 60};

/// The bones in hierarchy order: the root, the hull ("Caisse"), the turret ("Tourelle", the bone
/// the tank's skill turns), the cannon's mount on the turret ("Right_Hand", where a holder's
/// weapon in hand hangs) and the machine gun's mount on the hull ("Root"). A mount is turned a
/// quarter about x at rest, so that a gun hung there and turned back by its mounting lies along
/// the tank's length.
const std::vector<std::string>& TankBoneNames();
/// Where the guns' muzzles stand at rest, in the tank's space (x left, y up, z ahead).
constexpr float kTankCannonMuzzle[3] = {0.0f, 190.0f, 350.0f};
constexpr float kTankGunMuzzle[3] = {-80.0f, 110.0f, 330.0f};
/// The hull's half width and half length and the turret's top, in the tank's space.
constexpr float kTankHalfWidth = 190.0f;
constexpr float kTankHalfLength = 320.0f;
constexpr float kTankHeight = 230.0f;

/// Every animation the animation-set table names for the tank's weapon kind (standing, driving,
/// starting, stopping and the cannon's recoils), sorted.
const std::vector<std::string>& TankAnimationIds();

/// The skeleton file ("SKL").
std::string TankSkeletonBytes();
/// The skinned model file ("MDL"): a clump whose bone frames carry the hierarchy, its boxes
/// (hull, tracks, turret) drawn through the texture's patches.
std::string TankModelBytes();
/// A standard-keyframe animation of the id's motion (still when standing or braking; driving
/// and starting move the root ahead or back; a recoil rocks the hull away from where the turret
/// faced); empty for an id it cannot make.
std::string TankAnimationBytes(const std::string& id);
/// The texture (kTankTextureName): a PNG of flat colour patches, one per kind of box.
std::string TankTextureBytes();
/// The guns' models: a bar along +z from the mount with the frames a firearm reads down its
/// first children (the model's, the grip, the breech and the muzzle at the bar's end).
std::string TankCannonModelBytes();
std::string TankGunModelBytes();
