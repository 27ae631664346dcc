// The readers' targets that run at the stage, their objects used in play (stagereaders.cpp).
#pragma once

#include "fuzzgame.h"

#include <vector>

namespace fuzzreaders
{
std::vector<fuzzgame::Target> StageTargets();
}
