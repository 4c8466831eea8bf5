// A Windows program for the install tests: started, it writes "started" into
// started.txt beside itself and ends. Update runs an installed program through the
// shell; this tells the test it ran.
#include <windows.h>

#include <fstream>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return 1;
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"started.txt";
    std::ofstream(path.c_str()) << "started";
    return 0;
}
