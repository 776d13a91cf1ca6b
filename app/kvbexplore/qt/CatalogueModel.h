// The tree of the explorer: catalogues, their discs, folders and files, with
// size, share of the parent, files, folders and newest stamp. Discs and
// folders come from each catalogue's index; a folder's files are read from
// the mapping when it is expanded (fetchMore).
#pragma once

#include <QAbstractItemModel>
#include <memory>
#include <unordered_map>
#include <vector>

#include "explore/catalogue.h"
#include "explore/rows.h"

namespace kvb::explore::qt {

// What a row stands for, as every window's rows say it.
using RowRef = explore::RowRef;

class CatalogueModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { kName, kSize, kShare, kFiles, kFolders, kNewest, kColumns };
  // Raw values for sorting and for the share bar (a double from 0 to 1).
  static constexpr int kSortRole = Qt::UserRole;
  static constexpr int kShareRole = Qt::UserRole + 1;
  // A row's name alone, without what a disc row adds to it.
  static constexpr int kNameRole = Qt::UserRole + 2;

  explicit CatalogueModel(QObject* parent = nullptr);
  ~CatalogueModel() override;

  void AddCatalogue(std::shared_ptr<Catalogue> catalogue);
  // Puts a new reading of catalogue `i` in the place of the old one; every
  // row is made anew (the window keeps what was expanded and selected).
  void ReplaceCatalogue(int i, std::shared_ptr<Catalogue> catalogue);
  void RemoveCatalogue(int i);
  // A catalogue whose file went away or cannot be read again: its rows are
  // greyed and its row's tip says why. Empty: shown as usual.
  void SetLost(int i, const QString& why);
  QString Lost(int i) const;
  // Whether the user may change catalogue `i`; its disc rows are edited (renamed) only then.
  void SetChangeable(int i, bool changeable);
  int CatalogueCount() const { return static_cast<int>(catalogues_.size()); }
  const std::shared_ptr<Catalogue>& CatalogueAt(int i) const {
    return catalogues_[static_cast<std::size_t>(i)];
  }

  RowRef Ref(const QModelIndex& index) const;
  // The index of a row, reading folders' files as needed; invalid when there is none.
  QModelIndex IndexOf(const RowRef& ref);
  // "catalogue: disc / folder / ... / name"
  QString Location(const RowRef& ref) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Editing a disc's name asks for the rename (RenameAsked): true when it
  // was asked; the row changes when the catalogue is read again.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  void RenameAsked(int catalogue, std::uint32_t disc, const QString& name);

 private:
  struct FileRow {
    std::uint32_t Offset;
    std::uint32_t Size;
    std::uint32_t Stamp;
  };
  struct Children {
    std::vector<std::uint32_t> Nodes;
    std::vector<FileRow> Files;
    bool FilesRead = false;
  };
  // Rows are keyed by their parent: 0 for the top, else catalogue and node.
  static QString FactsTip(const Catalogue& c, std::uint32_t node);
  static quintptr Key(int catalogue, std::uint32_t node);
  static void Unkey(quintptr key, int& catalogue, std::uint32_t& node);
  Children& ChildrenOf(int catalogue, std::uint32_t node) const;
  std::uint32_t DirectFiles(int catalogue, std::uint32_t node) const;
  RowRef RowAt(quintptr parentKey, int row) const;

  std::vector<std::shared_ptr<Catalogue>> catalogues_;
  std::vector<QString> lost_;
  std::vector<bool> changeable_;
  // Node-based, so references to entries survive later insertions.
  mutable std::unordered_map<quintptr, Children> children_;
};

}  // namespace kvb::explore::qt
