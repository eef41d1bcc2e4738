// Checks the fonts the project's Wine prefix must give the launcher: Wine's own Tahoma and
// Marlett (caption buttons), and "Segoe UI" drawn with the font the set-up maps it to.
#include <windows.h>

#include <stdio.h>
#include <string.h>

// scripts/setup-wine.sh maps "Segoe UI" to this font.
static const wchar_t kSegoeReplacement[] = L"Liberation Sans";
static const wchar_t kSample[] = L"Online mode (Wiimmfi) On-screen overlay (F1) Window size";

static HFONT select_font(HDC dc, const wchar_t *face) {
    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
    return (HFONT)SelectObject(dc, font);
}

static void restore_font(HDC dc, HFONT old) { DeleteObject(SelectObject(dc, old)); }

// What a face draws with: the face the font mapper picked, its file's size and the sample's width.
struct drawn {
    wchar_t face[LF_FACESIZE];
    DWORD file_size;
    LONG sample_width;
};

static struct drawn drawn_with(HDC dc, const wchar_t *face) {
    struct drawn d = {0};
    HFONT old = select_font(dc, face);
    GetTextFaceW(dc, LF_FACESIZE, d.face);
    d.file_size = GetFontData(dc, 0, 0, NULL, 0);
    SIZE size = {0};
    GetTextExtentPoint32W(dc, kSample, (int)wcslen(kSample), &size);
    d.sample_width = size.cx;
    restore_font(dc, old);
    return d;
}

int main(void) {
    HDC dc = CreateCompatibleDC(NULL);
    int failures = 0;
    static const wchar_t *const own_fonts[] = {L"Tahoma", L"Marlett"};
    for (size_t i = 0; i < sizeof own_fonts / sizeof own_fonts[0]; ++i) {
        const struct drawn d = drawn_with(dc, own_fonts[i]);
        if (wcscmp(d.face, own_fonts[i]) != 0) {
            printf("%ls is missing from the prefix: drawn with %ls\n", own_fonts[i], d.face);
            ++failures;
        }
    }
    const struct drawn segoe = drawn_with(dc, L"Segoe UI");
    const struct drawn replacement = drawn_with(dc, kSegoeReplacement);
    if (wcscmp(replacement.face, kSegoeReplacement) != 0) {
        printf("%ls is missing from the prefix: drawn with %ls\n", kSegoeReplacement, replacement.face);
        ++failures;
    } else if (segoe.file_size != replacement.file_size || segoe.sample_width != replacement.sample_width) {
        printf("Segoe UI is not drawn with %ls: %lu-byte font, sample %ld px (%ls: %lu bytes, %ld px)\n",
               kSegoeReplacement, segoe.file_size, segoe.sample_width, kSegoeReplacement, replacement.file_size,
               replacement.sample_width);
        ++failures;
    }
    DeleteDC(dc);
    printf("%s\n", failures ? "fonts: FAILED" : "fonts: Tahoma, Marlett and Segoe UI as expected");
    return failures != 0;
}
