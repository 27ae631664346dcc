// The sounds the game asks for where it plays them, each a short tone of its own as the set's
// other sounds are, and the set's sound descriptions.
#include "contentsounds.h"

#include <iterator>
#include <string>

namespace
{
ContentResource Sound(const char* id, const char* path)
{
    return {id, path, ContentKind::Sound, {0, 0, 0, 0}};
}
} // namespace

void ContentAddGameSounds(ContentGroup& group)
{
    const ContentResource sounds[] = {
        // The hero: struck, his cries as he is hurt, his death, a roll, a strike with the weapon
        // in hand, a weapon taken up and his feet on a ladder's rungs.
        Sound("SD_H_HIT_S3DSB", "sounds\\sd_h_hit.wav"),
        Sound("SD_H_HURT_1_S3DSB", "sounds\\sd_h_hurt_1.wav"),
        Sound("SD_H_HURT_2_S3DSB", "sounds\\sd_h_hurt_2.wav"),
        Sound("SD_H_DEATH_S3DSB", "sounds\\sd_h_death.wav"),
        Sound("SD_H_ROLL_S3DSB", "sounds\\sd_h_roll.wav"),
        Sound("SD_H_KNIFE_ATTACK_S3DSB", "sounds\\sd_h_knife_attack.wav"),
        Sound("SD_H_WEAPON_TAKE_S3DSB", "sounds\\sd_h_weapon_take.wav"),
        Sound("SD_H_FOOT_LADDER_1_S3DSB", "sounds\\sd_h_foot_ladder_1.wav"),
        Sound("SD_H_FOOT_LADDER_2_S3DSB", "sounds\\sd_h_foot_ladder_2.wav"),
        // The in-game display's warning as his health runs low, and the main menu's unlock.
        Sound("SD_I_NEAR_DEATH_S2DSB", "sounds\\sd_i_near_death.wav"),
        Sound("SD_I_SELECT_WEAPON_S2DSB", "sounds\\sd_i_select_weapon.wav"),
        // A tank: its engine and turret (both looping, described below), its tracks as it starts,
        // rolls, turns and brakes, its explosion and its two guns.
        Sound("SD_E_TANK_ENGINE_S3DSB", "sounds\\sd_e_tank_engine.wav"),
        Sound("SD_E_TANK_TOURELLE_S3DSB", "sounds\\sd_e_tank_tourelle.wav"),
        Sound("SD_E_TANK_ACCELER_S3DSB", "sounds\\sd_e_tank_acceler.wav"),
        Sound("SD_E_TANK_ROLL_S3DSB", "sounds\\sd_e_tank_roll.wav"),
        Sound("SD_E_TANK_TURN_S3DSB", "sounds\\sd_e_tank_turn.wav"),
        Sound("SD_E_TANK_BRAKE_S3DSB", "sounds\\sd_e_tank_brake.wav"),
        Sound("SD_E_TANK_EXPLO_S3DSB", "sounds\\sd_e_tank_explo.wav"),
        Sound("SD_E_TANK_CANNON_S3DSB", "sounds\\sd_e_tank_cannon.wav"),
        Sound("SD_E_TANK_MG_S3DSB", "sounds\\sd_e_tank_mg.wav"),
    };
    group.resources.insert(group.resources.end(), std::begin(sounds), std::end(sounds));

    // The music follows the music volume (an undescribed stream follows neither volume nor a
    // fade); the engine hums and the turret whirs until the tank stops them. Described before the
    // group declares its sounds: it loads its samples as it declares them.
    const auto describe = [&group](const char* name, const char* line)
    {
        group.before.push_back(std::string("DataContainerBegin ") + name);
        group.before.push_back(line);
        group.before.push_back("DataContainerEnd");
    };
    group.before.push_back("DataContainerBegin SOUNDS");
    for (const char* name : {"Z_TITLE", "Z_END", "VICTORY_MUSIC"})
        describe(name, "SetString VOLUME_MODE MUSIC");
    for (const char* name : {"SD_E_TANK_ENGINE", "SD_E_TANK_TOURELLE"})
        describe(name, "SetString LOOP_MODE NORMAL");
    group.before.push_back("DataContainerEnd");
}
