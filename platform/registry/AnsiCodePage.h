#pragma once

// The ANSI code page of the system the client writes its text on: on Windows the
// system's own; elsewhere the Wine prefix's (the value ACP of the key
// System\CurrentControlSet\Control\Nls\CodePage in its system.reg).

namespace quvix {

// The code page's number, or 0 when the system does not say.
int systemAnsiCodePage();

} // namespace quvix
