// The copies and changes tabs on Qt's offscreen platform, row for row against
// what kvbdups and kvbdiff write for the same catalogues: groups and their
// locations under each key rule, what only one disc holds, identical folders,
// the export, revealing a location in the tree, and the changes per disc.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <cstring>
#include <map>
#include <sstream>

#include "across/across_testing.h"
#include "app/kvbdiff/kvbdiff.h"
#include "app/kvbdups/kvbdups.h"
#include "app/kvbexplore/qt/ChangesView.h"
#include "app/kvbexplore/qt/CopiesView.h"
#include "app/kvbexplore/qt/ExplorerWindow.h"

namespace kvb::explore::qt {
namespace {

using acrosstest::Capture;
using acrosstest::DiscData;
using acrosstest::WriteCatalogue;
using writer::DataSetBuilder;

constexpr std::int32_t kS1 = 0x30CF6DAF;  // 2004-06-15 13:45:30
// A stamp other than kS1, for files that match in name and size but not in stamp.
constexpr std::int32_t kS2 = 0x30D06000;

// CSV cells of a line (our writer quotes only what needs it).
std::vector<std::string> Cells(const std::string& line) {
  // Starts with one cell, so an empty line gives one empty cell and a trailing comma gives an
  // empty last one.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a doubled quote stands for one, and the second is skipped. The line a,"b
    // ""c"", d" gives two cells: a, and b "c", d.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// CSV rows as maps from the header's names.
std::vector<std::map<std::string, std::string>> Rows(const std::string& csv) {
  // Lines are split before quotes are looked at, so no cell may contain a line break.
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = Cells(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = Cells(line);
    std::map<std::string, std::string> row;
    // A short line leaves its last columns out of the map; at() then throws and fails the test
    // that asks for them.
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// Reads any column of the row that index belongs to, whichever column index itself is in.
std::string Shown(const QModelIndex& index, int column) {
  return index.sibling(index.row(), column).data().toString().toStdString();
}

// Opens two small catalogues in a real window. Tests put a question to its views and the same one
// to the command-line tool's Run, then compare the two answers.
class AcrossViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One shares IMG.jpg, notes.txt and the Trip folder with disc Two below, apart from letter
    // case. It holds big.iso alone, and Lonely shares nothing with other discs, though its two
    // files are equal in size.
    paths_.push_back(WriteCatalogue(dir_, "a.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("One"));
      b.Folder("Photos");
      b.File("IMG.jpg", 4000, kS1);
      b.File("notes.txt", 10, kS1);
      b.Folder("Trip");
      b.File("t1.jpg", 2000, kS1);
      b.File("t2.jpg", 2100, kS1);
      b.EndFolder();
      b.EndFolder();
      b.File("big.iso", 900000, kS1);
      b.File("empty.dat", 0, kS1);
      b.EndDisc();
      b.Disc(true, 0, DiscData("Lonely"));
      b.File("only1.bin", 5000, kS1);
      b.File("only2.bin", 5000, kS1);
      b.EndDisc();
    }));
    // The order of paths_ is the order in the window: a.kvb is catalogue 0 and b.kvb catalogue 1,
    // which the selection checks rely on.
    paths_.push_back(WriteCatalogue(dir_, "b.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Two"));
      b.Folder("Backup");
      // Differs from IMG.jpg in case and in stamp, so either of these rules alone parts the pair.
      b.File("img.JPG", 4000, kS2);
      b.File("NOTES.txt", 10, kS1);
      b.Folder("Trip");
      b.File("t1.jpg", 2000, kS1);
      b.File("t2.jpg", 2100, kS1);
      b.EndFolder();
      b.EndFolder();
      // The size of big.iso under another name: a copy only when sizes alone are compared.
      b.File("other.iso", 900000, kS2);
      b.File("empty.dat", 0, kS1);
      b.File("solo.txt", 77, kS1);
      b.EndDisc();
    }));
    for (const std::string& path : paths_) qpaths_ << QString::fromStdString(path);
    window_.Open(qpaths_);
    Wait();
  }
  void Wait() {
    // qWaitFor keeps the event loop running, without which results from worker threads would not
    // be delivered. After 20 seconds the test is marked as failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_.Idle(); }, 20000));
  }

  // kvbdups' CSV for the same catalogues with `rules`.
  std::vector<std::map<std::string, std::string>> Dups(const across::KeyRules& rules,
                                                       bool single = false) {
    dups::Options options;
    options.Output = dups::Format::Csv;
    options.Rules = rules;
    options.Single = single;
    options.Catalogues = paths_;
    const auto outcome =
        Capture([&](std::FILE* out, std::FILE* err) { return dups::Run(options, out, err); });
    // Anything on the error output counts as a failure, so an incomplete listing is not taken for
    // the expected answer.
    EXPECT_EQ(outcome.Err, "");
    return Rows(outcome.Out);
  }

  // Shows the copies tab with these options and waits for the answer.
  void Ask(CopiesQuestion question, const across::KeyRules& rules) {
    // Every option is set, the false ones too, so nothing remains from an earlier question in the
    // same window.
    CopiesView* view = window_.Copies();
    view->QuestionBox()->setCurrentIndex(static_cast<int>(question));
    view->CaseBox()->setChecked(rules.Case);
    view->StampBox()->setChecked(rules.Stamp);
    view->MinSizeEdit()->setText(QString::number(rules.MinSize));
    view->SizeOnlyBox()->setChecked(rules.SizeOnly);
    view->EmptyBox()->setChecked(rules.Empty);
    window_.ShowTab(ExplorerWindow::kCopies);
    view->Start();
    Wait();
  }

  kvb::testutil::TempDir dir_;
  std::vector<std::string> paths_;
  QStringList qpaths_;
  // Declared last and so destroyed first, before the directory that holds the catalogues it
  // opened.
  ExplorerWindow window_;
};

TEST_F(AcrossViewsTest, CopiesShowWhatKvbdupsListsUnderEachRule) {
  struct Case {
    const char* name;
    across::KeyRules rules;
  };
  across::KeyRules byCase, byStamp, sizeOnly, empty;
  // With case counted, IMG.jpg and notes.txt lose their partners, and t1.jpg and t2.jpg remain.
  byCase.Case = true;
  // With stamps counted, only the IMG.jpg pair falls away, as its two stamps differ.
  byStamp.Stamp = true;
  sizeOnly.SizeOnly = true;
  // Of the sizes found twice, 4000, 5000 and 900000 pass this limit, while 10, 2000 and 2100 do
  // not.
  sizeOnly.MinSize = 3000;
  // Lets empty.dat, with no bytes on both discs, count as a pair.
  empty.Empty = true;
  for (const Case& c : {Case{"default", {}}, Case{"case", byCase}, Case{"stamp", byStamp},
                        Case{"size only", sizeOnly}, Case{"empty", empty}}) {
    SCOPED_TRACE(c.name);
    Ask(CopiesQuestion::Copies, c.rules);
    const auto rows = Dups(c.rules);
    const CopiesModel* model = window_.Copies()->Groups();
    // The CSV has one row per copy with the groups one after another, while the model nests copies
    // under groups. This index runs through the rows across all groups, so both the order and the
    // grouping are compared.
    std::size_t at = 0;
    for (int g = 0; g < model->rowCount(); ++g) {
      const QModelIndex group = model->index(g, 0);
      const int copies = model->rowCount(group);
      EXPECT_EQ(Shown(group, CopiesModel::kCount), std::to_string(copies));
      for (int i = 0; i < copies; ++i, ++at) {
        // An assertion, because the next line would read past the end if the view showed more
        // copies than the tool lists.
        ASSERT_LT(at, rows.size());
        const auto& row = rows[at];
        EXPECT_EQ(row.at("group"), std::to_string(g + 1));
        // A group made by size can mix names, as with big.iso and other.iso, so no single row
        // gives its name.
        if (!c.rules.SizeOnly) {
          EXPECT_EQ(Shown(group, CopiesModel::kName), row.at("name"));
        }
        const QModelIndex copy = model->index(i, 0, group);
        EXPECT_EQ(Shown(copy, CopiesModel::kName), row.at("path"));
        EXPECT_EQ(Shown(copy, CopiesModel::kCatalogue),
                  QFileInfo(QString::fromStdString(row.at("catalogue"))).fileName().toStdString());
        // The cell joins number and name, for example "1 Two".
        EXPECT_EQ(Shown(copy, CopiesModel::kDisc), row.at("disc") + " " + row.at("disc_name"));
      }
    }
    EXPECT_EQ(at, rows.size()) << "every copy kvbdups lists is shown";
    // Without this, two empty answers would agree and the test would prove nothing.
    EXPECT_GT(model->rowCount(), 0);
  }
}

TEST_F(AcrossViewsTest, OnlyHereHoldsKvbdupsSingleCopiesRiskiestDiscFirst) {
  Ask(CopiesQuestion::OnlyHere, {});
  const auto rows = Dups({}, true);
  // kvbdups: files, then per disc its totals, in catalogue order.
  std::map<std::string, std::vector<std::string>> files;  // "catalogue disc" -> paths
  // Kept apart from the file rows because the totals decide the order expected of the view.
  std::vector<std::pair<std::string, std::uint64_t>> discs;
  for (const auto& row : rows) {
    const std::string disc =
        QFileInfo(QString::fromStdString(row.at("catalogue"))).fileName().toStdString() + " " +
        row.at("disc");
    // The listing mixes two kinds of rows; the disc ones carry the sum of the bytes held only
    // there.
    if (row.at("kind") == "file") files[disc].push_back(row.at("path"));
    if (row.at("kind") == "disc") discs.emplace_back(disc, std::stoull(row.at("bytes")));
  }
  const CopiesModel* model = window_.Copies()->Groups();
  ASSERT_EQ(model->rowCount(), static_cast<int>(discs.size()));
  // The largest possible value, so the first disc always passes the comparison.
  std::uint64_t previous = ~std::uint64_t{0};
  for (int d = 0; d < model->rowCount(); ++d) {
    const QModelIndex disc = model->index(d, 0);
    // Catalogue file name and disc number together identify a disc, since numbers start again in
    // every catalogue.
    const std::string key =
        Shown(disc, CopiesModel::kCatalogue) + " " + Shown(disc, CopiesModel::kDisc);
    const auto it = std::find_if(discs.begin(), discs.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    // Asserted because the iterator is dereferenced next.
    ASSERT_NE(it, discs.end()) << key;
    // Two comes first with 900000 + 77 = 900077 bytes, then One with 900000, then Lonely with 5000
    // + 5000 = 10000.
    EXPECT_LE(it->second, previous) << "most bytes held only there come first";
    previous = it->second;
    std::vector<std::string> shown;
    for (int f = 0; f < model->rowCount(disc); ++f) {
      shown.push_back(Shown(model->index(f, 0, disc), CopiesModel::kName));
    }
    // A disc without file rows gets an empty list from the map here, so it must show no files
    // either.
    EXPECT_EQ(shown, files[key]) << key;
  }
  // Two holds other.iso and solo.txt alone, One big.iso, Lonely 10000 bytes.
  EXPECT_EQ(Shown(model->index(0, 0), CopiesModel::kName), "1 Two");
  EXPECT_EQ(Shown(model->index(2, 0), CopiesModel::kName), "2 Lonely");
}

TEST_F(AcrossViewsTest, IdenticalFoldersAndExportAreKvbdupsOwn) {
  Ask(CopiesQuestion::SameFolders, {});
  across::KeyRules folders;
  folders.Folders = true;
  const auto rows = Dups(folders);
  const CopiesModel* model = window_.Copies()->Groups();
  // Photos and Backup match in all they contain, although their own names differ. The Trip folders
  // inside match as well, but are not expected as a second group.
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex group = model->index(0, 0);
  ASSERT_EQ(model->rowCount(group), 2);
  ASSERT_EQ(rows.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Shown(model->index(i, 0, group), CopiesModel::kName),
              rows[static_cast<std::size_t>(i)].at("path") + "/");
  }

  // The export is kvbdups' listing, byte for byte, in both forms.
  for (const auto& [format, output] : {std::pair{ExportFormat::Csv, dups::Format::Csv},
                                       {ExportFormat::Json, dups::Format::Json}}) {
    // Both formats go to the same file, so the second export also has to replace the first one
    // completely.
    const QString path = QString::fromStdString(dir_.File("export.out"));
    ASSERT_TRUE(window_.Copies()->Export(path, format))
        << window_.Copies()->StatusText().toStdString();
    dups::Options options;
    options.Output = output;
    // The export has to follow the question on screen, so the tool is run with the folder rule
    // here.
    options.Rules = folders;
    options.Catalogues = paths_;
    const auto outcome =
        Capture([&](std::FILE* out, std::FILE* err) { return dups::Run(options, out, err); });
    const auto bytes = kvb::testutil::ReadAll(path.toStdString());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), outcome.Out);
  }
  // The parent folder does not exist, so the file cannot be created. What follows the colon in the
  // message is left unchecked.
  const QString nowhere = QString::fromStdString(dir_.File("no/such/folder/x.csv"));
  EXPECT_FALSE(window_.Copies()->Export(nowhere, ExportFormat::Csv));
  EXPECT_TRUE(window_.Copies()->StatusText().startsWith("Cannot write " + nowhere + ": "))
      << window_.Copies()->StatusText().toStdString();
}

TEST_F(AcrossViewsTest, DoubleClickRevealsALocationInTheTree) {
  Ask(CopiesQuestion::Copies, {});
  CopiesView* view = window_.Copies();
  const CopiesModel* model = view->Groups();
  // Most bytes to win back: IMG.jpg (the two iso files differ in name).
  const QModelIndex group = model->index(0, 0);
  // The names differ only in case, and the group shows the spelling of the first copy. A copy here
  // is worth 4000 bytes, against 2100 for t2.jpg, 2000 for t1.jpg and 10 for notes.txt.
  ASSERT_EQ(Shown(group, CopiesModel::kName), "IMG.jpg");
  const QModelIndex second = model->index(1, 0, group);
  // The tree's signal is sent directly, so no row has to be scrolled into view and hit with the
  // mouse.
  emit view->Tree()->activated(second);
  const RowRef selected = window_.Selected();
  EXPECT_EQ(selected.Catalogue, 1);
  // The selection must be the file itself and not the folder around it.
  EXPECT_TRUE(selected.IsFile());
  EXPECT_EQ(window_.Model()->Location(selected).toStdString(),
            paths_[1] + ": Two / Backup / img.JPG");

  // A folder of the identical ones, and a disc at risk.
  // Revealing a folder expands its disc, whose files (big.iso) then sort before it.
  Ask(CopiesQuestion::SameFolders, {});
  // The first folder of the first group, which is Photos in a.kvb.
  emit view->Tree()->activated(model->index(0, 0, model->index(0, 0)));
  EXPECT_EQ(window_.Model()->Location(window_.Selected()).toStdString(),
            paths_[0] + ": One / Photos");
  Ask(CopiesQuestion::OnlyHere, {});
  // The first row is a disc, not a file: Two, which has the most bytes held nowhere else.
  emit view->Tree()->activated(model->index(0, 0));
  EXPECT_EQ(window_.Model()->Location(window_.Selected()).toStdString(), paths_[1] + ": Two");
}

TEST_F(AcrossViewsTest, OptionsThatCannotBeUsedSaySo) {
  CopiesView* view = window_.Copies();
  view->SizeOnlyBox()->setChecked(true);
  view->MinSizeEdit()->setText("lots");
  // Start refuses by returning false and leaves the reason in the status text; nothing is running
  // afterwards.
  EXPECT_FALSE(view->Start());
  EXPECT_EQ(view->StatusText().toStdString(),
            "Cannot look for copies: the size 'lots' is none: give digits with an optional K, "
            "M or G, up to 4G - 1");
  EXPECT_FALSE(view->Busy());
}

TEST_F(AcrossViewsTest, ChangesShowWhatKvbdiffReports) {
  // A newer b.kvb: a file grown, one moved, one removed, one added, a folder
  // added, a disc added.
  const std::string newer = WriteCatalogue(dir_, "b2.kvb", [](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("Two"));
    b.Folder("Backup");
    // One byte more than in b.kvb with the same stamp, so the size alone gives the change away.
    b.File("img.JPG", 4001, kS2);
    b.Folder("Trip");
    b.File("t1.jpg", 2000, kS1);
    b.File("t2.jpg", 2100, kS1);
    b.EndFolder();
    b.Folder("New");
    b.File("fresh.txt", 5, kS2);
    b.EndFolder();
    b.EndFolder();
    // Stood in Backup before; with name, size and stamp unchanged it counts as moved and not as
    // removed and added.
    b.File("NOTES.txt", 10, kS1);
    // Same as before, as is empty.dat. The missing solo.txt is the removed file.
    b.File("other.iso", 900000, kS2);
    b.File("empty.dat", 0, kS1);
    b.EndDisc();
    b.Disc(true, 0, DiscData("Three"));
    b.File("x", 1, kS1);
    b.EndDisc();
  });
  window_.Open({QString::fromStdString(newer)});
  Wait();
  // The newer catalogue was opened third, so its row is 2. The selected catalogue is the new side,
  // and CompareWith names the old one.
  window_.Select(RowRef{2});
  window_.CompareWith(QString::fromStdString(paths_[1]));
  Wait();
  ChangesView* view = window_.Changes();
  // Without an answer the rows below would mean nothing, so the test stops here and prints the
  // reason.
  ASSERT_NE(view->Changes()->Answer(), nullptr) << view->StatusText().toStdString();

  diff::Options options;
  options.Old = paths_[1];
  options.New = newer;
  const auto outcome =
      Capture([&](std::FILE* out, std::FILE* err) { return diff::Run(options, out, err); });
  // kvbdiff answers with status 1 here, where the two catalogues differ.
  EXPECT_EQ(outcome.Status, 1);
  // The same lines, made from the view: disc label, its changes, its summary, the total.
  std::string shown;
  const ChangesModel* model = view->Changes();
  for (int d = 0; d < model->rowCount(); ++d) {
    const QModelIndex disc = model->index(d, 0);
    const std::string counts = Shown(disc, ChangesModel::kPath);
    const std::string title = Shown(disc, ChangesModel::kWhat);
    // Makes sure the subtraction below cannot wrap around. A title "X: 3 added" with the counts "3
    // added" loses 7 + 2 characters and leaves "X".
    ASSERT_GT(title.size(), counts.size() + 2);
    EXPECT_EQ(title.substr(title.size() - counts.size() - 2), ": " + counts);
    shown += "== " + title.substr(0, title.size() - counts.size() - 2) + "\n";
    for (int c = 0; c < model->rowCount(disc); ++c) {
      const QModelIndex change = model->index(c, 0, disc);
      const std::string path = Shown(change, ChangesModel::kPath);
      // A change without a path is a line of its kind alone, with no tab after it.
      shown += Shown(change, ChangesModel::kWhat) + (path.empty() ? "" : "\t" + path) + "\n";
    }
    shown += "-- " + counts + "\n";
  }
  shown += view->TotalText().toStdString() + "\n";
  // kvbdiff's text without sizes and stamps.
  std::string reported;
  std::istringstream in(outcome.Out);
  for (std::string line; std::getline(in, line);) {
    // Keeps the first two fields, kind and path. With fewer than two tabs second is npos, so
    // substr keeps the whole line, as for headings and totals.
    const std::size_t tab = line.find('\t');
    const std::size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    reported += line.substr(0, second) + "\n";
  }
  // Where kvbdiff numbers a disc on one side only as "none", the tab says it in words.
  for (std::size_t at; (at = reported.find("(disc none -> ")) != std::string::npos;) {
    reported.replace(at, std::strlen("(disc none -> "), "(new disc ");
  }
  // One comparison covers the order of discs and changes, each summary and the total.
  EXPECT_EQ(shown, reported);

  // An added file is revealed in the newer catalogue; a removed one is only in the older.
  bool revealed = false, removed = false;
  for (int c = 0; c < model->rowCount(model->index(0, 0)); ++c) {
    const QModelIndex change = model->index(c, 0, model->index(0, 0));
    const std::string kind = Shown(change, ChangesModel::kWhat);
    // Every change is activated, whatever its kind, so the checks see the state left by this row
    // alone.
    emit view->Tree()->activated(change);
    if (kind == "added") {
      // Only fresh.txt may be listed as "added"; a row of that kind for the folder New would fail
      // here.
      EXPECT_EQ(window_.Model()->Location(window_.Selected()).toStdString(),
                newer + ": Two / Backup / New / fresh.txt");
      revealed = true;
    } else if (kind == "removed") {
      // There is nothing to select in the newer catalogue, so the status line names the older one
      // that still holds the file.
      EXPECT_EQ(view->StatusText().toStdString(), "That was removed: only b.kvb holds it.");
      removed = true;
    }
  }
  // Guards against a loop that met neither kind and so checked nothing.
  EXPECT_TRUE(revealed && removed);
}

TEST_F(AcrossViewsTest, ACatalogueThatCannotBeReadIsNoComparison) {
  // The path lies in the test's directory but no such file was written, so reading it must fail.
  window_.CompareWith(QString::fromStdString(dir_.File("missing.kvb")));
  Wait();
  const QString status = window_.Changes()->StatusText();
  // The message must name the file at fault; the reason after the colon is left open.
  EXPECT_TRUE(status.startsWith("Cannot compare; " +
                                QString::fromStdString(dir_.File("missing.kvb")) + ": "))
      << status.toStdString();
  // A failed comparison leaves no rows behind.
  EXPECT_EQ(window_.Changes()->Changes()->rowCount(), 0);
}

}  // namespace
}  // namespace kvb::explore::qt
