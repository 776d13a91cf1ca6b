// The window's disc commands over a real catalogue in a temporary folder:
// each runs, the tree is read again keeping what was open, the change bar
// says how it went, F2 renames in the tree, a re-cataloguing is previewed
// before it is written, and Undo puts the catalogue back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/kvbexplore/win32/Dialogs.h"
#include "app/kvbexplore/win32/ExplorerIds.h"
#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using testutil::ReadAll;

// Answers the modal text box as a user would: types a name and presses OK.
HWND g_asked = nullptr;
// Runs from the message loop of the box itself, since AskText does not return while the box is
// open. A tick that comes before the box exists leaves the timer running, so the next one tries
// again.
void CALLBACK AnswerTextBox(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND box = ::FindWindowW(nullptr, L"Add disc");
  if (box == nullptr) return;
  ::KillTimer(nullptr, timer);
  // Kept so that the test can tell an answered box from one that never came up.
  g_asked = box;
  // With no control to start from, GetNextDlgTabItem gives the box's first tab stop, which has to
  // be the text field for the answer to land in it.
  const HWND field = ::GetNextDlgTabItem(box, nullptr, FALSE);
  ::SetWindowTextW(field, L"Scans \u00e9t\u00e9");
  ::SendMessageW(box, WM_COMMAND, IDOK, 0);
}

// Answers the question of Remove disc with No, as a click on it does, and
// notes which button Enter would have pressed.
int g_questions = 0;
WORD g_defaultButton = 0;
// Unlike AnswerTextBox this leaves its timer running, so a second question would be counted and
// answered too; the test that starts the timer stops it.
void CALLBACK AnswerNo(HWND, UINT, UINT_PTR, DWORD) {
  const HWND box = ::FindWindowW(nullptr, L"Remove disc");
  // A box that exists but is not shown yet is left for the next tick.
  if (box == nullptr || !::IsWindowVisible(box)) return;
  ++g_questions;
  // The button drawn as the default, which Enter presses.
  for (HWND button = ::GetWindow(box, GW_CHILD); button != nullptr;
       button = ::GetWindow(button, GW_HWNDNEXT)) {
    // The low four bits of a button's style are its kind, not separate flags, so they are compared
    // as one number.
    if ((::GetWindowLongPtrW(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
      g_defaultButton = static_cast<WORD>(::GetDlgCtrlID(button));
  }
  ::SendMessageW(box, WM_COMMAND, IDNO, 0);
}

// Handles the thread's messages for `milliseconds`.
void HandleMessagesFor(DWORD milliseconds) {
  // The unsigned difference below stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
  // it gives 32.
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < milliseconds) {
    MSG message;
    // Dispatching also runs the timer callbacks above: a timer without a window reaches the thread
    // as WM_TIMER, and DispatchMessageW calls its function. The wait after it ends after 10 ms at
    // the latest, so the time limit is noticed even when no message comes.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Gives each test its own folder, a catalogue of two discs and a window that has read it. The
// window lives on the test's thread, so nothing it is told by its worker threads shows until the
// test handles messages, which the waiting helpers do.
class DiscCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves out the test's body, but TearDown still runs, with window_ null.
    if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
    // Two discs, each with folder "f" holding one file of 10 bytes: 2 files and 20 bytes, from
    // which the totals expected later are counted.
    writer::DataSetBuilder b;
    for (const std::string name : {"Photos", "Music"}) {
      b.Disc(true, 0, std::vector<std::uint8_t>(name.begin(), name.end()));
      b.Folder("f");
      b.File(name + ".txt", 10);
      b.EndFolder();
      b.EndDisc();
    }
    path_ = dir_.Write("cat.kvb", b.Take());
    original_ = ReadAll(path_);
    window_ = std::make_unique<ExplorerWindow>(800, 600);
    window_->Open({Wide(path_)});
    // The session reports by posted messages, so this wait must handle them; without it the rows
    // would still be empty below.
    ASSERT_TRUE(window_->WaitUntilIdle(60000));
    ASSERT_EQ(window_->Rows().CatalogueCount(), 1u);
  }
  // The window and its threads end before dir_ goes, while the catalogue's folder is still there.
  void TearDown() override { window_.reset(); }

  // Makes a folder to be catalogued, with files "file0", "file1" and so on. Each holds its own
  // number as text, so the first ten are one byte long.
  std::string Folder(const std::string& name, int files) {
    const std::filesystem::path folder = dir_.Path() / name;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("file" + std::to_string(i))) << i;
    return folder.string();
  }
  // Asks Rows() for the catalogue at each call: a finished change replaces it by a new reading, so
  // a reference kept from before Finish must not be used.
  std::vector<std::string> Discs() const {
    std::vector<std::string> names;
    const explore::Catalogue& c = window_->Rows().CatalogueAt(0);
    for (const std::uint32_t node : c.Discs()) names.push_back(explore::Utf8(c.NodeName(node)));
    return names;
  }
  // Selects a row as a click would, opening what hides it. The assertion inside leaves this helper
  // only, not the test that called it.
  void Select(const explore::RowRef& ref) {
    const std::size_t row = window_->Rows().Reveal(ref);
    ASSERT_LT(row, window_->Rows().Size());
    // Reveal may have added rows. The list knows its rows by their number alone, so the new count
    // must be set before a row beyond the old one can be selected.
    ListView_SetItemCountEx(window_->List(), static_cast<int>(window_->Rows().Size()), 0);
    ListView_SetItemState(window_->List(), static_cast<int>(row), LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Disc numbers start at 1: here 1 is Photos and 2 is Music. The node is looked up anew because a
  // new reading may number its nodes differently.
  void SelectDisc(std::uint32_t number) {
    Select({0, explore::DiscNode(window_->Rows().CatalogueAt(0), number), 0});
  }
  // Runs what was started to its end and the catalogue's new reading.
  void Finish() {
    // WaitForChange is true for a change that ended, even if it failed, so success is checked
    // apart. A test that expects a failure must call WaitForChange itself.
    ASSERT_TRUE(window_->WaitForChange(60000)) << "the change did not end in a minute";
    EXPECT_FALSE(window_->ChangeFailed()) << Utf8Of(window_->ChangeMessage());
  }
  // Sends what Windows sends when a menu opens, because that is when the window greys its
  // commands; without it the flags could be those of an earlier selection.
  UINT MenuState(int command) {
    ::SendMessageW(window_->Window(), WM_INITMENUPOPUP, 0, 0);
    // By command, the search goes into the submenus too. A command that is not found gives -1,
    // which has the MF_GRAYED bits set, so only a check that it is not grey would notice.
    return ::GetMenuState(::GetMenu(window_->Window()), static_cast<UINT>(command), MF_BYCOMMAND);
  }

  // Declared before the window, so it is destroyed after it.
  testutil::TempDir dir_;
  std::string path_;
  // The catalogue's bytes before the test's first change, to show that a refused, failed or
  // dropped change wrote nothing.
  std::vector<std::uint8_t> original_;
  std::unique_ptr<ExplorerWindow> window_;
};

TEST_F(DiscCommandsTest, AddRenameRemoveAndUndo) {
  // Opens Photos, so that its folder's row is among those counted next.
  window_->Toggle(
      window_->Rows().Find({0, explore::DiscNode(window_->Rows().CatalogueAt(0), 1), 0}));
  const std::size_t open = window_->Rows().Size();

  // The folder is given with a backslash at its end, and the disc's name apart from it.
  ASSERT_TRUE(window_->AddDisc(0, Wide(Folder("Scans", 3)) + L"\\", L"Scans"));
  // AddDisc only starts the work and returns; the catalogue shown stays the old one until Finish
  // has handled the messages.
  EXPECT_TRUE(window_->Changing());
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Music", "Scans"}));
  EXPECT_EQ(window_->ChangeMessage(), L"Adding disc \"Scans\" to cat.kvb: done.");
  // One row more, the new disc's. Had the new reading closed Photos, its folder's row would be
  // gone and the count would be the same as before.
  EXPECT_EQ(window_->Rows().Size(), open + 1) << "the open disc stays open";
  wchar_t status[256] = {};
  ::SendMessageW(window_->StatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
  // 2 files of 10 bytes and the 3 new ones of one byte each: 5 files, 23 bytes.
  EXPECT_EQ(std::wstring(status), L"1 catalogue, 5 files, 23 b") << "the new totals";

  // The menus follow the selection: disc commands on a disc only; Undo names the change.
  Select({0, explore::kNoNode, 0});
  // The row selected has no node, so it is the catalogue's own: there is no disc to rename, but
  // one can be added and the last change undone.
  EXPECT_TRUE(MenuState(kMenuRename) & MF_GRAYED);
  EXPECT_FALSE(MenuState(kMenuAddDisc) & MF_GRAYED);
  EXPECT_FALSE(MenuState(kMenuUndo) & MF_GRAYED);
  wchar_t label[256] = {};
  ::GetMenuStringW(::GetMenu(window_->Window()), kMenuUndo, label, 256, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(label), L"&Undo Adding disc \"Scans\" to cat.kvb\tCtrl+Z");

  // F2 in the tree edits the disc's name itself; Enter renames it.
  SelectDisc(2);
  EXPECT_FALSE(MenuState(kMenuRename) & MF_GRAYED);
  // The notice is built as the list would send it. The sender must be the list's handle, since the
  // window passes notices on by who sent them.
  NMLVKEYDOWN key{};
  key.hdr.hwndFrom = window_->List();
  key.hdr.code = LVN_KEYDOWN;
  key.wVKey = VK_F2;
  ::SendMessageW(window_->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&key));
  // The list has an edit control only while a name is being edited, so null here means that F2 did
  // nothing.
  const HWND edit = ListView_GetEditControl(window_->List());
  ASSERT_NE(edit, nullptr) << "F2 starts editing the name";
  wchar_t shown[64] = {};
  ::GetWindowTextW(edit, shown, 64);
  // The field holds the bare name, though the row's text also has an indent, an open or closed
  // mark and details.
  EXPECT_EQ(std::wstring(shown), L"Music");
  ::SetWindowTextW(edit, L"Musik \u00e4\u20ac");
  ::SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  // The key was sent, not posted, so the edit has ended and the change has started by the time
  // SendMessageW returns.
  ASSERT_TRUE(window_->Changing()) << "Enter ends the edit and renames";
  Finish();
  // The two characters typed are U+00E4 and U+20AC, two and three bytes long in UTF-8.
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Musik \xc3\xa4\xe2\x82\xac", "Scans"}));

  // Called directly, the command asks no question; the question belongs to the menu and the Delete
  // key, tested below.
  ASSERT_TRUE(window_->RemoveDisc(0, 1));
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Musik \xc3\xa4\xe2\x82\xac", "Scans"}));
  EXPECT_EQ(window_->ChangeMessage(), L"Removing disc \"Photos\" from cat.kvb: done.");

  // Undo goes back a change at a time; Redo (Ctrl+Y) forward again.
  EXPECT_TRUE(MenuState(kMenuRedo) & MF_GRAYED) << "nothing was undone";
  // Takes back the removal only: Photos is there again, while Music keeps the name given before
  // it.
  ASSERT_TRUE(window_->Undo(0));
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Musik \xc3\xa4\xe2\x82\xac", "Scans"}));
  EXPECT_FALSE(MenuState(kMenuRedo) & MF_GRAYED);
  ::GetMenuStringW(::GetMenu(window_->Window()), kMenuRedo, label, 256, MF_BYCOMMAND);
  EXPECT_EQ(std::wstring(label), L"&Redo Removing disc \"Photos\" from cat.kvb\tCtrl+Y");
  ::SendMessageW(window_->Window(), WM_COMMAND, kMenuRedo, 0);
  ASSERT_TRUE(window_->Changing()) << "Redo from the menu";
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Musik \xc3\xa4\xe2\x82\xac", "Scans"}));
  // The one undone change has been redone, so nothing is left to redo. The call is refused at once
  // with false and a reason in the bar, and no work is started to wait for.
  EXPECT_FALSE(window_->CanRedo(0));
  EXPECT_FALSE(window_->Redo(0));
  EXPECT_TRUE(window_->ChangeFailed());
  EXPECT_EQ(window_->ChangeMessage(), L"Nothing undone in cat.kvb to redo");
  // What was redone can be undone again.
  ASSERT_TRUE(window_->Undo(0)) << Utf8Of(window_->ChangeMessage());
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Musik \xc3\xa4\xe2\x82\xac", "Scans"}));
}

TEST_F(DiscCommandsTest, RemoveAsksOnADiscsRowOnlyAndTheKeyboardComesBackToTheTree) {
  // Shown and active, as a user has it: the keyboard is in the tree.
  ::ShowWindow(window_->Window(), SW_SHOW);
  ::SetForegroundWindow(window_->Window());
  window_->ShowTab(ExplorerWindow::kTree);
  // Lets the messages of showing and activating the window be handled before the focus is set and
  // compared.
  HandleMessagesFor(100);
  // A tick every 50 ms gives AnswerNo several chances in each 200 ms wait below. The number
  // returned is needed to stop a timer that has no window.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerNo);
  g_questions = 0;

  // A folder's row (below the first disc): nothing is asked, the bar says why.
  const explore::Catalogue& c = window_->Rows().CatalogueAt(0);
  // With the first disc opened, the row after it is its folder "f", which is the one selected
  // here.
  const std::size_t discRow = window_->Rows().Find({0, explore::DiscNode(c, 1), 0});
  window_->Toggle(discRow);
  ASSERT_LT(discRow + 1, window_->Rows().Size());
  ASSERT_FALSE(window_->Rows().At(discRow + 1).Ref.IsCatalogue());
  Select(window_->Rows().At(discRow + 1).Ref);
  ::SetFocus(window_->List());
  // Used twice: for the folder's row here and, unchanged, for the disc's row further down. The
  // selection alone decides what Delete does.
  NMLVKEYDOWN key{};
  key.hdr.hwndFrom = window_->List();
  key.hdr.code = LVN_KEYDOWN;
  key.wVKey = VK_DELETE;
  ::SendMessageW(window_->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&key));
  HandleMessagesFor(200);
  // The timer has been ticking meanwhile, so a box would have been found and counted.
  EXPECT_EQ(g_questions, 0) << "Delete on a folder asks nothing";
  EXPECT_EQ(window_->ChangeMessage(), L"Only whole discs can be removed: select the disc's row");
  ::SendMessageW(window_->Window(), WM_COMMAND, kMenuRemove, 0);
  HandleMessagesFor(200);
  EXPECT_EQ(g_questions, 0) << "nor does the menu";

  // The disc's row: the question, No by default; answered, the tree has the keys again.
  SelectDisc(1);
  ::SetFocus(window_->List());
  ::SendMessageW(window_->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&key));
  HandleMessagesFor(200);
  ::KillTimer(nullptr, timer);
  // Exactly one: a box that came again after the answer No would have raised the count.
  EXPECT_EQ(g_questions, 1);
  EXPECT_EQ(g_defaultButton, IDNO);
  EXPECT_EQ(::GetFocus(), window_->List()) << "the keyboard went back to the tree";
  EXPECT_FALSE(window_->Changing());
  // Answering No starts no change and leaves the file's bytes alone.
  EXPECT_EQ(ReadAll(path_), original_);

  // The same after the re-cataloguing preview is dropped.
  ASSERT_TRUE(window_->PreviewRecatalogue(0, 1, Wide(Folder("again", 1))));
  Finish();
  ASSERT_TRUE(window_->Preview()->Shown());
  HandleMessagesFor(100);
  ::SendMessageW(window_->Preview()->Window(), WM_COMMAND, IDCANCEL, 0);
  HandleMessagesFor(200);
  EXPECT_EQ(::GetFocus(), window_->List()) << "the keyboard went back to the tree";
}

TEST_F(DiscCommandsTest, RecataloguingIsPreviewedBeforeItIsWritten) {
  const std::string folder = Folder("new-photos", 2);
  // Compares disc 1, Photos, with a folder that shares none of its files, so the text must name
  // both what comes and what goes.
  ASSERT_TRUE(window_->PreviewRecatalogue(0, 1, Wide(folder)));
  Finish();
  ASSERT_TRUE(window_->Preview()->Shown());
  const std::string text = Utf8Of(window_->Preview()->Text());
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // text begins.
  EXPECT_EQ(text.rfind("Re-cataloguing from " + folder + " would change:", 0), 0u) << text;
  EXPECT_NE(text.find("file0"), std::string::npos) << text;
  EXPECT_NE(text.find("Photos.txt"), std::string::npos) << text;
  EXPECT_EQ(ReadAll(path_), original_) << "nothing is written before Apply";

  // Apply and Cancel stay inside the box, below the text, at any size.
  const HWND box = window_->Preview()->Window();
  // An ordinary size, one far too small for the buttons, a large one, and 0 by 0, which stands for
  // maximised.
  for (const SIZE size : {SIZE{960, 420}, SIZE{40, 30}, SIZE{1600, 1000}, SIZE{0, 0}}) {
    if (size.cx == 0) {
      ::ShowWindow(box, SW_MAXIMIZE);
    } else {
      ::SetWindowPos(box, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    }
    HandleMessagesFor(50);
    RECT client{};
    ::GetClientRect(box, &client);
    // The first child is taken to be the text. Its rectangle comes in screen coordinates and is
    // mapped as two points into the box's own, so that it can be compared with the client area.
    RECT text{};
    ::GetWindowRect(::GetWindow(box, GW_CHILD), &text);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&text), 2);
    for (const int id : {IDOK, IDCANCEL}) {
      const HWND button = ::GetDlgItem(box, id);
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(::IsWindowVisible(button));
      RECT at{};
      ::GetWindowRect(button, &at);
      ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&at), 2);
      // The button lies wholly inside the client area and has a width and a height; an empty
      // rectangle at the corner would otherwise pass.
      EXPECT_TRUE(at.left >= 0 && at.top >= 0 && at.right <= client.right &&
                  at.bottom <= client.bottom && at.right > at.left && at.bottom > at.top)
          << "button " << id << " at " << at.left << "," << at.top << "-" << at.right << ","
          << at.bottom << " in " << client.right << "x" << client.bottom << " (asked " << size.cx
          << "x" << size.cy << ")";
      EXPECT_LE(text.bottom, at.top) << "the text covers button " << id;
    }
  }
  ::ShowWindow(box, SW_RESTORE);

  // Apply, as its button does.
  ::SendMessageW(window_->Preview()->Window(), WM_COMMAND, IDOK, 0);
  // The preview is put away as soon as Apply is pressed, before the change has ended.
  EXPECT_FALSE(window_->Preview()->Shown());
  Finish();
  EXPECT_NE(ReadAll(path_), original_);
  // The disc keeps its name and place; the name of the folder it was read from does not replace
  // it.
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Music"}));
  const explore::Catalogue& c = window_->Rows().CatalogueAt(0);
  // The two files of the new folder, where Photos had one.
  EXPECT_EQ(c.Node(explore::DiscNode(c, 1)).Files, 2u);
  EXPECT_TRUE(window_->CanUndo(0));

  // Cancel drops a preview without writing.
  ASSERT_TRUE(window_->PreviewRecatalogue(0, 2, Wide(folder)));
  Finish();
  // Taken here because the applied change has already made the file differ from original_.
  const std::vector<std::uint8_t> before = ReadAll(path_);
  ::SendMessageW(window_->Preview()->Window(), WM_COMMAND, IDCANCEL, 0);
  // Cancel has emptied what was previewed, so there is nothing left to apply.
  EXPECT_FALSE(window_->ApplyPreview());
  EXPECT_EQ(ReadAll(path_), before);
}

TEST_F(DiscCommandsTest, ACatalogueThatCannotBeChangedIsRefusedWithTheReason) {
  // The window already has the catalogue open; the commands below must notice the attribute when
  // they are asked for, not only at opening.
  ASSERT_TRUE(::SetFileAttributesW(Wide(path_).c_str(), FILE_ATTRIBUTE_READONLY));
  SelectDisc(1);
  EXPECT_TRUE(MenuState(kMenuRemove) & MF_GRAYED);
  EXPECT_FALSE(window_->RenameDisc(0, 1, L"P"));
  EXPECT_TRUE(window_->ChangeFailed());
  // Only the beginning is compared; the reason that follows is left open.
  EXPECT_EQ(Utf8Of(window_->ChangeMessage()).rfind("Cannot rename: cat.kvb cannot be changed: ", 0),
            0u)
      << Utf8Of(window_->ChangeMessage());
  // Refused before the edit control is made, so nobody types a name that could not be saved.
  EXPECT_FALSE(window_->StartRename());
  EXPECT_EQ(ListView_GetEditControl(window_->List()), nullptr);
  // Writable again, so that the next change is started and can fail for its own reason.
  ASSERT_TRUE(::SetFileAttributesW(Wide(path_).c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(ReadAll(path_), original_);

  // A failing change leaves the catalogue as it was and says why.
  ASSERT_TRUE(window_->AddDisc(0, Wide(dir_.File("no-such-folder"))));
  ASSERT_TRUE(window_->WaitForChange(60000));
  EXPECT_TRUE(window_->ChangeFailed());
  EXPECT_NE(Utf8Of(window_->ChangeMessage()).find("cat.kvb is as it was."), std::string::npos)
      << Utf8Of(window_->ChangeMessage());
  EXPECT_EQ(ReadAll(path_), original_);
}

TEST_F(DiscCommandsTest, AFolderDroppedOnACataloguesRowsBecomesADisc) {
  RECT row{};
  // Row 1 lies below the catalogue's own row. Its place is mapped from the list to the window,
  // since a drop's point is in the coordinates of the window that gets the message.
  ListView_GetItemRect(window_->List(), 1, &row, LVIR_BOUNDS);
  POINT at{row.left + 5, row.top + 2};
  ::MapWindowPoints(window_->List(), window_->Window(), &at, 1);
  // The window frees this memory itself with DragFinish when it handles the drop, so the test must
  // not.
  const HGLOBAL drop = testing::DroppedFiles({Wide(Folder("Holiday", 2))}, at);
  ASSERT_NE(drop, nullptr);
  ::SendMessageW(window_->Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Music", "Holiday"}));
  // The folder was taken as a disc, not opened as a second catalogue.
  EXPECT_EQ(window_->Rows().CatalogueCount(), 1u);

  // The new disc's row says when and from where it was catalogued; its tip says all.
  const explore::Catalogue& c = window_->Rows().CatalogueAt(0);
  const std::uint32_t node = explore::DiscNode(c, 3);
  const int shown = static_cast<int>(window_->Rows().Find({0, node, 0}));
  wchar_t text[512] = {};
  // Left at zero, iSubItem asks for the first column, where the disc's name stands.
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 512;
  ::SendMessageW(window_->List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(shown),
                 reinterpret_cast<LPARAM>(&item));
  // The row's text is the indent, the mark of a closed row, the name, and the same facts that
  // DiscFactsText gives for the node.
  EXPECT_EQ(std::wstring(text), L"    + Holiday  \u2014 " + Wide(explore::DiscFactsText(c, node)));
  wchar_t tipText[512] = {};
  NMLVGETINFOTIPW tip{};
  tip.hdr.hwndFrom = window_->List();
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = tipText;
  tip.cchTextMax = 512;
  tip.iItem = shown;
  ::SendMessageW(window_->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
  EXPECT_NE(std::wstring(tipText).find(L"Holiday\nCatalogued: "), std::wstring::npos)
      << Utf8Of(tipText);
  EXPECT_NE(std::wstring(tipText).find(L"From: "), std::wstring::npos) << Utf8Of(tipText);
}

TEST_F(DiscCommandsTest, NamesOutsideTheAnsiCodePage) {
  // A catalogue and a disc folder whose names the ANSI code page cannot spell.
  const std::wstring folder = Wide(dir_.Path().string()) + L"\\\u0416\u4e2d";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring catalogue = folder + L"\\\u0394.kvb";
  // TRUE makes the copy fail if the name is taken, so the catalogue used below is surely the new
  // one.
  ASSERT_TRUE(::CopyFileW(Wide(path_).c_str(), catalogue.c_str(), TRUE));
  const std::wstring disc = folder + L"\\Caf\u00e9 \u03b4";
  ASSERT_TRUE(::CreateDirectoryW(disc.c_str(), nullptr));
  // Created empty and closed at once, so that cataloguing can open it.
  const HANDLE file = ::CreateFileW((disc + L"\\\u03b1.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  // With the first catalogue closed, the copy becomes number 0, which Discs and the calls below
  // use.
  window_->CloseCatalogue(0);
  window_->Open({catalogue});
  ASSERT_TRUE(window_->WaitUntilIdle(60000));
  ASSERT_EQ(window_->Rows().CatalogueCount(), 1u);

  ASSERT_TRUE(window_->AddDisc(0, disc));
  Finish();
  // The name as code page 1252 holds it ('?' for the Greek letter).
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Music", "Caf\xc3\xa9 ?"}));
  // Unlike the disc's name, the path keeps its letters: it is held as UTF-8 and compares equal to
  // the wide one.
  EXPECT_EQ(window_->Rows().CatalogueAt(0).Path(), Utf8Of(catalogue));
  ASSERT_TRUE(window_->Undo(0));
  Finish();
  EXPECT_EQ(Discs(), (std::vector<std::string>{"Photos", "Music"}));
  // Nothing but what was made is left beside the catalogue.
  window_.reset();
  // The window was ended first because the versions kept for Undo are removed with it; listing the
  // folder earlier could find them.
  WIN32_FIND_DATAW found;
  std::vector<std::wstring> left;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    // Passes over the entries "." and "..", which the search gives along with the real ones.
    if (found.cFileName[0] != L'.') left.push_back(found.cFileName);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  // The search promises no order. Sorted by code unit, the folder starting with C (U+0043) comes
  // before U+0394.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::wstring>{L"Caf\u00e9 \u03b4", L"\u0394.kvb"}));
  // Removed here: the temporary folder's own clean-up takes ANSI names.
  ::DeleteFileW((disc + L"\\\u03b1.txt").c_str());
  ::RemoveDirectoryW(disc.c_str());
  ::DeleteFileW(catalogue.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

TEST_F(DiscCommandsTest, TheTextBoxGivesWhatWasTyped) {
  std::wstring name = L"Scans";
  g_asked = nullptr;
  // Set before the box is opened, because AskText returns only once the box has been answered.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerTextBox);
  const HFONT font = MessageFont(FW_NORMAL, 96);
  EXPECT_TRUE(AskText(window_->Window(), font, L"Add disc", L"Name of the disc:", name));
  ::KillTimer(nullptr, timer);
  ::DeleteObject(font);
  EXPECT_NE(g_asked, nullptr);
  // The text that was offered is replaced whole by what was typed.
  EXPECT_EQ(name, L"Scans \u00e9t\u00e9");
}

TEST_F(DiscCommandsTest, NewCatalogueOpensWhenMade) {
  const std::string made = dir_.File("new.kvb");
  ASSERT_TRUE(window_->NewCatalogue(Wide(made), Wide(Folder("First", 2))));
  Finish();
  // The new catalogue is added after the one already open, so it is number 1.
  ASSERT_EQ(window_->Rows().CatalogueCount(), 2u);
  EXPECT_EQ(window_->Rows().CatalogueAt(1).Path(), made);
  EXPECT_FALSE(window_->CanUndo(1)) << "there was nothing before it";
}

}  // namespace
}  // namespace kvb::win32
