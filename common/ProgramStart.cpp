#include "ProgramStart.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#endif

namespace quvix {

#ifdef _WIN32

std::vector<std::string> programArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? size_t(size) : 1, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), size, nullptr, nullptr);
        utf8.pop_back(); // the terminating null
        arguments.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return arguments;
}

namespace {

bool usable(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Points descriptor fd (and so the C library's stream on it) at the console. Binary, so
// what the programs write arrives byte for byte, as on Linux.
void toConsole(DWORD which, int fd, std::FILE* stream)
{
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_BINARY);
    if (opened < 0) {
        CloseHandle(console);
        return;
    }
    if (opened != fd) {
        _dup2(opened, fd);
        _close(opened);
    }
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    std::clearerr(stream);
}

} // namespace

int endCommand(int status)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
    return status; // not reached
}

void attachParentConsole()
{
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool err = usable(STD_ERROR_HANDLE);
    // A redirected stream is written byte for byte too: in the C library's text mode
    // every line feed would become CR LF, so an export or a listing would differ from
    // the one made on Linux.
    if (out)
        _setmode(1, _O_BINARY);
    if (err)
        _setmode(2, _O_BINARY);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        toConsole(STD_OUTPUT_HANDLE, 1, stdout);
    if (!err)
        toConsole(STD_ERROR_HANDLE, 2, stderr);
}

#else

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void attachParentConsole() {}

int endCommand(int status)
{
    return status;
}

#endif

} // namespace quvix
