/* Loads Theme.dll through the system's own loader and checks what a client sees:
 * strings, menus, cursors, pictures, the sound, and what ScreenSaver does with and
 * without a window class "moo". Prints one line per check; exits non-zero on any
 * failure.
 *
 *   theme_loader_check PATH\Theme.dll
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* Raised only by CHECK, once per failed line; main turns it into the closing verdict and the exit
   code. */
static int failures;

/* The condition is evaluated once and before anything is printed, so whatever it prints or fills
   in itself, such as the mismatch line of compareMenu, comes ahead of the verdict. The do/while
   wrapper makes the macro a single statement that needs its own semicolon. The flush keeps the
   lines already printed if a later call into the DLL brings the process down. */
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (cond) {                                                                                \
            printf("ok    ");                                                                      \
        } else {                                                                                   \
            printf("FAIL  ");                                                                      \
            ++failures;                                                                            \
        }                                                                                          \
        printf(__VA_ARGS__);                                                                       \
        printf("\n");                                                                              \
        fflush(stdout);                                                                            \
    } while (0)

static void checkStrings(HMODULE dll)
{
    /* String resources are stored in blocks of sixteen ids, so 9 to 15 are empty slots beside
       strings that do exist, 16 is the first id of the next block, and 99 and 103 border the used
       range from 100 to 102. */
    static const struct
    {
        UINT id;
        const char* text; /* "" for an id with no text */
    } table[] = {
        {0, "C47389"},
        {8, "FFFF00"},
        {13, "ffffff"},
        {100, "Zidud"},
        {101, "Zidud theme by Tesmor, Compacted"},
        {9, ""},
        {10, ""},
        {11, ""},
        {12, ""},
        {14, ""},
        {15, ""},
        {16, ""},
        {99, ""},
        {103, ""},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        /* Starts empty so that an id without text still compares and prints as "" when LoadStringA
           copies nothing. */
        char buffer[256] = "";
        /* The result is the number of characters without the terminator, 6 for "C47389", and 0 for
           an id with no string. Both the length and the text must agree. */
        const int length = LoadStringA(dll, table[i].id, buffer, sizeof buffer);
        CHECK(length == (int)strlen(table[i].text) && strcmp(buffer, table[i].text) == 0,
              "string %u: %d \"%s\"", table[i].id, length, buffer);
    }
    /* This string is held to a pattern instead of an exact text: it must be non-empty and contain
       an '@'. */
    char contact[256] = "";
    CHECK(LoadStringA(dll, 102, contact, sizeof contact) > 0 && strchr(contact, '@'),
          "string 102: \"%s\"", contact);
}

/* One line of a menu flattened in the order it is walked: a pop-up is followed directly by its own
   items, one level deeper. */
struct Item
{
    int level;
    UINT id; /* (UINT)-1 for a pop-up */
    const char* caption;
};

/* Walks the menu as the client would and compares it with the expected items. */
static int compareMenu(HMENU menu, int level, const struct Item* items, int count, int* at)
{
    /* A failed count is -1, which skips the loop and returns 1. Missing items are therefore not
       noticed here; the caller has to compare the final position with the expected count. */
    const int n = GetMenuItemCount(menu);
    /* The position is shared by all levels of the recursion through the pointer, while i counts
       only within this menu. */
    for (int i = 0; i < n; ++i, ++*at) {
        char caption[64] = "";
        GetMenuStringA(menu, i, caption, sizeof caption, MF_BYPOSITION);
        /* For a pop-up the high byte of the low word holds its item count; the three flags tested
           below lie in the low byte, so that count does not disturb them. */
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        HMENU sub = GetSubMenu(menu, i);
        const UINT id = sub ? (UINT)-1 : GetMenuItemID(menu, i);
        /* The bounds test must stay first: it stops the later terms from reading past the table
           when the menu has more items than expected. */
        if (*at >= count || items[*at].level != level || items[*at].id != id ||
            strcmp(items[*at].caption, caption) != 0 ||
            (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED))) {
            printf("      unexpected item %d: level %d id %d \"%s\" state 0x%x\n", *at, level,
                   (int)id, caption, state);
            return 0;
        }
        /* The nested call starts after the pop-up and leaves the position after its last item;
           stepping back by one offsets the loop's own increment. In QVMAINMENU the pop-up is entry
           2: the call starts at 3 and ends at 5, the step back gives 4, and the loop makes it 5,
           the full count. */
        if (sub) {
            ++*at;
            if (!compareMenu(sub, level + 1, items, count, at))
                return 0;
            --*at;
        }
    }
    return 1;
}

static void checkMenus(HMODULE dll)
{
    static const struct Item mainItems[] = {
        {0, 1, "Sample Main Menu"}, {0, 2, "Sample Main Menu nr 2"},
        {0, (UINT)-1, "Popup"},     {1, 3, "SUBITEM1"},
        {1, 4, "SUBITEM2"},
    };
    static const struct Item nickItems[] = {
        {0, 100, "Nick Sample1"},
        {0, (UINT)-1, "Popup"},
        {1, 101, "SUBITEM1"},
        {1, 102, "SUBITEM2"},
    };
    static const struct
    {
        const char* name;
        const struct Item* items;
        int count;
    } menus[] = {
        {"QVMAINMENU", mainItems, 5},
        {"QVNICKMENU", nickItems, 4},
    };
    for (size_t m = 0; m < 2; ++m) {
        HMENU menu = LoadMenuA(dll, menus[m].name);
        int at = 0;
        /* The last term relies on compareMenu having run already, since that call advances the
           position. It catches a menu that matches but ends too early. */
        CHECK(menu && compareMenu(menu, 0, menus[m].items, menus[m].count, &at) &&
                  at == menus[m].count,
              "menu %s", menus[m].name);
        /* A menu not attached to a window is not freed by the system. Destroying it takes its
           sub-menus along, so they need no call of their own. */
        if (menu)
            DestroyMenu(menu);
    }
}

static void checkPicturesAndSound(HMODULE dll)
{
    static const struct
    {
        const char* name;
        LONG width, height;
    } pictures[] = {
        {"CHN0", 16, 16}, {"CHN1", 16, 16}, {"SRV0", 16, 16},  {"SRV1", 16, 16},
        {"TXT0", 16, 16}, {"TXT1", 16, 16}, {"WALL", 262, 74},
    };
    for (size_t i = 0; i < sizeof pictures / sizeof pictures[0]; ++i) {
        HBITMAP bitmap = LoadBitmapA(dll, pictures[i].name);
        BITMAP info = {0};
        /* GetObjectA returns 0 on failure, and the zeroed structure then makes the message read 0
           x 0. */
        const int got = bitmap ? GetObjectA(bitmap, sizeof info, &info) : 0;
        CHECK(got && info.bmWidth == pictures[i].width && info.bmHeight == pictures[i].height,
              "bitmap %s: %ld x %ld", pictures[i].name, info.bmWidth, info.bmHeight);
        if (bitmap)
            DeleteObject(bitmap);
    }
    /* LoadIconA returns a shared icon, which must not be destroyed, unlike the bitmaps above. */
    HICON icon = LoadIconA(dll, "MAIN");
    CHECK(icon != NULL, "icon MAIN");
    /* "WAVE" is a resource type given by name, so the exact string is part of what a client has to
       pass. */
    HRSRC sound = FindResourceA(dll, "ENVIRONMENTLOOP", "WAVE");
    const DWORD soundSize = sound ? SizeofResource(dll, sound) : 0;
    /* The pointer leads into the loaded module itself: there is nothing to free, and it is valid
       only until FreeLibrary. */
    const BYTE* soundBytes = sound ? LockResource(LoadResource(dll, sound)) : NULL;
    /* The size is tested first, so both comparisons stay inside the resource. A RIFF file begins
       with "RIFF" and a four-byte length, which puts the form name "WAVE" at offset 8. */
    CHECK(soundSize == 122596 && soundBytes && memcmp(soundBytes, "RIFF", 4) == 0 &&
              memcmp(soundBytes + 8, "WAVE", 4) == 0,
          "sound ENVIRONMENTLOOP: %lu bytes", (unsigned long)soundSize);
}

/* The user32 query behind cursor animation: the frame shown at a step, the step's
 * display time and the number of steps. */
typedef HCURSOR(WINAPI* CursorFrameInfoFn)(HCURSOR, DWORD, DWORD, DWORD*, DWORD*);

/* Whether the frames the system shows step by step follow the sequence: the same
 * frame wherever the sequence repeats one, a different one elsewhere. */
static int followsSequence(CursorFrameInfoFn frameInfo, HCURSOR cursor, const DWORD* sequence,
                           DWORD steps)
{
    /* Limits steps to 32; the longest entry in the cursor table has 20. */
    HCURSOR frames[32];
    for (DWORD s = 0; s < steps; ++s) {
        DWORD rate = 0, count = 0;
        frames[s] = frameInfo(cursor, 0, s, &rate, &count);
        if (!frames[s])
            return 0;
    }
    /* Comparing every pair needs no knowledge of which handle belongs to which frame. For 0, 1, 2,
       1 the handles of steps 1 and 3 must be equal and all other pairs of different steps must
       differ. */
    for (DWORD a = 0; a < steps; ++a)
        for (DWORD b = 0; b < steps; ++b)
            if ((sequence[a] == sequence[b]) != (frames[a] == frames[b]))
                return 0;
    return 1;
}

static void checkCursors(HMODULE dll)
{
    /* Rates are in sixtieths of a second, and sequence entries beyond the step count are zero and
       never compared. The array size of 20 fits the longest cursor, PRE. */
    static const struct
    {
        const char* name;
        DWORD hotX, hotY;
        DWORD steps, firstRate;
        int inOrder; /* no sequence: the frames one after another */
        DWORD sequence[20];
    } cursors[] = {
        {"ALT", 0, 0, 13, 3, 1, {0}},
        {"BKG", 0, 0, 13, 3, 1, {0}},
        {"DI1", 7, 7, 4, 5, 0, {0, 1, 2, 1}},
        {"DI2", 7, 7, 4, 5, 0, {0, 1, 2, 1}},
        {"HLP", 4, 5, 9, 20, 0, {0, 1, 2, 3, 4, 5, 6, 7, 3}},
        {"HND", 9, 6, 12, 4, 0, {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}},
        {"HOR", 9, 4, 4, 5, 0, {0, 0, 1, 2}},
        {"MOV", 12, 12, 8, 3, 0, {0, 1, 2, 1, 0, 3, 4, 3}},
        {"NO", 0, 0, 9, 4, 0, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
        {"NOR", 0, 0, 13, 3, 1, {0}},
        {"PEN", 0, 0, 13, 3, 1, {0}},
        {"PRE", 16, 15, 20, 3, 1, {0}},
        {"TXT", 14, 14, 5, 10, 1, {0}},
        {"VER", 4, 9, 4, 5, 0, {0, 1, 2, 1}},
    };
    /* Looked up at run time, so the program still starts where user32 lacks the export. The
       animation checks are then skipped and the CHECK after the loop records the failure. */
    const CursorFrameInfoFn frameInfo = (CursorFrameInfoFn)(void (*)(void))GetProcAddress(
        GetModuleHandleA("user32.dll"), "GetCursorFrameInfo");
    for (size_t i = 0; i < sizeof cursors / sizeof cursors[0]; ++i) {
        HCURSOR cursor = LoadCursorA(dll, cursors[i].name);
        ICONINFO info = {0};
        /* GetIconInfo hands over copies of the bitmaps that the caller must delete. The colour
           bitmap is NULL for a monochrome cursor, hence the separate tests below. */
        const BOOL got = cursor && GetIconInfo(cursor, &info);
        CHECK(got && !info.fIcon && info.xHotspot == cursors[i].hotX &&
                  info.yHotspot == cursors[i].hotY,
              "cursor %s: hot spot (%lu, %lu)", cursors[i].name, (unsigned long)info.xHotspot,
              (unsigned long)info.yHotspot);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (!cursor || !frameInfo)
            continue;
        /* Asking for step 0 yields both the first display time and the total number of steps. */
        DWORD rate = 0, steps = 0;
        frameInfo(cursor, 0, 0, &rate, &steps);
        DWORD sequence[20];
        /* Without a sequence the steps become 0, 1, 2 and so on, which makes followsSequence
           demand a different frame at each step. */
        for (DWORD s = 0; s < 20; ++s)
            sequence[s] = cursors[i].inOrder ? s : cursors[i].sequence[s];
        CHECK(steps == cursors[i].steps && rate == cursors[i].firstRate &&
                  followsSequence(frameInfo, cursor, sequence, cursors[i].steps),
              "cursor %s animates: %lu steps, the first shown for %lu/60 s", cursors[i].name,
              (unsigned long)steps, (unsigned long)rate);
    }
    CHECK(frameInfo != NULL, "the system reports cursor animation");
    /* Loaded without LR_SHARED, this cursor belongs to the caller and has to be destroyed, whereas
       those from LoadCursorA above are shared and must be left alone. */
    HANDLE image = LoadImageA(dll, "HND", IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
    CHECK(image != NULL, "cursor HND through LoadImage");
    if (image)
        DestroyCursor(image);
}

/* The handle is that of the last "moo" window enumerated, so it identifies the window without
   doubt only when moo is 1. */
struct Census
{
    int windows;
    int moo;
    HWND last;
};

/* Receives the census through the LPARAM; returning TRUE keeps the enumeration going to the last
   window. */
static BOOL CALLBACK countWindow(HWND window, LPARAM param)
{
    struct Census* census = (struct Census*)param;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    ++census->windows;
    if (strcmp(className, "moo") == 0) {
        ++census->moo;
        census->last = window;
    }
    return TRUE;
}

/* Covers the top-level windows of the calling thread, hidden ones included. The enumeration
   finishes before the call returns, so passing the address of a local is sound. */
static struct Census threadWindows(void)
{
    struct Census census = {0, 0, NULL};
    EnumThreadWindows(GetCurrentThreadId(), countWindow, (LPARAM)&census);
    return census;
}

typedef int(WINAPI* ScreenSaverFn)(void);

static int timedCall(ScreenSaverFn fn, ULONGLONG* elapsed)
{
    /* The tick count advances in steps of roughly 10 to 16 ms, which is why the callers test
       against 900 ms and not a full 1000. */
    const ULONGLONG start = GetTickCount64();
    const int result = fn();
    *elapsed = GetTickCount64() - start;
    return result;
}

static void checkScreenSaver(HMODULE dll)
{
    ScreenSaverFn byName = (ScreenSaverFn)(void (*)(void))GetProcAddress(dll, "ScreenSaver");
    ScreenSaverFn byOrdinal =
        (ScreenSaverFn)(void (*)(void))GetProcAddress(dll, MAKEINTRESOURCEA(1));
    CHECK(byName && byName == byOrdinal, "ScreenSaver by name and by ordinal 1");
    if (!byName)
        return;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);

    /* No class "moo" yet: the call only waits. */
    ULONGLONG elapsed = 0;
    /* This call has to come before RegisterClassA below: once registered, the class stays for the
       rest of the process and the case without it can no longer be tested. */
    int result = timedCall(byName, &elapsed);
    struct Census census = threadWindows();
    printf("      without a class: returned %d after %llu ms\n", result,
           (unsigned long long)elapsed);
    CHECK(result == 0, "ScreenSaver without a class \"moo\" returns 0");
    CHECK(elapsed >= 900, "ScreenSaver without a class waits about a second");
    /* The census sees only this thread, while FindWindowA searches the top-level windows of the
       whole desktop, by class and then by title. */
    CHECK(census.moo == 0 && !FindWindowA("moo", NULL) && !FindWindowA(NULL, "Moo"),
          "ScreenSaver without a class creates nothing (%d windows of the thread)", census.windows);

    /* The class is registered for the executable's module, not the DLL's, and its procedure is the
       system default, so the window does not depend on code in the DLL. */
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "moo";
    CHECK(RegisterClassA(&windowClass) != 0, "RegisterClass \"moo\"");

    result = timedCall(byName, &elapsed);
    census = threadWindows();
    printf("      with the class: returned %d after %llu ms\n", result,
           (unsigned long long)elapsed);
    CHECK(result != 0, "ScreenSaver with a class \"moo\" returns non-zero");
    CHECK(elapsed >= 900, "ScreenSaver with a class waits about a second");
    CHECK(census.moo == 1, "one window of class \"moo\" remains (%d of the thread's %d windows)",
          census.moo, census.windows);
    /* The remaining checks need one unambiguous window; with none the handle would be NULL. */
    if (census.moo != 1)
        return;
    HWND window = census.last;
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    RECT r = {0};
    GetWindowRect(window, &r);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    CHECK(strcmp(title, "Moo") == 0, "its title is \"%s\"", title);
    CHECK(!IsWindowVisible(window), "it is hidden");
    CHECK(r.right - r.left == 0 && r.bottom - r.top == 0, "it has zero size (%ld x %ld)",
          r.right - r.left, r.bottom - r.top);
    /* The position equals the screen size, one pixel past the last visible one: on 1920 x 1080
       that is (1920, 1080), while the last pixel is (1919, 1079). */
    CHECK(r.left == width && r.top == height,
          "it sits at the screen's lower right corner (%ld, %ld) of %d x %d", r.left, r.top, width,
          height);
    /* WS_POPUP (0x80000000) together with WS_CLIPSIBLINGS (0x04000000). The cast is there because
       the top bit makes the LONG negative. */
    CHECK((DWORD)style == 0x84000000u, "its style is 0x%08lx", (unsigned long)style);
    CHECK(exStyle == 0, "its extended style is 0x%08lx", (unsigned long)exStyle);
    /* For a pop-up window GetParent returns the owner, so this also shows that it has none. */
    CHECK(!GetParent(window) && !GetMenu(window), "it has no parent and no menu");
    CHECK(FindWindowA("moo", "Moo") == window, "FindWindow finds it");
}

/* Exits with 2 for wrong usage, 1 if the DLL does not load or a check fails, and 0 otherwise. */
int main(int argc, char** argv)
{
    if (argc != 2) {
        printf("usage: theme_loader_check PATH\\Theme.dll\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    CHECK(dll != NULL, "LoadLibrary %s (error %lu)", argv[1],
          dll ? 0ul : (unsigned long)GetLastError());
    if (!dll)
        return 1;
    checkStrings(dll);
    checkMenus(dll);
    checkPicturesAndSound(dll);
    checkCursors(dll);
    /* Runs last because it leaves a registered class and a window behind in this process. */
    checkScreenSaver(dll);
    /* From here on the resource pointers and function addresses taken from the DLL are no longer
       valid. */
    CHECK(FreeLibrary(dll), "FreeLibrary");
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    return failures ? 1 : 0;
}
