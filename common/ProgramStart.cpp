#include "ProgramStart.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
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

// Text written to a console. The programs write UTF-8; a console takes bytes in its own
// code page (437, 850, ...), so they would show as other characters. Where a stream is a
// console, the program writes into a pipe instead, and a thread hands what arrives to
// the console as characters (WriteConsoleW). Files and pipes get the UTF-8 as it is.
struct ConsoleWriter
{
    HANDLE console = nullptr;
    HANDLE pipe = nullptr;
    HANDLE thread = nullptr;
};
ConsoleWriter writers[2];

DWORD WINAPI writeToConsole(void* context)
{
    auto* writer = static_cast<ConsoleWriter*>(context);
    std::string pending;
    char chunk[16384];
    DWORD got = 0;
    for (;;) {
        const bool more = ReadFile(writer->pipe, chunk, sizeof chunk, &got, nullptr) && got > 0;
        if (more)
            pending.append(chunk, got);
        // Up to the last whole character; the rest waits for its other bytes.
        std::size_t whole = pending.size();
        if (more) {
            std::size_t back = 0;
            while (back < 3 && back < whole &&
                   (static_cast<unsigned char>(pending[whole - 1 - back]) & 0xC0) == 0x80)
                ++back;
            if (back < whole) {
                const auto lead = static_cast<unsigned char>(pending[whole - 1 - back]);
                const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (need > back + 1)
                    whole -= back + 1;
            }
        }
        if (whole > 0) {
            const int units =
                MultiByteToWideChar(CP_UTF8, 0, pending.data(), int(whole), nullptr, 0);
            std::wstring text(std::size_t(units > 0 ? units : 0), L'\0');
            if (units > 0)
                MultiByteToWideChar(CP_UTF8, 0, pending.data(), int(whole), text.data(), units);
            for (std::size_t at = 0; at < text.size();) {
                DWORD written = 0;
                if (!WriteConsoleW(writer->console, text.data() + at, DWORD(text.size() - at),
                                   &written, nullptr) ||
                    written == 0)
                    break;
                at += written;
            }
            pending.erase(0, whole);
        }
        if (!more)
            return 0;
    }
}

// When descriptor fd is a console: the pipe in its place and the thread that writes on.
void writeAsText(DWORD which, int fd, std::FILE* stream)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return;
    ConsoleWriter& writer = writers[fd - 1];
    HANDLE write = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &writer.console, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return;
    if (!CreatePipe(&writer.pipe, &write, nullptr, 1 << 16)) {
        CloseHandle(writer.console);
        writer = {};
        return;
    }
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY);
    if (opened < 0) {
        CloseHandle(write);
        CloseHandle(writer.pipe);
        CloseHandle(writer.console);
        writer = {};
        return;
    }
    std::fflush(stream);
    _dup2(opened, fd);
    _close(opened);
    // A program this one starts must not hold the pipe open past its end.
    SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), HANDLE_FLAG_INHERIT, 0);
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    std::setvbuf(stream, nullptr, _IONBF, 0); // as a console stream is: at once
    writer.thread = CreateThread(nullptr, 0, writeToConsole, &writer, 0, nullptr);
}

// Everything written reaches the console before the program ends.
void finishConsoleOutput()
{
    std::fflush(nullptr);
    for (int fd = 1; fd <= 2; ++fd) {
        if (writers[fd - 1].thread)
            _close(fd); // the pipe's only writing end: the thread reads to its end
    }
    for (ConsoleWriter& writer : writers) {
        if (!writer.thread)
            continue;
        WaitForSingleObject(writer.thread, 10000);
        CloseHandle(writer.thread);
        writer.thread = nullptr;
    }
}

} // namespace

int endCommand(int status)
{
    finishConsoleOutput();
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
    if (!(out && err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out)
            toConsole(STD_OUTPUT_HANDLE, 1, stdout);
        if (!err)
            toConsole(STD_ERROR_HANDLE, 2, stderr);
    }
    writeAsText(STD_OUTPUT_HANDLE, 1, stdout);
    writeAsText(STD_ERROR_HANDLE, 2, stderr);
    if (writers[0].thread || writers[1].thread)
        std::atexit(finishConsoleOutput);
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
