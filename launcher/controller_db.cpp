#include "controller_db.h"

#include "paths.h"
#include "settings.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace {

// Searching the whole growing text for every mapping is quadratic, and players collect thousands
// of mappings (each capture appends one). Instead all mappings are searched for at once: an
// Aho-Corasick automaton over the mappings reads each byte of the text once, as it is appended,
// and marks every mapping that has occurred so far.
//
// Its trie has a node per distinct prefix of the mappings, children as sibling lists; node 0 is
// the root, so 0 also means "none". Nodes are made level by level, within a level in the order of
// the mappings: the nodes of neighbouring mappings lie side by side, and building, linking and
// reading the appended mappings walk memory in order. Node numbers are 32-bit: memory runs out
// long before (13 bytes a node).
struct MappingMatcher {
    std::vector<std::uint32_t> child, sibling;  // first child, next sibling
    std::vector<unsigned char> byte;            // the byte leading to the node
    std::vector<std::uint32_t> fail;            // the node of the longest proper suffix that is one
    std::vector<bool> seen;                     // occurs in the text read so far
    std::vector<std::uint32_t> ends;            // the node of each mapping
    std::uint32_t state = 0;                    // the longest suffix of the text read that is a node

    explicit MappingMatcher(const std::vector<std::string>& mappings)
        : child(1), sibling(1), byte(1), ends(mappings.size(), 0) {
        // The mappings longer than the depth; `ends` holds their node at that depth. A mapping
        // equal to an earlier one is in the text by the time it comes (the earlier one was found
        // or appended), so it keeps the root, which is always seen, and only the first of equal
        // mappings goes into the trie: captures of the same pad repeat the same line.
        std::vector<std::uint32_t> active;
        std::unordered_set<std::string_view> distinct;
        for (std::uint32_t i = 0; i < mappings.size(); ++i)
            if (!mappings[i].empty() && distinct.insert(mappings[i]).second) active.push_back(i);
        for (std::size_t depth = 0; !active.empty(); ++depth) {
            std::size_t kept = 0;
            for (const std::uint32_t i : active) {
                const unsigned char b = static_cast<unsigned char>(mappings[i][depth]);
                std::uint32_t c = child_of(ends[i], b);
                if (!c) {
                    c = static_cast<std::uint32_t>(byte.size());
                    child.push_back(0);
                    sibling.push_back(child[ends[i]]);
                    byte.push_back(b);
                    child[ends[i]] = c;
                }
                ends[i] = c;
                if (mappings[i].size() > depth + 1) active[kept++] = i;
            }
            active.resize(kept);
        }
        // Failure links in node order, which is breadth-first: each points at a shallower node,
        // linked before.
        fail.assign(byte.size(), 0);
        for (std::uint32_t u = 1; u < byte.size(); ++u)
            for (std::uint32_t c = child[u]; c; c = sibling[c]) fail[c] = step(fail[u], byte[c]);
        seen.assign(byte.size(), false);
        seen[0] = true;  // the empty mapping occurs in every text
    }

    std::uint32_t child_of(std::uint32_t v, unsigned char b) const {
        for (std::uint32_t c = child[v]; c; c = sibling[c])
            if (byte[c] == b) return c;
        return 0;
    }

    std::uint32_t step(std::uint32_t v, unsigned char b) const {
        for (;;) {
            if (const std::uint32_t c = child_of(v, b)) return c;
            if (v == 0) return 0;
            v = fail[v];
        }
    }

    void read(std::string_view text) {
        for (unsigned char b : text) {
            state = step(state, b);
            // Every node on the failure chain ends here too; a node already seen has its whole
            // chain seen, so each node is marked once.
            for (std::uint32_t v = state; !seen[v]; v = fail[v]) seen[v] = true;
        }
    }

    bool occurred(std::size_t mapping) const { return seen[ends[mapping]]; }
};

}  // namespace

std::string merge_controller_db(std::string merged, const std::vector<std::string>& mappings) {
    if (!merged.empty() && merged.back() != '\n') merged += '\n';
    // The mapping lines are treated as text: an entry already present anywhere, even as part of
    // a longer line or across lines, is not added again (the empty entry is always found).
    MappingMatcher matcher(mappings);
    matcher.read(merged);
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        if (matcher.occurred(i)) continue;
        const std::size_t from = merged.size();
        merged += mappings[i];
        if (merged.back() != '\n') merged += '\n';
        matcher.read(std::string_view(merged).substr(from));
    }
    return merged;
}

void write_merged_controller_db() {
    const std::string merged = merge_controller_db(read_text_file(path_of("data/gamecontrollerdb.txt")),
                                                   g_settings.controller_mappings);
    create_user_dir();
    write_text_file(user_dir() + L"\\gamecontrollerdb.txt", merged);
    log_line("wrote merged gamecontrollerdb (%zu user mappings)", g_settings.controller_mappings.size());
}
