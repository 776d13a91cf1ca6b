/*
 * Presents catalogues as a Qt tree: catalogues at the top, their discs and folders as index nodes
 * below, and files after the nodes of their folder. An index carries the key of its parent, and
 * RowAt turns that key and the row number back into a RowRef. Child lists are cached in children_
 * when first asked for, but files join them only through fetchMore, so opening a catalogue does
 * not list its files. IndexOf goes the opposite way, from a RowRef to an index, and fetches files
 * where it must.
 */
#include "app/kvbexplore/CatalogueModel.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "explore/figures.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"

namespace kvb::explore::qt {

namespace {

// Names are held in Windows-1252, while fromStdString expects UTF-8, so they have to be converted
// first.
QString Text(std::string_view cp1252) { return QString::fromStdString(Utf8(cp1252)); }

// Uses the C locale, so the digits do not change with the user's settings.
QString Count(std::uint64_t value) { return QLocale::c().toString(static_cast<qulonglong>(value)); }

QString SizeText(std::uint64_t bytes) {
  return QString::fromStdString(SizeToText(static_cast<std::int64_t>(bytes)));
}

}  // namespace

CatalogueModel::CatalogueModel(QObject* parent) : QAbstractItemModel(parent) {}
CatalogueModel::~CatalogueModel() = default;

// New catalogues go at the end because keys contain a catalogue's position: inserting in front
// would make existing indexes and cached child lists point to the wrong one.
void CatalogueModel::AddCatalogue(std::shared_ptr<Catalogue> catalogue) {
  const int row = CatalogueCount();
  beginInsertRows({}, row, row);
  catalogues_.push_back(std::move(catalogue));
  endInsertRows();
}

// Packs a parent into an index's internal id: catalogue + 1 in the upper 32 bits, node + 1 in the
// lower ones, 0 there for the catalogue itself. Catalogue 0 with node 4 gives 0x100000005. The
// added ones keep 0 free for the invisible root. The layout takes a 64-bit quintptr.
quintptr CatalogueModel::Key(int catalogue, std::uint32_t node) {
  if (catalogue < 0) return 0;
  return (quintptr(catalogue + 1) << 32) | (node == kNoNode ? 0 : quintptr(node) + 1);
}

// Reverses Key; a key of 0 gives catalogue -1 and kNoNode.
void CatalogueModel::Unkey(quintptr key, int& catalogue, std::uint32_t& node) {
  catalogue = static_cast<int>(key >> 32) - 1;
  const auto low = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
  node = low == 0 ? kNoNode : low - 1;
}

// Lists the child nodes on the first call and keeps them; kNoNode stands for the catalogue's own
// row. Files stays empty until fetchMore fills it.
CatalogueModel::Children& CatalogueModel::ChildrenOf(int catalogue, std::uint32_t node) const {
  const quintptr key = Key(catalogue, node);
  auto found = children_.find(key);
  if (found == children_.end()) {
    Children children;
    children.Nodes = catalogues_[catalogue]->ChildNodes(node);
    found = children_.emplace(key, std::move(children)).first;
  }
  return found->second;
}

// A node's Files covers everything beneath it, so the children's counts are taken off: 10 files
// with subfolders holding 4 and 3 leave 3. This needs no reading of files.
std::uint32_t CatalogueModel::DirectFiles(int catalogue, std::uint32_t node) const {
  const Catalogue& c = *catalogues_[catalogue];
  std::uint32_t files = c.Node(node).Files;
  for (std::uint32_t child : ChildrenOf(catalogue, node).Nodes) files -= c.Node(child).Files;
  return files;
}

// Rows under a parent are its child nodes first, then its files. With 2 nodes, row 1 is the second
// node and row 3 is Files[1]. A file's RowRef names its folder in Node. The row must be within
// rowCount, as it is not checked here.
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
  if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, column, quintptr(0));
  const RowRef p = Ref(parent);
  if (p.IsFile()) return {};
  // The id is the key of the parent and not of the row itself, which is why parent() can decode it
  // directly.
  return createIndex(row, column, Key(p.Catalogue, p.Node));
}

QModelIndex CatalogueModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  int catalogue;
  std::uint32_t node;
  Unkey(child.internalId(), catalogue, node);
  if (node == kNoNode) return createIndex(catalogue, 0, quintptr(0));
  // The parent row is `node` among its own parent's child nodes.
  const std::uint32_t up = catalogues_[catalogue]->Node(node).Parent;
  const Children& siblings = ChildrenOf(catalogue, up);
  // The binary search relies on the child nodes being in ascending order.
  const auto at = std::lower_bound(siblings.Nodes.begin(), siblings.Nodes.end(), node);
  return createIndex(static_cast<int>(at - siblings.Nodes.begin()), 0, Key(catalogue, up));
}

// Counts files only once they are fetched, so the number grows after fetchMore. As is usual in Qt
// trees, just column 0 has children.
int CatalogueModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return CatalogueCount();
  if (parent.column() != 0) return 0;
  const RowRef p = Ref(parent);
  if (p.IsFile()) return 0;
  const Children& children = ChildrenOf(p.Catalogue, p.Node);
  return static_cast<int>(children.Nodes.size() + children.Files.size());
}

int CatalogueModel::columnCount(const QModelIndex&) const { return kColumns; }

bool CatalogueModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return CatalogueCount() > 0;
  if (parent.column() != 0) return false;
  const RowRef p = Ref(parent);
  if (p.IsFile()) return false;
  const Catalogue& c = *catalogues_[p.Catalogue];
  if (p.Node == kNoNode) return !c.Discs().empty();
  // Nodes beneath this one run from Node + 1 up to End, so node 4 with End 7 has 5 and 6 below it.
  // Unread files count too; otherwise a folder holding nothing but files could not be expanded and
  // would never be fetched.
  return c.Node(p.Node).End > p.Node + 1 || c.Node(p.Node).Files > 0;
}

bool CatalogueModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid() || parent.column() != 0) return false;
  const RowRef p = Ref(parent);
  if (p.IsFile() || p.Node == kNoNode) return false;
  return !ChildrenOf(p.Catalogue, p.Node).FilesRead && DirectFiles(p.Catalogue, p.Node) > 0;
}

void CatalogueModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const RowRef p = Ref(parent);
  std::vector<FileRow> files;
  // Gathered in a local list first, because beginInsertRows has to be told the number of rows
  // before the model changes.
  catalogues_[p.Catalogue]->ForEachDirectFile(p.Node, [&](const FileRef& file) {
    files.push_back({file.Offset, file.Size, file.Stamp});
  });
  Children& children = ChildrenOf(p.Catalogue, p.Node);
  // Set before the early return and the insertion, so a folder that yields no files is not read
  // again and a view asking during the insertion is told there is no more to fetch.
  children.FilesRead = true;
  if (files.empty()) return;
  const int first = static_cast<int>(children.Nodes.size());
  // The range is inclusive: 2 nodes and 3 files insert rows 2 to 4.
  beginInsertRows(parent, first, first + static_cast<int>(files.size()) - 1);
  // Looked up anew, since views told of the insertion may ask for other children and add entries
  // to the cache.
  ChildrenOf(p.Catalogue, p.Node).Files = std::move(files);
  endInsertRows();
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* kTitles[kColumns] = {"Name", "Size", "Share", "Files", "Folders", "Newest"};
  return QString::fromLatin1(kTitles[section]);
}

// Collects the figures of the row first, whatever its kind, and then picks by role and column. A
// file's name is not cached, so it is read from the catalogue on each call.
QVariant CatalogueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const RowRef ref = Ref(index);
  const Catalogue& c = *catalogues_[ref.Catalogue];
  std::uint64_t bytes = 0, parentBytes = 0, files = 0, folders = 0;
  std::uint32_t newest = 0;
  QString name;
  if (ref.IsFile()) {
    FileRef file;
    c.FileAt(ref.File, file);
    name = Text(file.Name);
    bytes = file.Size;
    newest = file.Stamp;
    parentBytes = c.Node(ref.Node).Bytes;
  } else if (ref.Node == kNoNode) {
    name = QFileInfo(QString::fromStdString(c.Path())).fileName();
    bytes = c.Total().Bytes;
    files = c.Total().Files;
    folders = c.Total().Folders;
    newest = c.Total().Newest;
    parentBytes = bytes;
  } else {
    const IndexNode& node = c.Node(ref.Node);
    name = Text(c.NodeName(ref.Node));
    bytes = node.Bytes;
    files = node.Files;
    folders = node.Folders;
    newest = node.Newest;
    parentBytes = node.Parent == kNoNode ? c.Total().Bytes : c.Node(node.Parent).Bytes;
  }
  // Share of the direct parent, so 512 of 2048 bytes is 0.25, shown as 25.0%. A catalogue is its
  // own measure and gets 1. An empty parent gives 0 instead of a division by zero.
  const double share = parentBytes == 0 ? 0.0 : double(bytes) / double(parentBytes);
  const bool isFile = ref.IsFile();
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kName:
          return name;
        case kSize:
          return SizeText(bytes);
        case kShare:
          return QString::asprintf("%.1f%%", share * 100);
        case kFiles:
          return isFile ? QString() : Count(files);
        case kFolders:
          return isFile ? QString() : Count(folders);
        case kNewest:
          return QString::fromStdString(StampText(newest, ' '))
              .left(10);  // the day; the time in the tip
      }
      return {};
    // Gives plain numbers, because the display texts would sort 900 b after 2 Kb. Share sorts by
    // bytes, which is the same order among rows with one parent.
    case kSortRole:
      switch (index.column()) {
        case kName:
          return name.toLower();
        case kSize:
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
    case Qt::TextAlignmentRole:
      return index.column() == kName ? QVariant() : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (index.column() == kSize) return Count(bytes) + QStringLiteral(" bytes");
      if (index.column() == kNewest) return QString::fromStdString(StampText(newest, ' '));
      return index.column() == kName ? name : QVariant();
    default:
      return {};
  }
}

// Climbs from the node to its disc, then walks back down to find the row at each level. Anything
// not found gives an invalid index. It is not const because a file has no row until its folder is
// fetched.
QModelIndex CatalogueModel::IndexOf(const RowRef& ref) {
  if (ref.Catalogue < 0 || ref.Catalogue >= CatalogueCount()) return {};
  QModelIndex at = index(ref.Catalogue, 0);
  if (ref.Node == kNoNode) return at;
  const Catalogue& c = *catalogues_[ref.Catalogue];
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
  // Works only while the files stay in ascending order of offset, the order in which fetchMore
  // stored them.
  const auto file = std::lower_bound(
      children.Files.begin(), children.Files.end(), ref.File,
      [](const FileRow& row, std::uint32_t offset) { return row.Offset < offset; });
  if (file == children.Files.end() || file->Offset != ref.File) return {};
  return index(static_cast<int>(children.Nodes.size() + (file - children.Files.begin())), 0, at);
}

// Builds text such as "a.kvb: Photos 2004 / Holidays / beach.jpg". When the file's record cannot
// be read, the text ends at its folder.
QString CatalogueModel::Location(const RowRef& ref) const {
  if (ref.Catalogue < 0) return {};
  const Catalogue& c = *catalogues_[ref.Catalogue];
  QString text = QString::fromStdString(c.Path());
  if (ref.Node == kNoNode) return text;
  text += QStringLiteral(": ") + Text(c.NodeName(c.DiscOf(ref.Node)));
  if (!c.IsDisc(ref.Node)) {
    for (const std::string& name : c.FolderChain(ref.Node))
      text += QStringLiteral(" / ") + Text(name);
  }
  if (ref.IsFile()) {
    FileRef file;
    if (c.FileAt(ref.File, file)) text += QStringLiteral(" / ") + Text(file.Name);
  }
  return text;
}

}  // namespace kvb::explore::qt
