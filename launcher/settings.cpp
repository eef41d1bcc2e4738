#include "settings.h"

LauncherSettings g_settings;

void load_settings() {}

void save_settings() {}
