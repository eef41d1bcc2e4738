#include "controller_db.h"

#include "paths.h"
#include "settings.h"

void write_merged_controller_db() {
    std::string merged = read_text_file(path_of("data/gamecontrollerdb.txt"));
    if (!merged.empty() && merged.back() != '\n') merged += '\n';
    // The mapping lines are treated as text: an entry already present anywhere, even as part of
    // a longer line, is not added again (the empty entry is always found).
    for (const std::string& entry : g_settings.controller_mappings) {
        if (merged.find(entry) != std::string::npos) continue;
        merged += entry;
        if (merged.back() != '\n') merged += '\n';
    }
    create_user_dir();
    write_text_file(user_dir() + L"\\gamecontrollerdb.txt", merged);
    log_line("wrote merged gamecontrollerdb (%zu user mappings)", g_settings.controller_mappings.size());
}
