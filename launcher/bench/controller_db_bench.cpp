// Merge time of the per-user controller database for many player mappings, with an installed
// database of a few MB: 10,000 and 100,000 mapping lines shaped like the capture window's, a tenth
// of them repeats of earlier ones and a tenth copies of installed lines; and 700,000 lines that
// repeat 1,000 captures. For comparison it also times a search of the whole text for each line,
// at 10,000 mappings, and checks that both give the same bytes. Run by hand, not by ctest:
//
//   wine build/windows/launcher/launcher_controller_db_bench.exe
#include "controller_db.h"
#include "support/merge_by_search.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::mt19937 g_rng(12);

std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(g_rng); }

// GUID, name, the slots in the capture window's order with button, hat and axis tokens, platform.
std::string mapping_line() {
    static const char* const kSlots[] = {
        "a", "b", "x", "y", "back", "start", "leftshoulder", "rightshoulder", "lefttrigger",
        "righttrigger", "dpup", "dpdown", "dpleft", "dpright", "leftx", "lefty", "rightx", "righty"};
    std::string line;
    for (int i = 0; i < 32; ++i) line += "0123456789abcdef"[below(16)];
    line += ",Pad " + std::to_string(below(1000)) + ",";
    for (const char* slot : kSlots) {
        if (below(8) == 0) continue;  // skipped in the capture
        line += std::string(slot) + ":";
        switch (below(3)) {
            case 0:
                line += "b" + std::to_string(below(16));
                break;
            case 1:
                line += "h0." + std::to_string(1 << below(4));
                break;
            default:
                line += "a" + std::to_string(below(6)) + (below(2) ? "-" : "");
        }
        line += ",";
    }
    return line + "platform:Windows,";
}

std::vector<std::string> mappings_for(std::size_t count, const std::vector<std::string>& installed) {
    std::vector<std::string> mappings;
    while (mappings.size() < count) {
        const std::size_t kind = below(10);
        if (kind == 0 && !mappings.empty())
            mappings.push_back(mappings[below(mappings.size())]);
        else if (kind == 1)
            mappings.push_back(installed[below(installed.size())]);
        else
            mappings.push_back(mapping_line());
    }
    return mappings;
}

std::vector<std::string> repeated_captures(std::size_t count, std::size_t captures) {
    std::vector<std::string> lines(captures);
    for (std::string& line : lines) line = mapping_line();
    std::vector<std::string> mappings;
    while (mappings.size() < count) mappings.push_back(lines[below(captures)]);
    return mappings;
}

template <class Merge>
std::string timed(const char* what, std::size_t count, Merge merge) {
    const auto start = Clock::now();
    std::string merged = merge();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-22s %7zu mappings: %8.3f s, %5.1f MB written\n", what, count, s, merged.size() / 1e6);
    std::fflush(stdout);
    return merged;
}

double peak_working_set_mb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize / 1e6;
}

}  // namespace

int main() {
    std::vector<std::string> installed_lines;
    std::string installed;
    while (installed.size() < 3'000'000) {
        installed_lines.push_back(mapping_line());
        installed += installed_lines.back() + "\r\n";
    }
    std::printf("installed database: %.1f MB, %zu lines\n", installed.size() / 1e6, installed_lines.size());

    const std::vector<std::string> small = mappings_for(10'000, installed_lines);
    const std::vector<std::string> large = mappings_for(100'000, installed_lines);
    const std::string merged_small =
        timed("merge", small.size(), [&] { return merge_controller_db(installed, small); });
    timed("merge", large.size(), [&] { return merge_controller_db(installed, large); });
    std::printf("peak working set so far, inputs included: %.0f MB\n", peak_working_set_mb());
    const std::vector<std::string> repeated = repeated_captures(700'000, 1'000);
    timed("merge, repeats", repeated.size(), [&] { return merge_controller_db(installed, repeated); });
    const std::string searched =
        timed("search per mapping", small.size(), [&] { return merge_by_search(installed, small); });
    if (searched != merged_small) {
        std::printf("the two merges differ\n");
        return 1;
    }
    std::printf("both merges give the same bytes\n");
    return 0;
}
