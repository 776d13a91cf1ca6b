// The Win32 API as the window program uses it: windows.h and the common
// controls, without the one macro that would replace a name of the store.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

// OpenFile's flag; OpenFile is never called, and kvb::OF_CREATE must stay a name.
#undef OF_CREATE
