// The program the wine-run tests start through the emulator:
//   crash          writes through a null pointer (an unhandled access violation)
//   arguments ...  succeeds only if its arguments are exactly kArguments
#include <stdio.h>
#include <string.h>

// Blanks, quotes, backslashes before quotes and at the end, an empty argument.
static const char *const kArguments[] = {"two words", "\"quoted\"", "back\\\"slash", "", "C:\\dir\\", "tab\there",
                                         "100%"};

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "crash") == 0) {
        volatile int *nothing = NULL;
        *nothing = 1;
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "arguments") == 0) {
        const int expected = (int)(sizeof kArguments / sizeof kArguments[0]);
        int wrong = argc - 2 != expected;
        for (int i = 0; i < expected && i + 2 < argc; ++i)
            if (strcmp(argv[i + 2], kArguments[i]) != 0) {
                fprintf(stderr, "argument %d: [%s], expected [%s]\n", i + 1, argv[i + 2], kArguments[i]);
                wrong = 1;
            }
        if (argc - 2 != expected)
            fprintf(stderr, "%d arguments, expected %d\n", argc - 2, expected);
        return wrong;
    }
    fprintf(stderr, "usage: wine_run_probe crash | arguments ...\n");
    return 2;
}
