// The per-user gamecontrollerdb.txt: the installed database plus the player's own mappings.
#pragma once

// Never reports a failure; logs the number of the player's mappings.
void write_merged_controller_db();
