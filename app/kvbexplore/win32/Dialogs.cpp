/*
 * Asks the user for a folder, a line of text or a decision on a previewed change. ChooseFolder and
 * AskText block until answered and write to the caller's string only when the user accepts.
 * PreviewBox lives on beside its owner: the constructor creates a hidden window, Show fills, sizes
 * and reveals it, and Handle passes the buttons on to the two callbacks, which decide whether to
 * hide it. The owner's message loop has to offer messages to HandleKey for the dialog keys to work
 * there. Layout sizes are written for 96 dpi and scaled with MulDiv.
 */
#include "app/kvbexplore/win32/Dialogs.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "app/kvbexplore/win32/OwnedWindow.h"

namespace kvb::win32 {

namespace {

const wchar_t kPreviewClass[] = L"KvbPreviewBox";
// Control ids share WM_COMMAND with the buttons' IDOK (1) and IDCANCEL (2), so these must stay
// different from both.
constexpr int kPromptId = 100;
constexpr int kFieldId = 101;
// The preview's smallest frame at 96 dpi: its two buttons and some lines of text.
constexpr int kPreviewMinWidth = 260;
constexpr int kPreviewMinHeight = 160;

// Reads the density of the main screen's device context. It falls back to 96, so callers can
// divide by the result.
int ScreenDpi() {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The folder picker opens at its start folder once it is ready.
int CALLBACK FolderPickerEvent(HWND picker, UINT event, LPARAM, LPARAM start) {
  // BROWSEINFOW::lParam comes back as the last argument, here a pointer to the start path or 0 for
  // none. TRUE in the message says that the value is a path string and not an item id list.
  if (event == BFFM_INITIALIZED && start != 0) {
    ::SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, start);
  }
  return 0;
}

constexpr int kNoteId = 102;

// What AskText hands to TextQuestionProc. The pointers lead into AskText's arguments and locals,
// which outlive the box because the dialog call returns only after it has closed.
struct TextQuestion {
  HFONT Font;
  const std::wstring* Title;
  const std::wstring* Prompt;
  std::wstring* Text;
  const std::function<std::wstring(const std::wstring&)>* Note;
};

// GetWindowTextW needs room for the terminating null, hence the extra character. Its return value
// leaves the null out, so the second resize trims the string to the characters really copied. An
// empty control gives an empty string.
std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// WM_INITDIALOG receives the TextQuestion as its parameter and stores it in DWLP_USER, from where
// the later commands fetch it. TRUE tells the dialog manager that a message was handled.
INT_PTR CALLBACK TextQuestionProc(HWND box, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* question = reinterpret_cast<TextQuestion*>(l);
      ::SetWindowLongPtrW(box, DWLP_USER, l);
      ::SetWindowTextW(box, question->Title->c_str());
      const HINSTANCE instance = ::GetModuleHandleW(nullptr);
      const int dpi = ScreenDpi();
      const auto px = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
      // At 96 dpi the box is 380 px wide with a margin of 10: OK spans 192 to 276 and Cancel 286
      // to 370, which leaves a margin between them and one at the right edge.
      const int width = px(380), line = px(24), margin = px(10), button = px(84);
      // Creates one child control and gives it the caller's font. The dialog template names no
      // font, so without WM_SETFONT the controls would show in the system's default one.
      const auto make = [&](const wchar_t* type, const wchar_t* text, DWORD style, int id, int x,
                            int y, int cx, int cy, DWORD extra = 0) {
        const HWND control =
            ::CreateWindowExW(extra, type, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, box,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(question->Font), TRUE);
        return control;
      };
      make(L"STATIC", question->Prompt->c_str(), SS_LEFT | SS_NOPREFIX, kPromptId, margin, margin,
           width - 2 * margin, line);
      const HWND field =
          make(L"EDIT", question->Text->c_str(), WS_TABSTOP | ES_AUTOHSCROLL, kFieldId, margin,
               margin + line, width - 2 * margin, line, WS_EX_CLIENTEDGE);
      // The note below the field: up to three lines.
      const bool noted = question->Note != nullptr && *question->Note;
      const int noteHeight = noted ? line * 2 : 0;
      if (noted) {
        make(L"STATIC", (*question->Note)(*question->Text).c_str(), SS_LEFT | SS_NOPREFIX, kNoteId,
             margin, margin + line * 2 + px(4), width - 2 * margin, noteHeight);
      }
      // Top of the button row. At 96 dpi it is 20 + 48 = 68 without a note and 20 + 48 + 48 + 4 =
      // 120 with one, so the box grows by just the note and its gap.
      const int buttons = margin * 2 + line * 2 + noteHeight + (noted ? px(4) : 0);
      make(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, width - margin * 2 - button * 2,
           buttons, button, line + px(4));
      make(L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL, width - margin - button,
           buttons, button, line + px(4));
      // The rectangle is the wanted client area. AdjustWindowRectEx widens it by caption and
      // borders, because SetWindowPos takes the outer size.
      RECT frame{0, 0, width, buttons + line + px(4) + margin};
      ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_EXSTYLE)));
      RECT owner{};
      ::GetWindowRect(::GetParent(box) != nullptr ? ::GetParent(box) : ::GetDesktopWindow(),
                      &owner);
      // Centred across the owner and a third of the free height down. With no owner, the desktop's
      // rectangle is used instead.
      const int w2 = frame.right - frame.left, h2 = frame.bottom - frame.top;
      ::SetWindowPos(box, nullptr, owner.left + (owner.right - owner.left - w2) / 2,
                     owner.top + (owner.bottom - owner.top - h2) / 3, w2, h2, SWP_NOZORDER);
      ::SetFocus(field);
      ::SendMessageW(field, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      auto* question = reinterpret_cast<TextQuestion*>(::GetWindowLongPtrW(box, DWLP_USER));
      // Each edit of the field recomputes the note from its current text. The pointer is tested
      // because DWLP_USER holds null until WM_INITDIALOG has stored the question.
      if (LOWORD(w) == kFieldId && HIWORD(w) == EN_CHANGE && question != nullptr &&
          question->Note != nullptr && *question->Note) {
        // Said while typing, before OK.
        const std::wstring note = (*question->Note)(TextOf(::GetDlgItem(box, kFieldId)));
        ::SetDlgItemTextW(box, kNoteId, note.c_str());
        return TRUE;
      }
      if (LOWORD(w) == IDOK) {
        *question->Text = TextOf(::GetDlgItem(box, kFieldId));
        ::EndDialog(box, IDOK);
        return TRUE;
      }
      // Esc and the caption's close button also arrive as IDCANCEL, so they end here too and leave
      // the answer unread.
      if (LOWORD(w) == IDCANCEL) {
        ::EndDialog(box, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// CRLF line ends, as a multi-line edit control wants them.
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  // Reserves room for about one added CR per 32 characters; text with shorter lines still works,
  // the string just grows.
  out.reserve(text.size() + text.size() / 32);
  for (const wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

}  // namespace

// The caller owns the returned font and frees it with DeleteObject, as PreviewBox does.
HFONT MessageFont(LONG weight, UINT dpi) {
  using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  // Looked up by name at run time, once, so that the program still starts on a system whose
  // user32.dll lacks the function. A null pointer then selects the fallback below.
  static const auto forDpi = reinterpret_cast<ParametersForDpi>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    // The system's font is for the main screen's density.
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // lfHeight fits the main screen, so it is scaled by the ratio of the densities: -12 on a 96
    // dpi screen becomes -18 for a monitor of 144. MulDiv keeps the sign, which marks a character
    // height.
    metrics.lfMessageFont.lfHeight =
        ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), ScreenDpi());
  }
  metrics.lfMessageFont.lfWeight = weight;
  return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

namespace {

// The system's file dialog picking a folder (Vista and later): a box to type
// a path, the places bar, starting at `start`. False with `shown` unset when
// the system has no such dialog.
bool PickFolder(HWND owner, const std::wstring& title, const std::wstring& start,
                std::wstring& folder, bool& shown) {
  shown = false;
  IFileOpenDialog* dialog = nullptr;
  // Failure here leaves `shown` false, which sends ChooseFolder on to the older picker.
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
    return false;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The flags are added to the dialog's own defaults. FOS_FORCEFILESYSTEM limits the choice to
  // items with a file system path, which GetDisplayName asks for below.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(title.c_str());
  IShellItem* at = nullptr;
  // A start folder that no longer exists fails to parse and is passed over; the dialog then opens
  // where the system chooses.
  if (!start.empty() &&
      SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&at)))) {
    // Where it starts every time, not where the last pick was.
    dialog->SetFolder(at);
    at->Release();
  }
  // Set before Show, so a cancelled dialog still counts as shown and the user is not asked a
  // second time by the older picker.
  shown = true;
  bool chosen = false;
  if (SUCCEEDED(dialog->Show(owner))) {
    IShellItem* picked = nullptr;
    if (SUCCEEDED(dialog->GetResult(&picked))) {
      wchar_t* path = nullptr;
      // The path is allocated for the caller and must be freed with CoTaskMemFree once it is
      // copied into `folder`.
      if (SUCCEEDED(picked->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        folder = path;
        chosen = true;
        ::CoTaskMemFree(path);
      }
      picked->Release();
    }
  }
  dialog->Release();
  return chosen;
}

}  // namespace

bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& start,
                  std::wstring& folder) {
  // S_FALSE, for a thread already initialised the same way, counts as success and needs its own
  // CoUninitialize. A failure, such as a thread in another apartment mode, must not be balanced,
  // so both exits test `com`.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool shown = false;
  const bool chose = PickFolder(owner, title, start, folder, shown);
  if (shown) {
    if (SUCCEEDED(com)) ::CoUninitialize();
    return chose;
  }
  // The older picker where the system has no file dialog for folders.
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = FolderPickerEvent;
  // Hands over the caller's own characters without a copy; `start` stays alive until
  // SHBrowseForFolderW returns. The 0 for an empty start makes FolderPickerEvent leave the
  // selection alone.
  browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  bool chosen = false;
  if (PIDLIST_ABSOLUTE picked = ::SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetPathFromIDListW(picked, path)) {
      folder = path;
      chosen = true;
    }
    ::CoTaskMemFree(picked);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return chosen;
}

bool AskText(HWND owner, HFONT font, const std::wstring& title, const std::wstring& prompt,
             std::wstring& text, const std::function<std::wstring(const std::wstring&)>& note) {
  // A template without controls: the box makes its own, in the window's font.
  alignas(DWORD) WORD buffer[16] = {};
  // The zeroed words after the 18-byte DLGTEMPLATE are read as no menu, the standard dialog class
  // and an empty title: 24 bytes of the 32. The size in dialog units is provisional, as
  // WM_INITDIALOG sets the real one.
  auto* form = reinterpret_cast<DLGTEMPLATE*>(buffer);
  form->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  form->cx = 200;
  form->cy = 60;
  std::wstring answer = text;
  TextQuestion question{font, &title, &prompt, &answer, &note};
  const INT_PTR result =
      ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), form, owner, TextQuestionProc,
                                reinterpret_cast<LPARAM>(&question));
  // Covers Cancel as well as a dialog that could not be created, which returns 0 or -1. `text`
  // keeps its old value in both cases.
  if (result != IDOK) return false;
  text = answer;
  return true;
}

// ---- The preview --------------------------------------------------------------

PreviewBox::PreviewBox(HWND owner, std::function<void()> apply, std::function<void()> cancel)
    : owner_(owner), onApply_(std::move(apply)), onCancel_(std::move(cancel)) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW boxClass{};
  boxClass.cbSize = sizeof boxClass;
  boxClass.lpfnWndProc = WindowProc;
  boxClass.hInstance = instance;
  boxClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A class brush may be a system colour index plus one, which keeps index 0 apart from no brush.
  boxClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  boxClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  boxClass.lpszClassName = kPreviewClass;
  ::RegisterClassExW(&boxClass);  // fails harmlessly when already registered
  // Its background is not painted over its controls: enlarged, the buttons
  // moved into what was painted last and were lost.
  ::CreateWindowExW(0, kPreviewClass, L"Re-catalogue disc", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, 960, 420, owner, nullptr, instance, this);
}

PreviewBox::~PreviewBox() {
  // The owner's destruction takes this owned window with it, and WM_DESTROY has then set window_
  // to null already. The fonts are not the window's and are deleted either way.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  for (HFONT font : {font_, fixed_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
}

void PreviewBox::Show(const std::wstring& text, int dpi) {
  if (window_ == nullptr) return;
  // Must come before SetWindowPos below, whose WM_SIZE and WM_GETMINMAXINFO are answered with
  // sizes scaled by dpi_.
  dpi_ = dpi;
  for (HFONT font : {font_, fixed_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
  font_ = MessageFont(FW_NORMAL, static_cast<UINT>(dpi));
  // The report's columns line up in a fixed-width font.
  fixed_ = ::CreateFontW(-::MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
  ::SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_), TRUE);
  for (HWND button : {apply_, cancel_})
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  ::SetWindowTextW(text_, WithCrLf(text).c_str());
  RECT owner{};
  ::GetWindowRect(owner_, &owner);
  // The size is reset at each showing: 960 by 420 at 96 dpi, 1440 by 630 at 144.
  const int width = ::MulDiv(960, dpi, 96), height = ::MulDiv(420, dpi, 96);
  ::SetWindowPos(window_, nullptr, owner.left + 40, owner.top + 60, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // SetWindowPos sends no WM_SIZE when the size stays the same, so the controls are also placed
  // here.
  Layout();
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetFocus(apply_);
}

void PreviewBox::Hide() {
  if (window_ == nullptr) return;
  // Read before hiding, because hiding the active window activates another one. If the user is
  // working elsewhere, the focus is left there.
  const bool active = ::GetActiveWindow() == window_;
  ::ShowWindow(window_, SW_HIDE);
  // The explorer takes the keyboard back, in the control that had it.
  if (active) ::SetActiveWindow(owner_);
}

bool PreviewBox::Shown() const { return window_ != nullptr && ::IsWindowVisible(window_); }

std::wstring PreviewBox::Text() const {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(text_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(text_, text.data(), static_cast<int>(text.size()))));
  text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
  return text;
}

// To be called before a message is translated and dispatched. True means IsDialogMessageW has
// already processed it, so the caller must not dispatch it again. Esc becomes WM_COMMAND with
// IDCANCEL and takes the same way as a click on Cancel.
bool PreviewBox::HandleKey(MSG& message) {
  if (!Shown() || (message.hwnd != window_ && !::IsChild(window_, message.hwnd))) return false;
  return ::IsDialogMessageW(window_, &message) != 0;
}

// Places the buttons from the bottom right and gives the text the rest. With a client area of 800
// by 400 at 96 dpi, the buttons start at y 364, Cancel at x 702 and Apply at x 604, and the text
// is 784 by 348.
void PreviewBox::Layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  const auto px = [this](int pixels) { return ::MulDiv(pixels, dpi_, 96); };
  const int margin = px(8), button = px(90), height = px(28);
  const int buttonsTop = client.bottom - margin - height;
  ::MoveWindow(text_, margin, margin, client.right - 2 * margin, buttonsTop - 2 * margin, TRUE);
  ::MoveWindow(cancel_, client.right - margin - button, buttonsTop, button, height, TRUE);
  ::MoveWindow(apply_, client.right - 2 * (margin + button), buttonsTop, button, height, TRUE);
  ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT PreviewBox::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE: {
      const HINSTANCE instance = ::GetModuleHandleW(nullptr);
      text_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL |
                                    ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                                0, 0, 0, 0, window_, nullptr, instance, nullptr);
      // The ids IDOK and IDCANCEL let clicks and dialog keys share one WM_COMMAND branch.
      apply_ = ::CreateWindowExW(0, L"BUTTON", L"&Apply",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                                 window_, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
      cancel_ = ::CreateWindowExW(0, L"BUTTON", L"Cancel",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                  window_, reinterpret_cast<HMENU>(IDCANCEL), instance, nullptr);
      return 0;
    }
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // Never so small that the buttons cover the text.
      auto& limits = *reinterpret_cast<MINMAXINFO*>(l);
      // The frame has to hold both buttons and three margins, 2 * 90 + 3 * 8 = 204 px at 96 dpi,
      // which fits in the 260. Before the first Show, dpi_ has its default of 96.
      limits.ptMinTrackSize = {::MulDiv(kPreviewMinWidth, dpi_, 96),
                               ::MulDiv(kPreviewMinHeight, dpi_, 96)};
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK && onApply_) onApply_();
      if (LOWORD(w) == IDCANCEL && onCancel_) onCancel_();
      return 0;
    // Answered without DefWindowProcW, which would destroy the window. Closing counts as Cancel,
    // and the box can be shown again.
    case WM_CLOSE:
      if (onCancel_) onCancel_();
      return 0;
    case WM_DESTROY:
      // Show, Hide, Shown and the destructor test for this null and leave the destroyed window
      // alone.
      window_ = nullptr;
      return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

// OwnedWindowProc is given the member that holds the handle and the method that handles messages.
// window_ has to be set before WM_CREATE reaches Handle, which uses it as the parent of the
// controls.
LRESULT CALLBACK PreviewBox::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return OwnedWindowProc<PreviewBox, &PreviewBox::window_, &PreviewBox::Handle>(window, message, w,
                                                                                l);
}

}  // namespace kvb::win32
