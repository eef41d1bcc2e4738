#pragma once

#include <string>
#include <vector>

// The merge rule of the controller database as it reads, for comparison: each entry searched for
// in the whole text built so far (quadratic).
inline std::string merge_by_search(std::string merged, const std::vector<std::string>& mappings) {
    if (!merged.empty() && merged.back() != '\n') merged += '\n';
    for (const std::string& entry : mappings) {
        if (merged.find(entry) != std::string::npos) continue;
        merged += entry;
        if (merged.back() != '\n') merged += '\n';
    }
    return merged;
}
