#include "mods.h"

std::vector<ModInfo> g_mods;

void load_modindex() {}
