// The explorer window's menu commands, messages from its threads and timers.
#pragma once

#include "app/common/Win32Api.h"

namespace kvb::win32 {

inline constexpr int kMenuOpen = 101;
inline constexpr int kMenuExit = 102;
inline constexpr int kMenuCancel = 103;
inline constexpr int kMenuNextTab = 104;
inline constexpr int kMenuPreviousTab = 105;
inline constexpr int kMenuClose = 107;
inline constexpr int kMenuReopen = 108;
inline constexpr int kMenuFind = 109;
inline constexpr int kMenuNew = 110;
inline constexpr int kMenuUndo = 111;
inline constexpr int kMenuAddDisc = 112;
inline constexpr int kMenuRecatalogue = 113;
inline constexpr int kMenuRename = 114;
inline constexpr int kMenuRemove = 115;
inline constexpr int kMenuRedo = 116;
inline constexpr int kMenuRecent = 200;  // up to kMenuRecent + kRecentFiles - 1
inline constexpr int kRecentFiles = 8;   // explore::kRecentCatalogues

inline constexpr UINT kSessionWoke = WM_APP + 1;  // the session read, or found a file changed
inline constexpr UINT kChangeDone = WM_APP + 3;   // a change of a catalogue ended

inline constexpr UINT_PTR kProgressTimer = 1;
inline constexpr UINT_PTR kChangeTimer = 3;  // the running change's progress

}  // namespace kvb::win32
