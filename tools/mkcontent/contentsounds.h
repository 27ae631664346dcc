// The sounds the game asks for by name where it plays them (the hero's hit, hurt cries, death,
// roll, strike, weapon taken and ladder steps, the display's near-death warning, the main menu's
// unlock, the tank's engine, turret, tracks and explosion) and the tank's guns' shots, which the
// test sectors' level script names; and the descriptions in "SOUNDS" of the set's sounds that play
// otherwise than a short tone does.
#pragma once

#include "contentset.h"

/// Appends those sounds to the group (the permanent one, loaded over every stage), and the
/// descriptions to the console lines it runs first.
void ContentAddGameSounds(ContentGroup& group);
