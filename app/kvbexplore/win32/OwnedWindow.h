// The window procedure of a class whose object handles its window's
// messages: the object comes in CreateWindowEx's last argument, is kept in
// the window's user data, and learns its window's handle first thing.
#pragma once

#include "app/common/Win32Api.h"

namespace kvb::win32 {

template <typename Owner, HWND Owner::*kWindow, LRESULT (Owner::*kHandle)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK OwnedWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->*kWindow = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE, and after the object let go of its window.
  if (self == nullptr || self->*kWindow != window) return ::DefWindowProcW(window, message, w, l);
  return (self->*kHandle)(message, w, l);
}

}  // namespace kvb::win32
