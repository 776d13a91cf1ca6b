/*
 * Serves catalogues to Qt's item views as one tree: catalogue rows at the top, then discs, folders
 * and files. An index carries the key of its parent in its internal id, and Ref turns that key and
 * the row number back into a RowRef, which the other methods work from. Child nodes are taken from
 * the catalogue when a parent is first asked about and kept in children_, while a folder's files
 * join them in fetchMore. The vectors catalogues_, lost_ and changeable_ run in parallel by
 * catalogue number, so they grow and shrink together.
 */
#include "app/kvbexplore/qt/CatalogueModel.h"

#include <QColor>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "explore/figures.h"
#include "explore/rows.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"

namespace kvb::explore::qt {

// The model's columns are the rows' columns of explore/rows.h, in order.
static_assert(CatalogueModel::kNewest == static_cast<int>(explore::Column::Newest) &&
              CatalogueModel::kColumns == explore::kColumnCount);

namespace {

// Stored names pass through Utf8 first because fromStdString takes its bytes as UTF-8.
QString Text(std::string_view cp1252) { return QString::fromStdString(Utf8(cp1252)); }

QString Count(std::uint64_t value) { return QLocale::c().toString(static_cast<qulonglong>(value)); }

// A file's name, read and copied under one guard: the file may be cut at any time.
QString FileName(const Catalogue& c, std::uint32_t offset) {
  const KvbViewGuard guard(c.Handle());
  FileRef file;
  QString name;
  if (c.FileAt(offset, file)) name = Text(file.Name);
  // Tripped is asked after the name was copied, so a trip at any point of the read gives an empty
  // name instead of a partly read one.
  return guard.Tripped() ? QString() : name;
}

}  // namespace

QString CatalogueModel::FactsTip(const Catalogue& c, std::uint32_t node) {
  return QString::fromStdString(DiscFactsTip(c, node));
}

CatalogueModel::CatalogueModel(QObject* parent) : QAbstractItemModel(parent) {}
CatalogueModel::~CatalogueModel() = default;

// The new catalogue goes last, so the numbers of the others, and the keys built on them, stay good
// and children_ can be left alone. It starts neither lost nor changeable.
void CatalogueModel::AddCatalogue(std::shared_ptr<Catalogue> catalogue) {
  const int row = CatalogueCount();
  beginInsertRows({}, row, row);
  catalogues_.push_back(std::move(catalogue));
  lost_.emplace_back();
  changeable_.push_back(false);
  endInsertRows();
}

// Node numbers belong to one reading, so cached children must go within the same reset that swaps
// the catalogue. The lost reason is cleared too, while the changeable mark carries over to the new
// reading.
void CatalogueModel::ReplaceCatalogue(int i, std::shared_ptr<Catalogue> catalogue) {
  beginResetModel();
  catalogues_[static_cast<std::size_t>(i)] = std::move(catalogue);
  lost_[static_cast<std::size_t>(i)].clear();
  children_.clear();
  endResetModel();
}

// Catalogues after `i` move down by one: with three open, removing 0 turns 1 into 0. Keys in
// children_ still hold the old numbers and would find another catalogue's children, so the whole
// cache is dropped.
void CatalogueModel::RemoveCatalogue(int i) {
  beginResetModel();
  catalogues_.erase(catalogues_.begin() + i);
  lost_.erase(lost_.begin() + i);
  changeable_.erase(changeable_.begin() + i);
  children_.clear();
  endResetModel();
}

void CatalogueModel::SetLost(int i, const QString& why) {
  // Every row of the catalogue greys: the views ask again for what they show.
  emit layoutAboutToBeChanged();
  lost_[static_cast<std::size_t>(i)] = why;
  emit layoutChanged();
}

QString CatalogueModel::Lost(int i) const { return lost_[static_cast<std::size_t>(i)]; }

void CatalogueModel::SetChangeable(int i, bool changeable) {
  changeable_[static_cast<std::size_t>(i)] = changeable;
}

Qt::ItemFlags CatalogueModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractItemModel::flags(index);
  if (!index.isValid() || index.column() != kName) return flags;
  const RowRef ref = Ref(index);
  // A file's row also has a Node, that of its folder, so IsFile must be ruled out first. kNoNode
  // marks the catalogue's own row and must not reach IsDisc.
  if (!ref.IsFile() && ref.Node != kNoNode &&
      changeable_[static_cast<std::size_t>(ref.Catalogue)] &&
      lost_[static_cast<std::size_t>(ref.Catalogue)].isEmpty() &&
      catalogues_[static_cast<std::size_t>(ref.Catalogue)]->IsDisc(ref.Node) &&
      !catalogues_[static_cast<std::size_t>(ref.Catalogue)]->IsOrphan(ref.Node)) {
    flags |= Qt::ItemIsEditable;
  }
  return flags;
}

// Stores nothing and emits no dataChanged. The test of flags() comes first and assures that the
// row is a disc of a changeable catalogue that is not lost, so its node can be used below. A blank
// name, or one equal to the present name after trimming, asks for nothing and returns false.
bool CatalogueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const RowRef ref = Ref(index);
  const QString name = value.toString().trimmed();
  if (name.isEmpty() ||
      name == Text(catalogues_[static_cast<std::size_t>(ref.Catalogue)]->NodeName(ref.Node)))
    return false;
  emit RenameAsked(ref.Catalogue,
                   catalogues_[static_cast<std::size_t>(ref.Catalogue)]->DiscNumber(ref.Node),
                   name);
  return true;
}

// The catalogue goes in the high 32 bits and the node in the low 32, both plus one, so that 0 is
// left for the top and a zero low half means the catalogue itself. Catalogue 0 with node 4 gives
// 0x100000005; catalogue 0 alone gives 0x100000000. The shift needs a 64-bit quintptr.
quintptr CatalogueModel::Key(int catalogue, std::uint32_t node) {
  if (catalogue < 0) return 0;
  return (quintptr(catalogue + 1) << 32) | (node == kNoNode ? 0 : quintptr(node) + 1);
}

void CatalogueModel::Unkey(quintptr key, int& catalogue, std::uint32_t& node) {
  catalogue = static_cast<int>(key >> 32) - 1;
  const auto low = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
  node = low == 0 ? kNoNode : low - 1;
}

// Fills in the child nodes on first use and leaves Files empty with FilesRead false, which is what
// canFetchMore looks for. Being const, it writes through the mutable children_.
CatalogueModel::Children& CatalogueModel::ChildrenOf(int catalogue, std::uint32_t node) const {
  const quintptr key = Key(catalogue, node);
  auto found = children_.find(key);
  if (found == children_.end()) {
    Children children;
    children.Nodes = catalogues_[static_cast<std::size_t>(catalogue)]->ChildNodes(node);
    found = children_.emplace(key, std::move(children)).first;
  }
  return found->second;
}

// A node's Files counts what lies in its child nodes too, so theirs are taken off: 10 files with
// children holding 6 and 3 leaves 1 directly inside. This needs no reading of the files
// themselves.
std::uint32_t CatalogueModel::DirectFiles(int catalogue, std::uint32_t node) const {
  const Catalogue& c = *catalogues_[static_cast<std::size_t>(catalogue)];
  std::uint32_t files = c.Node(node).Files;
  for (std::uint32_t child : ChildrenOf(catalogue, node).Nodes) files -= c.Node(child).Files;
  return files;
}

// Child nodes come before files under a parent. With 3 child nodes, row 1 is Nodes[1] and row 4 is
// Files[1]. For a file the Node is the folder or disc that holds it, and File is its offset. The
// row must exist, as neither vector is checked for its end.
RowRef CatalogueModel::RowAt(quintptr parentKey, int row) const {
  RowRef ref;
  if (parentKey == 0) {
    ref.Catalogue = row;
    return ref;
  }
  std::uint32_t node;
  Unkey(parentKey, ref.Catalogue, node);
  const Children& children = ChildrenOf(ref.Catalogue, node);
  const auto r = static_cast<std::size_t>(row);
  if (r < children.Nodes.size()) {
    ref.Node = children.Nodes[r];
  } else {
    ref.Node = node;
    ref.File = children.Files[r - children.Nodes.size()].Offset;
  }
  return ref;
}

RowRef CatalogueModel::Ref(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return RowAt(index.internalId(), index.row());
}

QModelIndex CatalogueModel::index(int row, int column, const QModelIndex& parent) const {
  // rowCount is 0 for a parent outside column 0, so such a parent has no child indexes.
  if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, column, quintptr(0));
  const RowRef p = Ref(parent);
  if (p.IsFile()) return {};
  return createIndex(row, column, Key(p.Catalogue, p.Node));
}

// The child's key already names the parent, so what remains is to find the parent's own row. A key
// without a node means a catalogue row, whose row is its number. The column is 0, the one column
// that has children.
QModelIndex CatalogueModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  int catalogue;
  std::uint32_t node;
  Unkey(child.internalId(), catalogue, node);
  if (node == kNoNode) return createIndex(catalogue, 0, quintptr(0));
  // The parent row is `node` among its own parent's child nodes.
  const std::uint32_t up = catalogues_[static_cast<std::size_t>(catalogue)]->Node(node).Parent;
  const Children& siblings = ChildrenOf(catalogue, up);
  // The binary search relies on ChildNodes giving ascending node numbers. IndexOf relies on the
  // same.
  const auto at = std::lower_bound(siblings.Nodes.begin(), siblings.Nodes.end(), node);
  return createIndex(static_cast<int>(at - siblings.Nodes.begin()), 0, Key(catalogue, up));
}

int CatalogueModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return CatalogueCount();
  if (parent.column() != 0) return 0;
  const RowRef p = Ref(parent);
  if (p.IsFile()) return 0;
  const Children& children = ChildrenOf(p.Catalogue, p.Node);
  return static_cast<int>(children.Nodes.size() + children.Files.size());
}

int CatalogueModel::columnCount(const QModelIndex&) const { return kColumns; }

// Answers from the catalogue's index, without filling children_. It must count files not yet read:
// rowCount is still 0 for a folder that holds only files, and a view would otherwise offer no way
// to expand it.
bool CatalogueModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return CatalogueCount() > 0;
  if (parent.column() != 0) return false;
  const RowRef p = Ref(parent);
  if (p.IsFile()) return false;
  const Catalogue& c = *catalogues_[static_cast<std::size_t>(p.Catalogue)];
  if (p.Node == kNoNode) return !c.Discs().empty();
  return c.Node(p.Node).End > p.Node + 1 || c.Node(p.Node).Files > 0;
}

// True until the files were read once, and just where the index promises some. Catalogue rows hold
// discs but no files of their own.
bool CatalogueModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid() || parent.column() != 0) return false;
  const RowRef p = Ref(parent);
  if (p.IsFile() || p.Node == kNoNode) return false;
  return !ChildrenOf(p.Catalogue, p.Node).FilesRead && DirectFiles(p.Catalogue, p.Node) > 0;
}

// The files are gathered into a local vector first, because beginInsertRows needs their number
// while rowCount must still give the old one. Files is assigned between the begin and end calls.
void CatalogueModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const RowRef p = Ref(parent);
  std::vector<FileRow> files;
  catalogues_[static_cast<std::size_t>(p.Catalogue)]->ForEachDirectFile(
      p.Node, [&](const FileRef& file) {
        files.push_back({file.Offset, file.Size, file.Stamp});
      });
  Children& children = ChildrenOf(p.Catalogue, p.Node);
  // Set before the early return and before views hear of new rows, so a folder whose reading
  // yields nothing is not asked for again and again.
  children.FilesRead = true;
  if (files.empty()) return;
  // Files follow the child nodes: 3 nodes and 5 files insert rows 3 to 7.
  const int first = static_cast<int>(children.Nodes.size());
  beginInsertRows(parent, first, first + static_cast<int>(files.size()) - 1);
  ChildrenOf(p.Catalogue, p.Node).Files = std::move(files);
  endInsertRows();
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(ColumnTitle(static_cast<explore::Column>(section)));
}

QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowRef ref = Ref(index);
  const Catalogue& c = *catalogues_[static_cast<std::size_t>(ref.Catalogue)];
  const RowFacts row =
      FactsOf(c, ref, QFileInfo(QString::fromStdString(c.Path())).fileName().toStdString());
  const QString name = QString::fromStdString(row.Name);
  const QString facts =
      ref.IsFile() ? QString() : QString::fromStdString(DiscFactsText(c, ref.Node));
  const std::uint64_t bytes = row.Bytes, files = row.Files, folders = row.Folders;
  const std::uint32_t newest = row.Newest;
  const double share = row.Share();
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == kName) {
        return facts.isEmpty() ? name : name + QStringLiteral("  \u2014 ") + facts;
      }
      return QString::fromStdString(CellText(row, static_cast<explore::Column>(index.column())));
    // Sorting uses raw numbers, since cell texts would sort as text, and lower-cased names so that
    // case does not matter.
    case kSortRole:
      switch (index.column()) {
        case kName:
          return name.toLower();
        case kSize:
        // Siblings share one parent total, so ordering by bytes is ordering by share.
        case kShare:
          return static_cast<qulonglong>(bytes);
        case kFiles:
          return static_cast<qulonglong>(files);
        case kFolders:
          return static_cast<qulonglong>(folders);
        case kNewest:
          return newest;
      }
      return {};
    case kShareRole:
      return share;
    // The editor gets the bare name. With the display text, the facts after the dash would become
    // part of the new name.
    case kNameRole:
    case Qt::EditRole:
      return name;
    case Qt::ForegroundRole:
      if (!lost_[static_cast<std::size_t>(ref.Catalogue)].isEmpty()) return QColor(Qt::gray);
      return {};
    case Qt::TextAlignmentRole:
      if (!ColumnRightAligned(static_cast<explore::Column>(index.column()))) return {};
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (index.column() == kSize) return Count(bytes) + QStringLiteral(" bytes");
      if (index.column() == kNewest) return QString::fromStdString(StampText(newest, ' '));
      if (index.column() != kName) return {};
      if (ref.IsCatalogue() && !lost_[static_cast<std::size_t>(ref.Catalogue)].isEmpty())
        return lost_[static_cast<std::size_t>(ref.Catalogue)];
      return facts.isEmpty() ? name : name + QLatin1Char('\n') + FactsTip(c, ref.Node);
    default:
      return {};
  }
}

// Climbs from the node to its disc, then walks back down, finding the row at each level by binary
// search. It is not const because finding a file may have to insert its folder's rows through
// fetchMore.
QModelIndex CatalogueModel::IndexOf(const RowRef& ref) {
  if (ref.Catalogue < 0 || ref.Catalogue >= CatalogueCount()) return {};
  QModelIndex at = index(ref.Catalogue, 0);
  if (ref.Node == kNoNode) return at;
  const Catalogue& c = *catalogues_[static_cast<std::size_t>(ref.Catalogue)];
  // A reference into an earlier reading of a catalogue read again may name no node now.
  if (ref.Node >= c.Nodes().size()) return {};
  std::vector<std::uint32_t> chain;
  for (std::uint32_t n = ref.Node; n != kNoNode; n = c.Node(n).Parent) chain.push_back(n);
  std::uint32_t parentNode = kNoNode;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Children& siblings = ChildrenOf(ref.Catalogue, parentNode);
    const auto found = std::lower_bound(siblings.Nodes.begin(), siblings.Nodes.end(), *it);
    if (found == siblings.Nodes.end() || *found != *it) return {};
    at = index(static_cast<int>(found - siblings.Nodes.begin()), 0, at);
    parentNode = *it;
  }
  if (!ref.IsFile()) return at;
  if (canFetchMore(at)) fetchMore(at);
  const Children& children = ChildrenOf(ref.Catalogue, ref.Node);
  // Needs the file rows in ascending offset, the order in which ForEachDirectFile must have handed
  // them out. An offset that matches no row exactly gives an invalid index.
  const auto file = std::lower_bound(
      children.Files.begin(), children.Files.end(), ref.File,
      [](const FileRow& row, std::uint32_t offset) { return row.Offset < offset; });
  if (file == children.Files.end() || file->Offset != ref.File) return {};
  return index(static_cast<int>(children.Nodes.size() +
                                static_cast<std::size_t>(file - children.Files.begin())),
               0, at);
}

QString CatalogueModel::Location(const RowRef& ref) const {
  if (ref.Catalogue < 0) return {};
  const Catalogue& c = *catalogues_[static_cast<std::size_t>(ref.Catalogue)];
  QString text = QString::fromStdString(c.Path());
  if (ref.Node == kNoNode) return text;
  text += QStringLiteral(": ") + Text(c.NodeName(c.DiscOf(ref.Node)));
  // A disc has no folders above it. For a file, Node is the holding folder, so the chain ends
  // there and the file's name follows.
  if (!c.IsDisc(ref.Node)) {
    for (const std::string& name : c.FolderChain(ref.Node))
      text += QStringLiteral(" / ") + Text(name);
  }
  if (ref.IsFile()) {
    text += QStringLiteral(" / ") + FileName(c, ref.File);
  }
  return text;
}

}  // namespace kvb::explore::qt
