/* The library's only code. It registers no window class: the window appears only
 * when the calling process has registered a class named "moo". */
#include <windows.h>

int WINAPI ScreenSaver(void)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    /* A pop-up with no size at the screen's lower right corner. */
    HWND window = CreateWindowExA(0, "moo", "Moo", WS_POPUP | WS_CLIPSIBLINGS, width, height, 0, 0,
                                  NULL, NULL, NULL, NULL);
    ShowWindow(window, SW_SHOW);
    Sleep(1000);
    return ShowWindow(window, SW_HIDE);
}
