/*
 * Runs external tools for tests without a shell and returns their exit code and combined output.
 * run_process forks and sends the child's standard output and error into one file inside a TempDir
 * that it owns. It then runs argv[0] with the parent's environment plus extra_env, waits, and
 * reads the file back before the TempDir deletes it. run_checked adds an exit-code check, and
 * read_file and write_file are binary-mode file helpers.
 */
#include "process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace stage_test {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the trailing six X characters
    // in place, so the pattern must be a writable buffer and then becomes the path.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/stage-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors go into ignored rather than throwing, so the destructor cannot throw during stack
    // unwinding.
    std::filesystem::remove_all(path_, ignored);
}

ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env) {
    TempDir dir;
    const std::string log = dir.file("output.txt");
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    // The child gets the parent's entries followed by extra_env; all strings are built before fork
    // so the pointer arrays stay valid in the child.
    for (char **e = environ; *e != nullptr; ++e)
        env_text.emplace_back(*e);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> env;
    for (const std::string &e : env_text)
        env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // execvpe returns only on failure; _exit(127) then reports it to the parent without
        // running the copied process's atexit handlers or flushing its inherited stdio buffers.
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult result;
    // A death by signal becomes 128 plus the signal number (SIGKILL, 9, gives 137), so it never
    // looks like a normal exit of 0.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_file(log);
    return result;
}

std::string run_checked(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env) {
    ProcessResult result = run_process(argv, extra_env);
    if (result.exit_code != 0) {
        std::string command;
        for (const std::string &a : argv)
            command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error(command + " failed with " + std::to_string(result.exit_code) + ":\n" + result.output);
    }
    return result.output;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace stage_test
