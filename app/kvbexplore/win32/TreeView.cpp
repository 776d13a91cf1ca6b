// The explorer's tree on Windows: a virtual list view whose rows
// explore/rows.h gives, the tree's shape drawn into the names, the share as a
// bar behind its number, a disc's facts and a lost catalogue's reason in the
// tips; rows open and close, sort by a column and are selected here.
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <cmath>

#include "app/kvbexplore/win32/ListText.h"
#include "app/kvbexplore/win32/Painting.h"

namespace kvb::win32 {

using explore::Column;
using explore::kNoNode;

// Tells the virtual list the new row count, selects the given row and repaints. An index at or
// past the end selects nothing. Selecting a row that was not selected sends LVN_ITEMCHANGED, which
// leads to SelectRow.
void ExplorerWindow::RefreshList(std::size_t keepSelected) {
  ListView_SetItemCountEx(list_, static_cast<int>(rows_.Size()), LVSICF_NOSCROLL);
  if (keepSelected < rows_.Size()) {
    const int row = static_cast<int>(keepSelected);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
  }
  ::InvalidateRect(list_, nullptr, FALSE);
}

void ExplorerWindow::Toggle(std::size_t row) {
  if (row >= rows_.Size()) return;
  // A copy, not a reference: opening or closing changes the rows, and the row is found again by it
  // afterwards.
  const explore::RowRef ref = rows_.At(row).Ref;
  // Expand is tried only when Collapse found nothing to close.
  if (!rows_.Collapse(row)) rows_.Expand(row);
  RefreshList(rows_.Find(ref));
}

// Carries a selection in the tree over to the status line, the figures and the treemap. Passing
// the row count, as SelectedRow gives for no selection, does nothing.
void ExplorerWindow::SelectRow(std::size_t row) {
  if (row >= rows_.Size()) return;
  const explore::RowRef& ref = rows_.At(row).Ref;
  // Comes before the early return, because two files of one folder share a node but have different
  // locations.
  if (tab_ == kTreemap || tab_ == kTree) ShowLocation(row);
  // Moving among the files of one folder ends here, so its figures and treemap layout are kept.
  if (ref.Catalogue == shownCatalogue_ && ref.Node == shownNode_) return;
  const bool otherCatalogue = ref.Catalogue != shownCatalogue_;
  shownCatalogue_ = ref.Catalogue;
  shownNode_ = ref.Node;  // a file: its folder
  // ShownFigures gathers them anew when the overview is next painted.
  figures_.reset();
  // ClickTreemap sets keepTreemap_ so that its own click does not change the map. Another
  // catalogue overrides that, as the map's node numbers belong to the old one.
  if (!keepTreemap_ || otherCatalogue) {
    treemapRoot_ = shownNode_;
    ShowTreemapOf(shownNode_);
  }
  // Needed for the overview, since ShowTreemapOf repaints only on the treemap's tab.
  if (tab_ != kTree) ::InvalidateRect(canvas_, nullptr, FALSE);
}

void ExplorerWindow::ShowLocation(std::size_t row) {
  if (row >= rows_.Size()) return;
  // Where it stands, as the pointer over the treemap says it.
  const explore::RowRef& ref = rows_.At(row).Ref;
  const explore::Catalogue& c = rows_.CatalogueAt(ref.Catalogue);
  ShowStatus(Wide(ref.IsCatalogue() ? c.Path() : explore::LocationText(c, ref)));
}

// Gives the row count when nothing is selected, a value that the row checks here refuse.
std::size_t ExplorerWindow::SelectedRow() const {
  const int selected = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
  return selected < 0 ? rows_.Size() : static_cast<std::size_t>(selected);
}

// Brings the row into the list and selects it; false when the tree has no row for it.
bool ExplorerWindow::Reveal(const explore::RowRef& ref) {
  const std::size_t row = rows_.Reveal(ref);
  if (row >= rows_.Size()) return false;
  RefreshList(row);
  // RefreshList notifies only when the row's state changes, so this call covers a row selected
  // before. After a notification it finds the same node and returns early.
  SelectRow(row);
  return true;
}

bool ExplorerWindow::RevealInTree(const explore::RowRef& ref) {
  const std::size_t row = rows_.Reveal(ref);
  if (row >= rows_.Size()) return false;
  ShowTab(kTree);
  RefreshList(row);
  SelectRow(row);
  ShowLocation(row);  // also when the row was selected already
  ::SetFocus(list_);
  return true;
}

// Answers the list's notifications. Those of renaming are offered to HandleRenameNotify first, and
// what it takes goes no further.
LRESULT ExplorerWindow::HandleListNotify(const NMHDR& header) {
  if (LRESULT result = 0; HandleRenameNotify(header, result)) return result;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // The list reads the answer from the structure it sent, so the const has to be cast away to
      // write into it.
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      const auto row = static_cast<std::size_t>(item.iItem);
      if (!(item.mask & LVIF_TEXT) || row >= rows_.Size() || item.cchTextMax <= 0) return 0;
      const explore::TreeRows::Line& line = rows_.At(row);
      // The sub-item number is used as the Column value, so the list's columns must be created in
      // the order of that enumeration.
      const auto column = static_cast<Column>(item.iSubItem);
      std::string text = explore::CellText(rows_.Facts(row), column);
      if (column == Column::Name) {
        // The tree's shape in the text: indent by depth, and + or - before what opens.
        const char* mark = line.Expanded ? "- " : line.Expandable ? "+ " : "   ";
        // A closed row at depth 2 named "Music" becomes eight spaces and "+ Music".
        text = std::string(4u * line.Depth, ' ') + mark + text;
        // A disc says when and from what volume it was catalogued.
        if (!line.Ref.IsFile()) {
          const std::string facts =
              explore::DiscFactsText(rows_.CatalogueAt(line.Ref.Catalogue), line.Ref.Node);
          if (!facts.empty()) text += "  \u2014 " + facts;
        }
      }
      SetListText(item, Wide(text));
      return 0;
    }
    case LVN_GETINFOTIPW: {
      // A disc's facts one a line, or why a catalogue is no longer what is shown.
      auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(const_cast<NMHDR&>(header));
      const auto row = static_cast<std::size_t>(tip.iItem);
      if (row >= rows_.Size() || tip.cchTextMax <= 0) return 0;
      const explore::RowRef& ref = rows_.At(row).Ref;
      std::string text;
      // A catalogue shows the session's reason for its loss, a disc its name and facts; a file
      // leaves the text empty and gets no tip.
      if (ref.IsCatalogue()) {
        text = session_->Lost(ref.Catalogue);
      } else if (!ref.IsFile()) {
        const std::string facts = explore::DiscFactsTip(rows_.CatalogueAt(ref.Catalogue), ref.Node);
        if (!facts.empty()) text = rows_.Facts(row).Name + "\n" + facts;
      }
      if (text.empty()) return 0;
      // SetListText wants a list item, so a temporary one lends it the tip's buffer and room.
      LVITEMW item{};
      item.pszText = tip.pszText;
      item.cchTextMax = tip.cchTextMax;
      SetListText(item, Wide(text));
      return 0;
    }
    case NM_CUSTOMDRAW:
      return DrawListCell(reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header)));
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Only a change from unselected to selected counts; losing the selection or gaining just the
      // focus is passed over. An index of -1 means all items, not a row.
      if (change.iItem >= 0 && (change.uNewState & LVIS_SELECTED) &&
          !(change.uOldState & LVIS_SELECTED)) {
        SelectRow(static_cast<std::size_t>(change.iItem));
      }
      return 0;
    }
    case NM_DBLCLK: {
      const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (activate.iItem >= 0) Toggle(static_cast<std::size_t>(activate.iItem));
      return 0;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      // Opening and closing by key act on the row with the focus, which need not be the selected
      // one.
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      if (focused < 0) return 0;
      const auto row = static_cast<std::size_t>(focused);
      if (key.wVKey == VK_F2) StartRename();
      if (key.wVKey == VK_DELETE) AskRemoveDisc();
      // Enter works both ways, while Right only opens and Left only closes: Left on a closed row
      // toggles nothing.
      if (key.wVKey == VK_RETURN || (key.wVKey == VK_RIGHT && !rows_.At(row).Expanded) ||
          (key.wVKey == VK_LEFT && rows_.At(row).Expanded)) {
        Toggle(row);
      }
      return 0;
    }
    case LVN_COLUMNCLICK: {
      const auto column = static_cast<Column>(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
      // Again on the same column turns the order round; a new one starts with
      // names from A and numbers from the largest.
      const bool descending =
          column == rows_.SortColumn() ? !rows_.Descending() : column != Column::Name;
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      // Taken by value before sorting, because the same index holds another row afterwards.
      const explore::RowRef keep =
          focused >= 0 ? rows_.At(static_cast<std::size_t>(focused)).Ref : explore::RowRef{};
      rows_.SortBy(column, descending);
      ShowSortArrow(list_, static_cast<int>(column), descending);
      RefreshList(rows_.Find(keep));
      return 0;
    }
  }
  return 0;
}

// Custom drawing is asked for in steps: the answer for the whole list requests a call per item,
// and that answer a call per cell. Without either, the cell stage below would not come.
LRESULT ExplorerWindow::DrawListCell(NMLVCUSTOMDRAW& draw) {
  const DWORD stage = draw.nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (stage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
  const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  // The other columns are left to the list's own drawing.
  if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM) ||
      draw.iSubItem != static_cast<int>(Column::Share) || row >= rows_.Size()) {
    return CDRF_DODEFAULT;
  }
  // The share as a bar behind its number, as the Linux tree shows it.
  const int item = static_cast<int>(row);
  RECT cell{};
  ListView_GetSubItemRect(list_, item, draw.iSubItem, LVIR_BOUNDS, &cell);
  const bool selected = ListView_GetItemState(list_, item, LVIS_SELECTED) & LVIS_SELECTED;
  // The highlight colour is used only while the list has the focus; otherwise a selected cell is
  // grey with normal text.
  const bool focused = ::GetFocus() == list_;
  ::FillRect(draw.nmcd.hdc, &cell,
             ::GetSysColorBrush(selected && focused ? COLOR_HIGHLIGHT
                                : selected          ? COLOR_BTNFACE
                                                    : COLOR_WINDOW));
  const explore::RowFacts facts = rows_.Facts(row);
  RECT bar{cell.left + 2, cell.top + 2, cell.left + 2, cell.bottom - 2};
  // A share of 0.25 in a cell 104 pixels wide gives a bar of 25, since two pixels stay free at
  // each side.
  bar.right += static_cast<LONG>(std::lround(facts.Share() * (cell.right - cell.left - 4)));
  const HBRUSH brush = ::CreateSolidBrush(RGB(0x9c, 0xc3, 0xe6));
  ::FillRect(draw.nmcd.hdc, &bar, brush);
  ::DeleteObject(brush);
  ::SetBkMode(draw.nmcd.hdc, TRANSPARENT);
  ::SetTextColor(draw.nmcd.hdc,
                 ::GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text{cell.left + 2, cell.top, cell.right - 6, cell.bottom};
  TextIn(draw.nmcd.hdc, text, Wide(explore::CellText(facts, Column::Share)), DT_RIGHT | DT_VCENTER);
  // Keeps the list from drawing its own text and background over the bar.
  return CDRF_SKIPDEFAULT;
}

}  // namespace kvb::win32
