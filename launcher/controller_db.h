// The per-user gamecontrollerdb.txt: the installed database plus the player's own mappings.
#pragma once

#include <string>
#include <vector>

// `base` with a final line break, then each mapping that does not occur anywhere in the text built
// so far, each followed by a line break unless it ends with one. Linear in the sizes of both.
std::string merge_controller_db(std::string base, const std::vector<std::string>& mappings);

// Never reports a failure; logs the number of the player's mappings.
void write_merged_controller_db();
