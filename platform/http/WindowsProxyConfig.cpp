#include "WindowsProxyConfig.h"

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace quvix {

#ifdef _WIN32

namespace {

// Takes a string WinHTTP allocated, and frees it.
std::wstring take(LPWSTR text)
{
    if (!text)
        return std::wstring();
    std::wstring copy(text);
    GlobalFree(text);
    return copy;
}

} // namespace

WindowsProxyConfig ReadWindowsProxyConfig()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    // The configuration script (lpszAutoConfigUrl) and detection are not used.
    take(config.lpszAutoConfigUrl);
    WindowsProxyConfig result;
    result.proxy = take(config.lpszProxy);
    result.bypass = take(config.lpszProxyBypass);
    return result;
}

#else

WindowsProxyConfig ReadWindowsProxyConfig()
{
    return {};
}

#endif

} // namespace quvix
