// The explorer's window on Qt's offscreen platform: opening, sorting,
// expanding, the treemap's click, find and reveal, export, damaged and
// unopenable catalogues.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "app/kvbexplore/qt/DialogFolders.h"
#include "app/kvbexplore/qt/ExplorerWindow.h"
#include "app/kvbexplore/qt/FindView.h"
#include "app/kvbexplore/qt/OverviewView.h"
#include "app/kvbexplore/qt/TreemapView.h"
#include "explore/explore_testing.h"

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kvb::explore::qt {
namespace {

using testing::MakeSample;
namespace fs = std::filesystem;

class ExplorerTest : public ::testing::Test {
 protected:
  QString Save(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes));
    return QString::fromStdString(path);
  }
  void OpenAndWait(const QStringList& paths) {
    window_.Open(paths);
    Wait();
  }
  void Wait() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.Idle(); }, 20000));
  }
  QStringList Column(const QModelIndex& parent, int column) {
    QStringList texts;
    const QAbstractItemModel* model = window_.Tree()->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      texts << model->index(r, column, parent).data().toString();
    }
    return texts;
  }
  QModelIndex Child(const QModelIndex& parent, const QString& name) {
    const QAbstractItemModel* model = window_.Tree()->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      if (model->index(r, 0, parent).data().toString() == name) return model->index(r, 0, parent);
    }
    return {};
  }

  kvb::testutil::TempDir dir_;
  ExplorerWindow window_;
};

TEST_F(ExplorerTest, OpensSortsAndExpands) {
  window_.show();
  OpenAndWait({Save(MakeSample().Bytes, "sample.kvb")});
  ASSERT_EQ(window_.Model()->CatalogueCount(), 1);
  const QModelIndex catalogue = window_.Tree()->model()->index(0, 0);
  EXPECT_EQ(catalogue.data().toString(), "sample.kvb");
  EXPECT_EQ(window_.Selected().Catalogue, 0) << "the first catalogue is shown at once";
  ASSERT_NE(window_.Overview()->Shown(), nullptr);
  EXPECT_EQ(window_.Overview()->Shown()->Files, 8u);
  // Largest first by default; then by name both ways.
  EXPECT_EQ(Column(catalogue, 0), (QStringList{"Disc 3", "Music", "Photos"}));
  window_.Tree()->sortByColumn(CatalogueModel::kName, Qt::AscendingOrder);
  EXPECT_EQ(Column(catalogue, 0), (QStringList{"Disc 3", "Music", "Photos"}));
  window_.Tree()->sortByColumn(CatalogueModel::kName, Qt::DescendingOrder);
  EXPECT_EQ(Column(catalogue, 0), (QStringList{"Photos", "Music", "Disc 3"}));
  window_.Tree()->sortByColumn(CatalogueModel::kFiles, Qt::DescendingOrder);
  EXPECT_EQ(Column(catalogue, 0), (QStringList{"Photos", "Music", "Disc 3"}));
  EXPECT_EQ(Column(catalogue, CatalogueModel::kFiles), (QStringList{"4", "3", "1"}));
  // Expanding a folder reads its files: folders first from the index, files after.
  window_.Tree()->sortByColumn(CatalogueModel::kSize, Qt::DescendingOrder);
  const QModelIndex photos = Child(window_.Tree()->model()->index(0, 0), "Photos");
  window_.Tree()->expand(photos);
  const QModelIndex dcim = Child(photos, "DCIM");
  ASSERT_TRUE(dcim.isValid());
  window_.Tree()->expand(dcim);
  // The view asks for the folder's files when it lays out the expanded rows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_.Tree()->model()->rowCount(dcim) == 3; }, 5000));
  EXPECT_EQ(Column(dcim, 0), (QStringList{"b.JPG", "a.jpg", "2004"}));
  EXPECT_EQ(Column(dcim, CatalogueModel::kShare), (QStringList{"66.7%", "22.2%", "11.1%"}));
  const QModelIndex a =
      Child(Child(Child(window_.Tree()->model()->index(0, 0), "Photos"), "DCIM"), "a.jpg");
  ASSERT_TRUE(a.isValid());
  window_.Tree()->setCurrentIndex(a);
  const RowRef selected = window_.Selected();
  EXPECT_TRUE(selected.IsFile());
  EXPECT_TRUE(window_.Model()->Location(selected).endsWith("sample.kvb: Photos / DCIM / a.jpg"));
  // Keyboard: down from a.jpg reaches the folder 2004.
  QTest::keyClick(window_.Tree(), Qt::Key_Down);
  EXPECT_EQ(window_.Tree()->currentIndex().data().toString(), "2004");
}

TEST_F(ExplorerTest, TreemapClickSelectsTheFileInTheTree) {
  window_.show();
  const auto sample = MakeSample();
  OpenAndWait({Save(sample.Bytes, "sample.kvb")});
  RowRef photos;
  photos.Catalogue = 0;
  photos.Node = 0;
  ASSERT_TRUE(window_.Select(photos));
  window_.ShowTab(ExplorerWindow::kTreemap);
  Wait();
  ASSERT_NE(window_.Treemap()->Map(), nullptr);
  FileRef notes;
  ASSERT_TRUE(window_.Model()->CatalogueAt(0)->FileAt(sample.Notes, notes));
  const QPoint at = window_.Treemap()->CellCentre(sample.Notes);
  ASSERT_GE(at.x(), 0);
  QTest::mouseClick(window_.Treemap()->Canvas(), Qt::LeftButton, {}, at);
  EXPECT_EQ(window_.Selected().File, sample.Notes);
  EXPECT_EQ(window_.Tree()->currentIndex().data().toString(), "notes.txt");
  EXPECT_EQ(window_.Treemap()->Map()->Node, 0u) << "the treemap keeps what it shows";
  // Double-click on a file of DCIM descends into DCIM.
  Wait();
  const auto& cells = window_.Treemap()->Map()->Cells;
  const auto inDcim = std::find_if(cells.begin(), cells.end(),
                                   [&](const auto& cell) { return !cell.Frame && cell.Node == 1; });
  ASSERT_NE(inDcim, cells.end());
  QTest::mouseDClick(
      window_.Treemap()->Canvas(), Qt::LeftButton, {},
      QPoint(int(inDcim->Box.X + inDcim->Box.W / 2), int(inDcim->Box.Y + inDcim->Box.H / 2)));
  Wait();
  ASSERT_NE(window_.Treemap()->Map(), nullptr);
  EXPECT_EQ(window_.Treemap()->Map()->Node, 1u);
}

TEST_F(ExplorerTest, FindRevealAndExport) {
  window_.show();
  OpenAndWait({Save(MakeSample().Bytes, "one.kvb"), Save(MakeSample().Bytes, "two.kvb")});
  window_.ShowTab(ExplorerWindow::kFind);
  FindView* find = window_.Find();
  find->MaskEdit()->setText("*.mp3");
  ASSERT_TRUE(find->Start());
  Wait();
  EXPECT_EQ(find->Hits()->rowCount(), 4);
  EXPECT_EQ(find->StatusText(), "4 found");
  // Sorted by size, largest first: y.mp3 of either catalogue.
  find->Table()->sortByColumn(HitModel::kSize, Qt::DescendingOrder);
  const QModelIndex first = find->Table()->model()->index(0, HitModel::kName);
  EXPECT_EQ(first.data().toString(), "y.mp3");
  // Enter on a hit reveals it, as a double-click does.
  find->Table()->setCurrentIndex(first);
  QTest::keyClick(find->Table(), Qt::Key_Return);
  EXPECT_EQ(window_.Tree()->currentIndex().data().toString(), "y.mp3");
  EXPECT_TRUE(window_.Model()->Location(window_.Selected()).endsWith(": Music / y.mp3"));
  EXPECT_EQ(window_.windowTitle(),
            QString::fromStdString(
                fs::path(window_.Model()->CatalogueAt(window_.Selected().Catalogue)->Path())
                    .filename()
                    .string()) +
                QStringLiteral(" \u2014 kvbexplore"))
      << "named after the catalogue shown";

  const QString csv = QString::fromStdString(dir_.File("hits.csv"));
  ASSERT_TRUE(find->Export(csv, ExportFormat::Csv));
  const auto bytes = kvb::testutil::ReadAll(csv.toStdString());
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind(std::string(kFindCsvHeader) + "\n", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  EXPECT_NE(text.find(",Music,,y.mp3,file,3000,"), std::string::npos) << text;
  EXPECT_FALSE(
      find->Export(QString::fromStdString(dir_.File("no/such/folder.csv")), ExportFormat::Json));
  EXPECT_TRUE(find->StatusText().startsWith("Cannot write ")) << find->StatusText().toStdString();

  find->MaskEdit()->setText("[z-a]*");
  EXPECT_FALSE(find->Start());
  EXPECT_TRUE(find->StatusText().contains("runs backwards")) << find->StatusText().toStdString();
}

// The tab takes what kvbfind takes: globs anywhere, words, a folder path,
// regular expressions; names typed in any script the code page holds.
TEST_F(ExplorerTest, FindTakesPatternsAsPeopleTypeThem) {
  window_.show();
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("Photos"));
  b.Folder("DCIM");
  b.File("IMG_0001.JPG", 1);
  b.File("\xC9t\xE9 2004.jpg", 2);
  b.EndFolder();
  b.File("notes IMG_0002.jpg.txt", 3);
  b.EndDisc();
  OpenAndWait({Save(b.Take(), "p.kvb")});
  window_.ShowTab(ExplorerWindow::kFind);
  FindView* find = window_.Find();
  const auto names = [&](const QString& name, const QString& path, bool regex) {
    find->MaskEdit()->setText(name);
    find->PathEdit()->setText(path);
    find->RegexBox()->setChecked(regex);
    QStringList found;
    if (!find->Start()) return QStringList{"refused: " + find->StatusText()};
    Wait();
    for (int r = 0; r < find->Hits()->rowCount(); ++r) {
      found << find->Hits()->index(r, HitModel::kName).data().toString();
    }
    return found;
  };
  EXPECT_EQ(names("IMG_*.jpg", "", false), QStringList{"IMG_0001.JPG"});
  EXPECT_EQ(names("jpg 2004", "", false),
            QStringList{QString::fromUtf8("\xC3\x89t\xC3\xA9 2004.jpg")});
  EXPECT_EQ(names(QString::fromUtf8("\xC3\x89T\xC3\xA9*"), "", false),
            QStringList{QString::fromUtf8("\xC3\x89t\xC3\xA9 2004.jpg")});
  EXPECT_EQ(names("*", "*/DCIM/*", false),
            (QStringList{"IMG_0001.JPG", QString::fromUtf8("\xC3\x89t\xC3\xA9 2004.jpg")}));
  EXPECT_EQ(names("^img_\\d+\\.", "^/$", true), QStringList{});
  EXPECT_EQ(names("img_\\d+\\.", "^/$", true), QStringList{"notes IMG_0002.jpg.txt"});
  EXPECT_EQ(names(QString::fromUtf8("\xE6\x97\xA5"), "", false).value(0),
            "refused: Cannot search: the name holds a character that no catalogue name can hold");
  EXPECT_EQ(names("(", "", true).value(0).left(42), "refused: Cannot search: the name '(': not ");
}

TEST_F(ExplorerTest, DamagedAndUnopenableCatalogues) {
  window_.show();
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("Only"));
  b.File("before.txt", 10);
  const std::uint32_t bad = b.Byte(0x44);
  b.File("after.txt", 20);
  const QString damaged = Save(b.Take(), "damaged.kvb");
  // Cut short inside its last record: no file with an empty name, and the warning says so.
  writer::DataSetBuilder c;
  c.Disc(true, 0, testing::NameData("Cut"));
  c.File("before.txt", 10);
  const std::uint32_t cutAt = c.File("lost.txt", 20);
  std::vector<std::uint8_t> cutBytes = c.Take();
  cutBytes.resize(cutAt + 6);
  const QString cut = Save(cutBytes, "cut.kvb");
  const QString notData =
      QString::fromStdString(dir_.Write("text.kvb", std::vector<std::uint8_t>(300, 'x')));
  OpenAndWait({notData, damaged, QString::fromStdString(dir_.File("missing.kvb")), cut});
  ASSERT_EQ(window_.Model()->CatalogueCount(), 2);
  EXPECT_TRUE(
      window_.Warning().contains(QStringLiteral("damaged.kvb is damaged at offset %1").arg(bad)))
      << window_.Warning().toStdString();
  EXPECT_TRUE(window_.Warning().contains(
      QStringLiteral("cut.kvb ends inside a record at offset %1").arg(cutAt)))
      << window_.Warning().toStdString();
  EXPECT_EQ(window_.Model()->CatalogueAt(0)->Total().Files, 1u);
  EXPECT_EQ(window_.Model()->CatalogueAt(1)->Total().Files, 1u);
  ASSERT_EQ(window_.Errors().size(), 2);
  EXPECT_TRUE(window_.Errors()[0].startsWith("cannot open " + notData + ": not a data set"))
      << window_.Errors()[0].toStdString();
  EXPECT_TRUE(window_.Errors()[1].contains("missing.kvb")) << window_.Errors()[1].toStdString();
}

// The tree's Name column takes the room the other columns leave, follows the
// window, can be dragged like any other, and keeps what was dragged.
TEST(ExplorerColumns, NameTakesTheRoomAndKeepsWhatWasDragged) {
  QSettings().remove(QStringLiteral("tree"));
  kvb::testutil::TempDir dir;
  const std::string path = dir.File("cat.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, MakeSample().Bytes));
  const auto others = [](QTreeView* tree) {
    int width = 0;
    for (int c = 1; c < tree->model()->columnCount(); ++c) width += tree->columnWidth(c);
    return width;
  };
  int dragged = 0;
  {
    ExplorerWindow window;
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeView* tree = window.Tree();
    // No tab holds the tree to a strip: it may take half the window.
    auto* splitter = window.findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({900, 300});
    EXPECT_GE(splitter->sizes()[0], 600);
    QCoreApplication::processEvents();
    for (int c = 0; c < tree->model()->columnCount(); ++c) {
      EXPECT_EQ(tree->header()->sectionResizeMode(c), QHeaderView::Interactive) << c;
    }
    EXPECT_EQ(tree->columnWidth(0) + others(tree), tree->viewport()->width());
    EXPECT_GE(tree->columnWidth(0), 200);
    EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to";
    // The window grows: so does Name, alone.
    const int size = tree->columnWidth(1);
    window.resize(1500, 760);
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->columnWidth(0) + others(tree), tree->viewport()->width());
    EXPECT_EQ(tree->columnWidth(1), size);
    // Dragged narrower by 30, and a number column wider by 20.
    tree->header()->resizeSection(0, tree->columnWidth(0) - 30);
    tree->header()->resizeSection(1, size + 20);
    EXPECT_EQ(tree->columnWidth(0) + others(tree), tree->viewport()->width() - 30);
    window.resize(1400, 760);
    splitter->setSizes({900, 500});
    QCoreApplication::processEvents();
    dragged = tree->columnWidth(0);
    EXPECT_EQ(dragged + others(tree), tree->viewport()->width() - 30) << "the drag is kept";
  }
  // A new window, as the next start: the same widths.
  ExplorerWindow again;
  again.resize(1400, 760);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  again.findChild<QSplitter*>()->setSizes({900, 500});
  QCoreApplication::processEvents();
  QTreeView* tree = again.Tree();
  EXPECT_EQ(tree->columnWidth(0) + others(tree), tree->viewport()->width() - 30);
  EXPECT_EQ(tree->columnWidth(0), dragged);
  QSettings().remove(QStringLiteral("tree"));
}

// Each kind of dialog starts where that kind was last picked: a folder
// catalogued as a disc never becomes the place offered for a catalogue.
TEST(DialogFolders, EachKindStartsWhereItWasLastPicked) {
  kvb::testutil::TempDir dir;
  const fs::path discs = dir.Path() / "discs";
  fs::create_directories(discs / "Holiday");
  QSettings().remove(QStringLiteral("dialogs"));
  EXPECT_EQ(DialogFolder(DialogKind::Catalogues), QDir::homePath());
  RememberDialogFolder(DialogKind::Discs, QString::fromStdString((discs / "Holiday").string()));
  RememberDialogFolder(DialogKind::Catalogues, QString::fromStdString(dir.File("cat.kvb")));
  EXPECT_EQ(DialogFolder(DialogKind::Discs), QString::fromStdString(discs.string()));
  EXPECT_EQ(DialogFolder(DialogKind::Catalogues), QString::fromStdString(dir.Path().string()));
  // A folder that went away: home again.
  fs::remove_all(discs);
  EXPECT_EQ(DialogFolder(DialogKind::Discs), QDir::homePath());
  QSettings().remove(QStringLiteral("dialogs"));
}

}  // namespace
}  // namespace kvb::explore::qt

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("KVBstats"));
  QCoreApplication::setApplicationName(QStringLiteral("kvbexplore-test"));
  return RUN_ALL_TESTS();
}
