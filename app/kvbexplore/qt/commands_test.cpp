// The explorer's commands that change catalogues and its watch over the
// files it shows, on Qt's offscreen platform: add, re-catalogue with its
// preview, rename, remove, undo, read-only catalogues, cancel; a catalogue
// replaced, cut short and deleted while it is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/kvbexplore/qt/ChangeRunner.h"
#include "app/kvbexplore/qt/ChangesView.h"
#include "app/kvbexplore/qt/ExplorerWindow.h"
#include "app/kvbexplore/qt/FindView.h"
#include "app/kvbexplore/qt/TreemapView.h"
#include "explore/explore_testing.h"
#include "maintain/source.h"
#include "store/platform_change.h"
#include "testing/synth.h"

namespace kvb::explore::qt {
namespace {

namespace fs = std::filesystem;
using testing::MakeSample;

class CommandsTest : public ::testing::Test {
 protected:
  QString Save(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes));
    return QString::fromStdString(path);
  }
  void Wait() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.Idle(); }, 30000));
  }
  // Waits for the change running now, and for the catalogue to be read again.
  void WaitForChange() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.Runner()->Busy(); }, 30000));
    Wait();
  }
  // A folder holding `files` small files, and one subfolder with one more.
  QString Folder(const std::string& name, int files) {
    const fs::path folder = dir_.Path() / "folders" / name;
    fs::create_directories(folder / "sub");
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("f" + std::to_string(i))) << i;
    std::ofstream(folder / "sub" / "inner") << "inner";
    return QString::fromStdString(folder.string());
  }
  std::vector<std::string> DiscNames(const QString& path) {
    maintain::Source source;
    std::string error;
    EXPECT_TRUE(source.Open(path.toStdString(), error)) << error;
    std::vector<std::string> names;
    for (std::size_t d = 0; d < source.Discs().size(); ++d) names.emplace_back(source.DiscName(d));
    return names;
  }
  QStringList Rows(const QModelIndex& parent) {
    QStringList names;
    const QAbstractItemModel* model = window_.Tree()->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      names << model->index(r, 0, parent).data(CatalogueModel::kNameRole).toString();
    }
    names.sort();
    return names;
  }
  QModelIndex Child(const QModelIndex& parent, const QString& name) {
    const QAbstractItemModel* model = window_.Tree()->model();
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex child = model->index(r, 0, parent);
      if (child.data(CatalogueModel::kNameRole).toString() == name) return child;
    }
    return {};
  }
  QModelIndex Top() { return window_.Tree()->model()->index(0, 0); }
  std::uint32_t DiscNumber(const QString& name) {
    const Catalogue& c = *window_.Model()->CatalogueAt(0);
    for (std::uint32_t node : c.Discs()) {
      if (QString::fromStdString(c.NodeName(node)) == name) return c.DiscNumber(node);
    }
    return 0;
  }

  kvb::testutil::TempDir dir_;
  ExplorerWindow window_;
};

// Every command goes through the library, and the tree follows the file.
TEST_F(CommandsTest, AddRenameRemoveAndUndo) {
  window_.show();
  const QString cat = Save(MakeSample().Bytes, "cat.kvb");
  window_.Open({cat});
  Wait();

  ASSERT_TRUE(window_.AddDisc(0, Folder("Holiday", 4)));
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Music", "", "Holiday"}));
  EXPECT_EQ(Rows(Top()), (QStringList{"Disc 3", "Holiday", "Music", "Photos"}));
  EXPECT_TRUE(window_.Runner()->Message().startsWith("Adding disc \"Holiday\" to cat.kvb: done"))
      << window_.Runner()->Message().toStdString();
  // Its row tells where and when it was catalogued.
  const QModelIndex holiday = Child(Top(), "Holiday");
  EXPECT_TRUE(holiday.data(Qt::ToolTipRole).toString().contains("From: ")) << "facts in the tip";
  EXPECT_NE(holiday.data().toString(), "Holiday") << "facts on the row";
  EXPECT_EQ(Child(Top(), "Music").data().toString(), "Music") << "no facts, nothing added";

  // Renaming edits the row in place (F2); the model asks for the rename.
  window_.Tree()->setCurrentIndex(Child(Top(), "Music"));
  QAction* rename = window_.Action("rename");
  ASSERT_TRUE(rename->isEnabled()) << rename->toolTip().toStdString();
  ASSERT_TRUE(window_.Tree()->model()->setData(Child(Top(), "Music"), "Songs"));
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Songs", "", "Holiday"}));
  EXPECT_TRUE(window_.Selected().IsCatalogue()) << "a selected row that went away: its catalogue";

  ASSERT_TRUE(window_.RemoveDisc(0, DiscNumber("Holiday")));
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Songs", ""}));

  // Undo takes back the last change, the removal; Redo makes it again.
  window_.Tree()->setCurrentIndex(Top());
  QAction* undo = window_.Action("undo");
  QAction* redo = window_.Action("redo");
  ASSERT_TRUE(undo->isEnabled());
  EXPECT_TRUE(undo->text().contains("Removing disc \"Holiday\""));
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_FALSE(redo->toolTip().isEmpty()) << "greyed, it says why";
  EXPECT_TRUE(undo->toolTip().contains("versions kept: ")) << undo->toolTip().toStdString();
  ASSERT_TRUE(window_.Undo(0));
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Songs", "", "Holiday"}));
  window_.Tree()->setCurrentIndex(Top());
  ASSERT_TRUE(redo->isEnabled()) << redo->toolTip().toStdString();
  EXPECT_TRUE(redo->text().contains("Removing disc \"Holiday\""));
  EXPECT_TRUE(undo->text().contains("Renaming"))
      << "the step before: " << undo->text().toStdString();
  EXPECT_TRUE(redo->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
  redo->trigger();
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Songs", ""}));

  // A new catalogue of one folder, opened beside the others once written.
  const QString fresh = QString::fromStdString(dir_.File("new.kvb"));
  ASSERT_TRUE(window_.NewCatalogue(fresh, Folder("First", 1)));
  WaitForChange();
  EXPECT_EQ(DiscNames(fresh), (std::vector<std::string>{"First"}));
  ASSERT_EQ(window_.Model()->CatalogueCount(), 2);
  EXPECT_EQ(window_.Model()->CatalogueAt(1)->Path(), fresh.toStdString());
  // It is there now: a second one of that name is refused, and said so.
  EXPECT_TRUE(window_.NewCatalogue(fresh, Folder("First", 1)));
  WaitForChange();
  EXPECT_TRUE(window_.Runner()->Message().contains("exists already, not overwritten"))
      << window_.Runner()->Message().toStdString();
}

// Delete removes only what a catalogue can lose alone, a disc, and asks with
// the safe answer as the default: a stray Enter keeps the disc.
TEST_F(CommandsTest, DeleteAsksOnlyForADiscAndDefaultsToKeepingIt) {
  window_.show();
  const QString cat = Save(MakeSample().Bytes, "cat.kvb");
  window_.Open({cat});
  Wait();
  QAction* remove = window_.Action("remove");
  const QModelIndex music = Child(Top(), "Music");
  window_.Tree()->expand(music);
  const QModelIndex file = Child(music, "x.mp3");
  ASSERT_TRUE(file.isValid());
  const QModelIndex dcim = Child(Child(Top(), "Photos"), "DCIM");
  for (const QModelIndex& row : {file, dcim}) {
    SCOPED_TRACE(row.data(CatalogueModel::kNameRole).toString().toStdString());
    window_.Tree()->setCurrentIndex(row);
    bool asked = false;
    QTimer::singleShot(0, [&] {
      asked = window_.Question() != nullptr;
      if (asked) window_.Question()->reject();
    });
    remove->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked) << "no question about the disc of a file or folder";
    EXPECT_EQ(window_.Runner()->Message(),
              "Only whole discs can be removed: select the disc's row");
    EXPECT_TRUE(window_.Runner()->MessageIsFailure());
  }
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Music", ""}));

  // On the disc's row: named with its files and bytes; Enter answers Cancel.
  window_.Tree()->setCurrentIndex(music);
  QString question, focused, byDefault;
  const auto answer = [&](bool enter) {
    QTimer::singleShot(0, [&, enter] {
      QMessageBox* box = window_.Question();
      if (box == nullptr) return;
      question = box->text();
      byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
      const auto* button = qobject_cast<QPushButton*>(box->focusWidget());
      focused = button ? button->text() : QString();
      if (enter) {
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
      } else {
        for (QAbstractButton* b : box->buttons()) {
          if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
        }
      }
      // Never left open, whatever happened above.
      if (window_.Question() != nullptr) window_.Question()->reject();
    });
    remove->trigger();
  };
  answer(true);
  EXPECT_EQ(question, "Remove disc \"Music\" (3 files, 3.91 Kb) from cat.kvb?");
  EXPECT_EQ(byDefault, "Cancel");
  EXPECT_EQ(focused, "Cancel");
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Music", ""}));
  answer(false);
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", ""}));
}

// Closing a catalogue moves what is shown to the next one, which keeps its
// open rows; closing the last leaves nothing described.
TEST_F(CommandsTest, ClosingACatalogueShowsTheNextAsItWas) {
  window_.show();
  window_.Open({Save(MakeSample().Bytes, "first.kvb"), Save(MakeSample().Bytes, "second.kvb")});
  Wait();
  const QModelIndex second = window_.Tree()->model()->index(1, 0);
  window_.Tree()->expand(second);
  window_.Tree()->expand(Child(second, "Photos"));
  window_.Tree()->setCurrentIndex(Child(Top(), "Music"));
  EXPECT_EQ(window_.windowTitle(), "first.kvb \u2014 kvbexplore");
  window_.CloseCatalogue(0);
  Wait();
  ASSERT_EQ(window_.Model()->CatalogueCount(), 1);
  EXPECT_TRUE(window_.Selected().IsCatalogue());
  EXPECT_EQ(window_.windowTitle(), "second.kvb \u2014 kvbexplore");
  EXPECT_TRUE(window_.Tree()->isExpanded(Top()));
  EXPECT_TRUE(window_.Tree()->isExpanded(Child(Top(), "Photos"))) << "its open rows stay open";
  auto* location = window_.statusBar()->findChildren<QLabel*>().value(0);
  ASSERT_NE(location, nullptr);
  EXPECT_TRUE(location->text().endsWith("second.kvb")) << location->text().toStdString();
  window_.CloseCatalogue(0);
  Wait();
  EXPECT_EQ(window_.windowTitle(), "kvbexplore");
  EXPECT_EQ(location->text(), "");
}

// A folder dropped from the file manager onto a catalogue's row becomes its
// disc; a folder of catalogues dropped there still opens them.
TEST_F(CommandsTest, AFolderDroppedOnACatalogueIsAddedAsADisc) {
  window_.show();
  const QString cat = Save(MakeSample().Bytes, "cat.kvb");
  window_.Open({cat});
  Wait();
  const auto drop = [&](const QString& folder) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder)});
    const QRect row = window_.Tree()->visualRect(window_.Tree()->model()->index(0, 0));
    const QPoint at = window_.Tree()->viewport()->mapTo(&window_, row.center());
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: the application delivers a drop only during a drag.
    static_cast<QObject*>(&window_)->event(&event);
  };
  drop(Folder("Dropped", 2));
  WaitForChange();
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "Music", "", "Dropped"}));
  const fs::path more = dir_.Path() / "more";
  fs::create_directories(more);
  ASSERT_TRUE(writer::SaveNewFile((more / "other.kvb").string(), MakeSample().Bytes));
  drop(QString::fromStdString(more.string()));
  Wait();
  EXPECT_EQ(window_.Model()->CatalogueCount(), 2);
}

TEST_F(CommandsTest, RecatalogueShowsTheChangesBeforeApplyingThem) {
  window_.show();
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("Drive"));
  b.File("f0", 1);
  b.File("gone.txt", 5);
  b.EndDisc();
  const QString cat = Save(b.Take(), "cat.kvb");
  const std::vector<std::uint8_t> before = kvb::testutil::ReadAll(cat.toStdString());
  window_.Open({cat});
  Wait();
  ASSERT_TRUE(window_.PreviewRecatalogue(0, 1, Folder("drive", 2)));
  WaitForChange();
  const QString preview = window_.PreviewText();
  // kvbdiff's terms: the added files, the removed one, and the summary.
  EXPECT_TRUE(preview.contains("gone.txt")) << preview.toStdString();
  EXPECT_TRUE(preview.contains("f1")) << preview.toStdString();
  EXPECT_TRUE(preview.contains("inner")) << preview.toStdString();
  EXPECT_EQ(kvb::testutil::ReadAll(cat.toStdString()), before) << "a preview changes nothing";
  // Shown as the Changes tab shows changes: the disc, then a row per change in columns.
  ChangesModel* rows = window_.PreviewChanges();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->rowCount(), 1);
  const QModelIndex disc = rows->index(0, 0);
  QStringList changes;
  for (int r = 0; r < rows->rowCount(disc); ++r) {
    changes << rows->index(r, ChangesModel::kWhat, disc).data().toString() + ": " +
                   rows->index(r, ChangesModel::kPath, disc).data().toString();
  }
  changes.sort();
  EXPECT_EQ(changes, (QStringList{"added folder: sub", "added: f1", "added: sub/inner",
                                  "changed: f0", "removed: gone.txt"}))
      << changes.join(" | ").toStdString();
  EXPECT_TRUE(window_.PreviewApplyButton()->isVisibleTo(window_.PreviewDialog()));

  ASSERT_TRUE(window_.ApplyPreview());
  WaitForChange();
  const Catalogue& c = *window_.Model()->CatalogueAt(0);
  EXPECT_EQ(c.Total().Files, 3u);
  EXPECT_EQ(c.Total().Folders, 1u);
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Drive"}));

  // Again from the same folder: nothing changed, and nothing to apply.
  ASSERT_TRUE(window_.PreviewRecatalogue(0, 1, Folder("drive", 2)));
  WaitForChange();
  EXPECT_EQ(window_.PreviewChanges()->rowCount(), 0);
  EXPECT_FALSE(window_.PreviewApplyButton()->isVisibleTo(window_.PreviewDialog()));
  EXPECT_TRUE(window_.Runner()->Message().startsWith("Nothing changed on disc \"Drive\""))
      << window_.Runner()->Message().toStdString();
  EXPECT_TRUE(window_.Action("undo")->isEnabled() || window_.Selected().Catalogue < 0);
}

TEST_F(CommandsTest, ReadOnlyCataloguesAndCancel) {
  window_.show();
  const QString locked = Save(MakeSample().Bytes, "locked.kvb");
  fs::permissions(locked.toStdString(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const QString cat = Save(MakeSample().Bytes, "cat.kvb");
  window_.Open({locked, cat});
  Wait();
  RowRef disc;
  disc.Catalogue = 0;
  disc.Node = window_.Model()->CatalogueAt(0)->Discs()[0];
  ASSERT_TRUE(window_.Select(disc));
  for (const char* key : {"add", "recatalogue", "rename", "remove"}) {
    QAction* action = window_.Action(key);
    EXPECT_FALSE(action->isEnabled()) << key;
    EXPECT_TRUE(action->toolTip().startsWith("locked.kvb cannot be changed: "))
        << key << ": " << action->toolTip().toStdString();
  }
  EXPECT_FALSE(window_.Model()->flags(window_.Model()->IndexOf(disc)) & Qt::ItemIsEditable);
  EXPECT_FALSE(window_.AddDisc(0, Folder("x", 1)));
  EXPECT_TRUE(window_.Runner()->MessageIsFailure());
  // F2 and Delete, greyed, say why when pressed.
  for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Delete}) {
    window_.Runner()->ShowMessage({}, false);
    QTest::keyClick(window_.Tree(), key);
    EXPECT_TRUE(window_.Runner()->Message().startsWith("locked.kvb cannot be changed: "))
        << window_.Runner()->Message().toStdString();
  }

  // Cancelled before its first file: the catalogue is as it was, and the bar says so.
  const std::vector<std::uint8_t> before = kvb::testutil::ReadAll(cat.toStdString());
  const QString folder = Folder("big", 50);
  {
    // Another changer holds the catalogue: the change waits for it, is
    // cancelled meanwhile, and stops at the first entry once it may go on.
    platform::ChangeLock other;
    ASSERT_TRUE(other.Acquire(cat.toStdString(), false));
    ASSERT_TRUE(window_.AddDisc(1, folder));
    window_.Runner()->Cancel();
  }
  WaitForChange();
  EXPECT_EQ(kvb::testutil::ReadAll(cat.toStdString()), before);
  EXPECT_TRUE(window_.Runner()->MessageIsFailure());
  EXPECT_TRUE(window_.Runner()->Message().contains("was cancelled"))
      << window_.Runner()->Message().toStdString();
  EXPECT_TRUE(window_.Runner()->Message().contains("cat.kvb is as it was"));
  int leftBehind = 0;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    leftBehind += entry.path().filename().string().rfind(".", 0) == 0;
  }
  EXPECT_EQ(leftBehind, 0) << "no temporary or kept file beside the catalogue";
}

// The file under the window is replaced, cut short (to 1 KiB, to half, to
// nothing) and deleted while folders are expanded, the treemap is drawn and
// a find runs: the window stays, says so, and reads it again.
TEST_F(CommandsTest, AFileThatChangesUnderTheWindow) {
  window_.show();
  synth::SynthOptions options;
  options.Files = 60000;
  options.Discs = 3;
  options.Seed = 3;
  const std::vector<std::uint8_t> big = synth::SynthCatalogue(options);
  const QString cat = Save(big, "cat.kvb");
  window_.Open({cat});
  Wait();
  const auto showEverything = [&] {
    // Expand a disc and its first folders, draw the treemap, start a find.
    const QModelIndex disc = window_.Tree()->model()->index(0, 0, Top());
    window_.Tree()->expand(disc);
    const QModelIndex folder = window_.Tree()->model()->index(0, 0, disc);
    window_.Tree()->expand(folder);
    window_.Tree()->setCurrentIndex(folder);
    window_.ShowTab(ExplorerWindow::kTreemap);
    Wait();
    window_.Find()->MaskEdit()->setText("*a*");
    window_.Find()->Start();
  };
  showEverything();
  const QString expandedName =
      window_.Tree()->currentIndex().data(CatalogueModel::kNameRole).toString();

  // Replaced by another version (as kvbcat does it): read again, the place kept.
  {
    writer::DataSetBuilder more(big);
    more.Disc(true, 0, testing::NameData("Extra"));
    more.File("x", 1);
    more.EndDisc();
    const std::string tmp = dir_.File("new.kvb");
    ASSERT_TRUE(writer::SaveNewFile(tmp, more.Take()));
    fs::rename(tmp, cat.toStdString());
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window_.Model()->CatalogueAt(0)->Total().Files == 60001u; }, 10000));
  Wait();
  EXPECT_TRUE(window_.Runner()->Message().contains("cat.kvb changed on disk and was read again"))
      << window_.Runner()->Message().toStdString();
  EXPECT_EQ(window_.Tree()->currentIndex().data(CatalogueModel::kNameRole).toString(),
            expandedName);
  EXPECT_TRUE(window_.Tree()->isExpanded(window_.Tree()->currentIndex()));

  for (const std::uint64_t size :
       {std::uint64_t{big.size() / 2}, std::uint64_t{1024}, std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    showEverything();
    fs::resize_file(cat.toStdString(), size);
    // Read what is shown while the file is short: rows, tips, the treemap.
    window_.Tree()->viewport()->repaint();
    window_.Treemap()->repaint();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window_.Idle() && !window_.Runner()->Message().isEmpty() &&
                 (window_.Model()->Lost(0).size() > 0 ||
                  window_.Model()->CatalogueAt(0)->ViewSize() == size);
        },
        10000));
    if (size == 0) {
      EXPECT_TRUE(window_.Model()->Lost(0).contains("cat.kvb changed and cannot be read now"))
          << window_.Model()->Lost(0).toStdString();
    } else {
      EXPECT_EQ(window_.Model()->CatalogueAt(0)->ViewSize(), size);
      EXPECT_FALSE(window_.Warning().isEmpty()) << "a cut catalogue is named as such";
    }
    window_.Tree()->viewport()->repaint();
    // Put back whole for the next round.
    ASSERT_TRUE(writer::SaveNewFile(dir_.File("whole.kvb"), big));
    fs::rename(dir_.File("whole.kvb"), cat.toStdString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return window_.Model()->Lost(0).isEmpty() &&
                 window_.Model()->CatalogueAt(0)->ViewSize() == big.size();
        },
        10000));
    Wait();
  }

  // Deleted: greyed with a message, and it can be closed.
  fs::remove(cat.toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.Model()->Lost(0).isEmpty(); }, 10000));
  EXPECT_TRUE(window_.Model()->Lost(0).contains("cat.kvb was deleted or moved away"));
  EXPECT_EQ(Top().data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  EXPECT_EQ(Top().data(Qt::ToolTipRole).toString(), window_.Model()->Lost(0));
  window_.CloseCatalogue(0);
  EXPECT_EQ(window_.Model()->CatalogueCount(), 0);
}

}  // namespace
}  // namespace kvb::explore::qt
