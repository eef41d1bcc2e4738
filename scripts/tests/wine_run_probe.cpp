// The program the wine-run tests start through the emulator. The first argument names
// what it does:
//   null_write, stack_recursion, stack_alloca, divide_by_zero, abort, terminate, throw,
//   thread_null_write, thread_stack_overflow
//                  crash that way (each returns 0 if the crash does not happen)
//   output         writes kOutputLines numbered lines to stdout and exits 0
//   exit <code>    exits with <code>
//   arguments ...  succeeds only if its arguments are exactly kArguments
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

// Blanks, quotes, backslashes before quotes and at the end, an empty argument.
const char *const kArguments[] = {"two words", "\"quoted\"", "back\\\"slash", "",
                                  "C:\\dir\\", "tab\there",  "100%"};

// 65536 lines of 64 bytes, 4 MiB: the count the wine_run_output test checks for.
constexpr int kOutputLines = 65536;

// Values the compiler cannot know, so that it keeps each crash as written.
volatile int g_no_depth = -1;
volatile int g_zero = 0;
int *volatile g_null = nullptr;

// Not a tail call (the frame's byte is read after the call), so every level takes a frame.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == g_no_depth)
        return 0;
    return recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void write_null() {
    *g_null = 1;
}

// Beyond the 2 MiB stack the linker gives the main thread.
__attribute__((noinline)) int touch_alloca() {
    volatile char *block = static_cast<volatile char *>(alloca(64 << 20));
    block[0] = 1;
    return block[0];
}

int write_output() {
    _setmode(_fileno(stdout), _O_BINARY);
    char line[65];
    for (int i = 0; i < kOutputLines; ++i) {
        std::snprintf(line, sizeof line, "%08d %054d\n", i, 0);
        std::fwrite(line, 1, 64, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int check_arguments(int count, char **arguments) {
    const int expected = static_cast<int>(std::size(kArguments));
    int wrong = count != expected;
    for (int i = 0; i < expected && i < count; ++i)
        if (std::strcmp(arguments[i], kArguments[i]) != 0) {
            std::fprintf(stderr, "argument %d: [%s], expected [%s]\n", i + 1, arguments[i], kArguments[i]);
            wrong = 1;
        }
    if (count != expected)
        std::fprintf(stderr, "%d arguments, expected %d\n", count, expected);
    return wrong;
}

} // namespace

int main(int argc, char **argv) {
    const std::string_view what = argc >= 2 ? argv[1] : "";
    if (what == "null_write")
        write_null();
    else if (what == "stack_recursion")
        return recurse(0);
    else if (what == "stack_alloca")
        return touch_alloca();
    else if (what == "divide_by_zero")
        return argc / g_zero;
    else if (what == "abort")
        std::abort();
    else if (what == "terminate")
        std::terminate();
    else if (what == "throw")
        throw std::runtime_error("wine_run_probe: thrown on purpose");
    else if (what == "thread_null_write")
        std::thread(write_null).join();
    else if (what == "thread_stack_overflow")
        std::thread(recurse, 0).join();
    else if (what == "output")
        return write_output();
    else if (what == "exit" && argc == 3)
        return std::atoi(argv[2]);
    else if (what == "arguments")
        return check_arguments(argc - 2, argv + 2);
    else {
        std::fprintf(stderr, "usage: wine_run_probe <crash> | output | exit <code> | arguments ...\n");
        return 2;
    }
    return 0;
}
