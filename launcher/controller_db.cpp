#include "controller_db.h"

void write_merged_controller_db() {}
