// Start-up cost of the cartridge check: qk::Sha1::hash_file against `openssl sha1` on the same
// file. Both run as child processes so they pay the same start-up; rounds alternate so both see the
// same page-cache and clock conditions.
//
//   qk_sha1_bench FILE [ROUNDS]   compare, print each median and the median ratio qk/openssl
//   qk_sha1_bench --hash FILE     print the file's digest (the qk child process)
#include "qk/sha1.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double ms;
    std::string output;
};

// Runs argv without a shell, so the file name is never interpreted; returns wall time and stdout.
Run run_child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    close(out[1]);
    Run run;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(out[0]);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(2);
    }
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int hash(const char* path) {
    qk::Sha1 s;
    if (!s.hash_file(path, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::printf("%s\n", s.hex_digest().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hash") return hash(argv[2]);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS] | --hash FILE\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 7;
    char exe[4096];
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) return 2;
    exe[len] = '\0';

    // One untimed pass each brings the file into the page cache and checks that both agree.
    const std::string ours = run_child({exe, "--hash", file}).output.substr(0, 40);
    const std::string theirs = run_child({"openssl", "sha1", "-r", file}).output.substr(0, 40);
    if (ours != theirs) {
        std::fprintf(stderr, "digests differ: qk %s, openssl %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    std::printf("digest %s (%s SHA-1 path)\n", ours.c_str(), qk::detail::cpu_has_sha_ni() ? "SHA-NI" : "portable");

    std::vector<double> qk_ms, openssl_ms;
    for (int i = 0; i < rounds; ++i) {
        qk_ms.push_back(run_child({exe, "--hash", file}).ms);
        openssl_ms.push_back(run_child({"openssl", "sha1", "-r", file}).ms);
        std::printf("round %d: qk %.1f ms, openssl %.1f ms\n", i + 1, qk_ms.back(), openssl_ms.back());
    }
    const double ratio = median(qk_ms) / median(openssl_ms);
    std::printf("median qk %.1f ms, median openssl %.1f ms\n", median(qk_ms), median(openssl_ms));
    std::printf("median ratio qk/openssl %.3f (goal <= 1.25: %s)\n", ratio, ratio <= 1.25 ? "met" : "missed");
    return 0;
}
