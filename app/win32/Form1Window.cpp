#include "app/win32/Form1Window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "store/platform_folders.h"

namespace kvb::win32 {

namespace {

constexpr char kWindowClass[] = "KvbStatsForm1";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kWindowExStyle = 0;

// The program's file name without folder and extension: the title of its
// error boxes, as no application title is set.
std::string ProgramName() {
  std::string name = platform::ExecutablePath();
  const std::size_t folder = name.find_last_of(platform::kFolderEnds);
  if (folder != std::string::npos) name.erase(0, folder + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::string(kCaption) : name;
}

void ShowErrorBox(HWND owner, const std::string& text) {
  ::MessageBoxA(owner, text.c_str(), ProgramName().c_str(), MB_OK | MB_ICONERROR);
}

RECT ToRect(const DesignRect& r, int dpi) {
  const int left = Scaled(r.Left, dpi);
  const int top = Scaled(r.Top, dpi);
  return RECT{left, top, left + Scaled(r.Width, dpi), top + Scaled(r.Height, dpi)};
}

void Place(HWND control, const RECT& r) {
  ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSA existing{};
  if (::GetClassInfoA(instance, kWindowClass, &existing)) return;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  // The program's own icon (resource 1); the system's in a program without one.
  windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(1));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!::RegisterClassA(&windowClass)) throw std::runtime_error("cannot register the window class");
}

}  // namespace

int Scaled(int value, int dpi) { return ::MulDiv(value, dpi, 96); }

Form1Layout LayoutFor(int width, int height, int dpi) {
  const int grownWidth = width - Scaled(kClientWidth, dpi);
  const int grownHeight = height - Scaled(kClientHeight, dpi);
  Form1Layout layout{};
  layout.ComboBox1 = ToRect(kComboBox1Rect, dpi);
  layout.Button1 = ToRect(kButton1Rect, dpi);
  layout.Memo1 = ToRect(kMemo1Rect, dpi);
  layout.Memo1.right = std::max(layout.Memo1.left, layout.Memo1.right + grownWidth);
  layout.Memo1.bottom = std::max(layout.Memo1.top, layout.Memo1.bottom + grownHeight);
  return layout;
}

Form1Window::Form1Window(RunMeters meters, ErrorReport report)
    : report_(report ? std::move(report) : ErrorReport(ShowErrorBox)) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  RegisterWindowClass(instance, &WindowProc);

  const HDC screen = ::GetDC(nullptr);
  if (screen != nullptr) {
    dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  // The client area has the layout's size; the frame comes on top of it.
  RECT frame{0, 0, Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_)};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  window_ = ::CreateWindowExA(kWindowExStyle, kWindowClass, kCaption, kWindowStyle, kWindowLeft,
                              kWindowTop, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, instance, nullptr);
  if (window_ == nullptr)
    throw std::runtime_error("the system made no window (is there a display?)");
  // Messages before this one (creation) go to the default procedure.
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  BuildControls();
  memoControl_ = std::make_unique<Win32TextBox>(memo1_);
  listControl_ = std::make_unique<Win32List>(comboBox1_);
  statusControl_ = std::make_unique<Win32StatusBar>(statusBar1_);
  buttonControl_ = std::make_unique<Win32Button>(button1_);
  form_ = std::make_unique<TForm1>(*memoControl_, *listControl_, *statusControl_,
                                   buttonControl_.get(), std::move(meters));
  RunHandler(&TForm1::FormCreate);
}

Form1Window::~Form1Window() {
  if (window_ == nullptr) return;
  // Nothing may reach this object once it is gone.
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
  ::DestroyWindow(window_);
}

void Form1Window::BuildControls() {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&classes);
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  const auto font = reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT));
  const auto make = [&](DWORD exStyle, const char* className, const char* text, DWORD style,
                        int id) {
    HWND control =
        ::CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                          window_, reinterpret_cast<HMENU>(INT_PTR{id}), instance, nullptr);
    if (control == nullptr) throw std::runtime_error(std::string("cannot make a ") + className);
    return control;
  };

  // Made in tab order: z-order is the order Tab walks. The status bar takes no focus.
  comboBox1_ = make(0, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kComboBox1Id);
  // Word wrap is the absence of ES_AUTOHSCROLL; no scroll bars.
  memo1_ = make(WS_EX_CLIENTEDGE, "EDIT", "",
                ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP, kMemo1Id);
  statusBar1_ = make(0, STATUSCLASSNAMEA, "", SBARS_SIZEGRIP, kStatusBar1Id);
  button1_ = make(0, "BUTTON", kButton1Caption, BS_PUSHBUTTON | WS_TABSTOP, kButton1Id);

  for (HWND control : {comboBox1_, memo1_, button1_}) {
    ::SendMessageA(control, WM_SETFONT, font, FALSE);
  }
  // One simple text and no panels; the status bar keeps its own (the system's) font.
  ::SendMessageA(statusBar1_, SB_SIMPLE, TRUE, 0);

  // The combo box's height is its selection field's and follows the font: set
  // the field so the closed box has the layout's height. Its window height is
  // the height with the list dropped down.
  ::SendMessageA(comboBox1_, CB_SETITEMHEIGHT, 0, Scaled(kComboBox1ItemHeight, dpi_));
  LayOut(Scaled(kClientWidth, dpi_), Scaled(kClientHeight, dpi_));
  RECT closed{};
  ::GetWindowRect(comboBox1_, &closed);
  const LRESULT field = ::SendMessageA(comboBox1_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  const int wanted = Scaled(kComboBox1Rect.Height, dpi_);
  const int closedHeight = closed.bottom - closed.top;
  if (field != CB_ERR && closedHeight != wanted && field + (wanted - closedHeight) > 0) {
    ::SendMessageA(comboBox1_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                   field + (wanted - closedHeight));
  }
  lastFocus_ = comboBox1_;
}

void Form1Window::LayOut(int width, int height) {
  const Form1Layout layout = LayoutFor(width, height, dpi_);
  RECT combo = layout.ComboBox1;
  combo.bottom += Scaled(kComboBox1ItemHeight * kComboBox1DropDownCount + 2, dpi_);
  Place(comboBox1_, combo);
  Place(memo1_, layout.Memo1);
  Place(button1_, layout.Button1);
  // The status bar docks itself at the bottom over the full width.
  ::SendMessageA(statusBar1_, WM_SIZE, 0, 0);
}

bool Form1Window::HandleDialogKey(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  if (message.hwnd != window_ && !::IsChild(window_, message.hwnd)) return false;
  if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0) return false;
  const bool backwards = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  HWND from = ::GetFocus();
  // The combo box's own edit or list counts as the combo box.
  while (from != nullptr && ::GetParent(from) != window_ && from != window_) {
    from = ::GetParent(from);
  }
  HWND next = ::GetNextDlgTabItem(window_, from == window_ ? nullptr : from, backwards);
  if (next != nullptr) ::SetFocus(next);
  return true;
}

LRESULT CALLBACK Form1Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Form1Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The last message: the object outlives its window (the user closed it).
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  return self->OnMessage(message, wParam, lParam);
}

LRESULT Form1Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto control = reinterpret_cast<HWND>(lParam);
      const WORD code = HIWORD(wParam);
      // CBN_SELCHANGE comes from the user's picks alone: CB_SETCURSEL sends none.
      if (control == comboBox1_ && code == CBN_SELCHANGE) {
        RunHandler(&TForm1::ComboBox1Change);
        return 0;
      }
      if (control == button1_ && code == BN_CLICKED) {
        RunHandler(&TForm1::Button1Click);
        return 0;
      }
      break;
    }
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) LayOut(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_ACTIVATE:
      // Keep the focused control for when the window is active again.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window_, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      if (lastFocus_ != nullptr && ::IsWindow(lastFocus_)) ::SetFocus(lastFocus_);
      return 0;
    case WM_DESTROY:
      if (quitWhenClosed_) ::PostQuitMessage(0);
      break;
    default:
      break;
  }
  return ::DefWindowProcA(window_, message, wParam, lParam);
}

void Form1Window::RunHandler(void (TForm1::*handler)()) {
  bool failed = true;
  std::string error;
  try {
    (form_.get()->*handler)();
    failed = false;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = kUnknownErrorText;
  }
  // What the run wrote before an error is shown too, as it would have been
  // had it gone straight into the control.
  memoControl_->Flush();
  if (!failed) return;
  try {
    report_(window_, error);
  } catch (...) {
    // Nothing may leave a window procedure; the box is all the report there is.
  }
}

}  // namespace kvb::win32
