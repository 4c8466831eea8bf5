#pragma once

// The user's proxy settings as WinHTTP reads them from the Internet settings. Free of
// Qt so that it is checked with the Windows compiler alone.

#include <string>

namespace quvix {

struct WindowsProxyConfig
{
    std::wstring proxy;  // "host:port" or "http=host:port;https=host:port"; empty for none
    std::wstring bypass; // "<local>;*.example.org"
};

// Empty on other systems and when the settings cannot be read.
WindowsProxyConfig ReadWindowsProxyConfig();

} // namespace quvix
