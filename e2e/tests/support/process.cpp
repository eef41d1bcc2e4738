/*
 * Runs a child program to its end, with standard input from the null device and standard output
 * and error both sent to one file inside a TempDir, then returns the exit code and the text of
 * that file. On Windows the command line is built by quoting each argument. The extra variables
 * are also set in this process's own environment, just for the call to CreateProcessW, because the
 * child inherits that environment. Elsewhere, a complete environment array is built from environ
 * and passed to posix_spawn. The folder and the output file are removed when run_process returns.
 */
#include "process.h"

#include <stdexcept>

#include "files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
extern char **environ;
#endif

namespace e2e {

#ifdef _WIN32
namespace {

std::wstring wide(const std::string &text) {
    // With a length of -1, the count includes the terminating null, so the string is sized n-1; n
    // of 0, which signals failure, gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// The inverse of the runtime's argument splitting: backslashes are doubled only before
// a quote and at the end.
std::wstring quote(const std::wstring &arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is doubled plus one only before a quote. For example, a\"b becomes
        // a\\\"b, while a\b keeps its single backslash.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Sets the variables for the child and puts the old values back afterwards.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const std::vector<std::string> &entries) {
        for (const std::string &entry : entries) {
            const size_t eq = entry.find('=');
            const std::wstring name = wide(entry.substr(0, eq));
            const std::wstring value = wide(entry.substr(eq + 1));
            wchar_t old[32768];
            // GetEnvironmentVariableW returns 0 when the variable is absent, the number of
            // characters copied when the value fits, or the size it needs when the value is too
            // long.
            const DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
            // existed records whether the variable was present, so the destructor can remove it
            // instead of restoring it; the old value is kept only when it fitted the buffer.
            saved_.push_back({name, n > 0 && n < 32768 ? std::wstring(old, n) : std::wstring(), n > 0});
            // An empty value passes null, which removes the variable, so "NAME=" removes NAME.
            SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
        }
    }
    ~EnvironmentScope() {
        // Values are restored in reverse order, so a name listed twice ends up with the value it
        // had before the first change.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->name.c_str(), it->existed ? it->value.c_str() : nullptr);
    }

private:
    struct Saved {
        std::wstring name, value;
        bool existed;
    };
    std::vector<Saved> saved_;
};

}  // namespace

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env) {
    TempDir dir;
    const fs::path output = dir.path() / "output.txt";
    // The handles are made inheritable and CreateProcessW is asked to inherit handles, so the
    // child can use them as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the output file or NUL");
    std::wstring command = quote(wide(program));
    for (const std::string &arg : args)
        command += L" " + quote(wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    BOOL started;
    {
        // The scope ends right after the child is created, which restores the parent's environment
        // before any wait.
        EnvironmentScope environment(extra_env);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &process);
    }
    // The parent closes its own copies; the child keeps the ones it inherited.
    CloseHandle(in);
    CloseHandle(out);
    if (!started)
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(GetLastError()));
    WaitForSingleObject(process.hProcess, INFINITE);
    // code starts at 1, so a failed GetExitCodeProcess still reports a nonzero exit code.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The file is read only after the child has ended, so all of its output is present.
    return {int(code), read_file(output)};
}

#else

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::vector<std::string> &extra_env) {
    TempDir dir;
    const std::string output = utf8(dir.path() / "output.txt");
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    for (const std::string &entry : extra_env) {
        // The name keeps its '=', so "PATH=" does not match "PATHEXT=..."; entries with that name
        // are removed before the new one is added.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&name](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
        // An entry that is only "NAME=" removes the variable and adds nothing.
        if (entry.size() > name.size())
            env.push_back(entry);
    }
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    // envp points into the strings held in env, so env must stay unchanged until posix_spawn has
    // returned.
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The dup2 runs after the open of descriptor 1, so standard error shares the same open file
    // and offset as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, as shells do; for example,
    // SIGTERM (15) gives 143.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(output)};
}

#endif

}  // namespace e2e
