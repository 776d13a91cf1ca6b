/*
 * Shows the figures of one catalogue node as a table and a grid of charts. Show stops any
 * gathering still under way, then starts GatherFigures on a pool thread with a cancel flag of its
 * own. When the watcher reports the end, the figures are stored and Present rebuilds the table and
 * charts from them, unless the flag was raised. The chart helpers turn lists of labelled values
 * into views that Present places and later deletes. Widgets and members are handled on the
 * user-interface thread; the worker holds shared pointers to the catalogue and the flag.
 */
#include "app/kvbexplore/OverviewView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>
#include <QtConcurrent/QtConcurrentRun>

#include "stats/sizetext.h"

namespace kvb::explore::qt {

namespace {

QString Size(std::uint64_t bytes) {
  return QString::fromStdString(SizeToText(static_cast<std::int64_t>(bytes)));
}
QString Count(std::uint64_t value) { return QLocale::c().toString(static_cast<qulonglong>(value)); }

// The look shared by the pies and the bars. The view takes ownership of the chart, so deleting the
// view frees the chart with its series and axes.
QChartView* NewView(QChart* chart) {
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setAnimationOptions(QChart::NoAnimation);
  QFont font = chart->titleFont();
  font.setBold(true);
  chart->setTitleFont(font);
  auto* view = new QChartView(chart);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(360, 240);
  return view;
}

// Shares of a whole: the top ten and "other", as a pie with a legend.
QChartView* PieChart(const QString& title, const std::vector<SeriesPoint>& points, bool bytes) {
  auto* series = new QPieSeries;
  std::uint64_t total = 0;
  for (const auto& p : points) total += p.Value;
  for (const auto& p : points) {
    // An all-zero list gives shares of 0 instead of a division by zero. With values 300 and 100
    // the total is 400 and the shares are 75.0 and 25.0.
    const double share = total == 0 ? 0 : 100.0 * double(p.Value) / double(total);
    // The last % is literal text, so a count of 300 with a share of 75 ends in "300 (75.0%)". The
    // legend shows this label.
    const QString label = QStringLiteral("%1  %2 (%3%)")
                              .arg(QString::fromStdString(p.Label),
                                   bytes ? Size(p.Value) : Count(p.Value))
                              .arg(share, 0, 'f', 1);
    series->append(label, static_cast<qreal>(p.Value));
  }
  auto* chart = new QChart;
  chart->addSeries(series);
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignRight);
  QFont font = chart->legend()->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  chart->legend()->setFont(font);
  return NewView(chart);
}

// Bars over categories; horizontal for named ones such as discs.
QChartView* BarChart(const QString& title, const std::vector<SeriesPoint>& points,
                     const QString& valueTitle, bool horizontal, bool bytes) {
  auto* set = new QBarSet(valueTitle);
  QStringList categories;
  std::uint64_t largest = 0;
  // Bytes are shown in the largest unit that keeps the numbers readable.
  for (const auto& p : points) largest = std::max(largest, p.Value);
  double unit = 1;
  QString unitName = valueTitle;
  if (bytes) {
    static const char* kUnits[] = {"bytes", "Kb", "Mb", "Gb", "Tb"};
    int u = 0;
    // Moves up a unit while the largest value has 10240 or more of the current one, stopping at
    // Tb. A largest value of 20000000 bytes is 19531 Kb, still too many, so the axis is in Mb with
    // a top bar of about 19. At 10000000 it is 9766 Kb and stays in Kb.
    while (largest / unit >= 10240 && u < 4) {
      unit *= 1024;
      ++u;
    }
    unitName = QString::fromLatin1(kUnits[u]);
    set->setLabel(unitName);
  }
  // Bars and categories are matched by position, so both are filled in the same pass.
  for (const auto& p : points) {
    *set << double(p.Value) / unit;
    categories << QString::fromStdString(p.Label);
  }
  auto* chart = new QChart;
  auto* axisCategories = new QBarCategoryAxis;
  axisCategories->append(categories);
  auto* axisValues = new QValueAxis;
  axisValues->setLabelFormat(QStringLiteral("%.0f"));
  axisValues->setTitleText(unitName);
  QFont small = axisCategories->labelsFont();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  axisCategories->setLabelsFont(small);
  axisValues->setLabelsFont(small);
  // In both branches the series and axes are added to the chart before attachAxis, which needs
  // them there. The two differ in the series type and in the sides the axes take.
  if (horizontal) {
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    chart->addSeries(series);
    chart->addAxis(axisCategories, Qt::AlignLeft);
    chart->addAxis(axisValues, Qt::AlignBottom);
    series->attachAxis(axisCategories);
    series->attachAxis(axisValues);
  } else {
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    chart->addAxis(axisCategories, Qt::AlignBottom);
    chart->addAxis(axisValues, Qt::AlignLeft);
    series->attachAxis(axisCategories);
    series->attachAxis(axisValues);
    // From 13 categories on, the labels stand upright so that they fit side by side.
    if (categories.size() > 12) axisCategories->setLabelsAngle(-90);
  }
  // Comes after the axes are attached, because it rounds the range that the axis took from the
  // data.
  axisValues->applyNiceNumbers();
  chart->setTitle(title);
  chart->legend()->hide();
  return NewView(chart);
}

}  // namespace

OverviewView::OverviewView(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  title_ = new QLabel(content);
  QFont font = title_->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  title_->setFont(font);
  report_ = new QLabel(content);
  // Present fills this label with an HTML table.
  report_->setTextFormat(Qt::RichText);
  report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title_);
  layout->addWidget(report_);
  charts_ = new QGridLayout;
  layout->addLayout(charts_);
  layout->addStretch(1);
  // Done once the content has its layout, as QScrollArea requires; the scroll area then owns the
  // content.
  scroll->setWidget(content);
  watcher_ = new QFutureWatcher<std::shared_ptr<Figures>>(this);
  connect(watcher_, &QFutureWatcher<std::shared_ptr<Figures>>::finished, this, [this] {
    // A cancelled gathering also ends in this signal; its figures are dropped, but the view still
    // stops being busy.
    if (!watcher_->isCanceled() && cancel_ && !cancel_->load()) {
      figures_ = watcher_->result();
      Present();
    }
    busy_ = false;
    emit BusyChanged();
  });
}

// The flag is raised before the wait, so that closing does not sit through a whole gathering.
OverviewView::~OverviewView() {
  if (cancel_) *cancel_ = true;
  watcher_->waitForFinished();
}

bool OverviewView::Busy() const { return busy_; }

void OverviewView::Show(std::shared_ptr<Catalogue> catalogue, std::uint32_t node,
                        const QString& title) {
  if (cancel_) *cancel_ = true;
  watcher_->waitForFinished();  // cancelled: it ends within a few thousand records
  busy_ = false;
  catalogue_ = std::move(catalogue);
  title_->setText(title);
  // Dropped together with the old catalogue, so that Present cannot pair old figures with the new
  // one.
  figures_.reset();
  // With no catalogue, Present finds no figures and just removes the charts. The old flag stays
  // raised, so a late finished signal changes nothing shown.
  if (catalogue_ == nullptr) {
    report_->clear();
    Present();
    return;
  }
  report_->setText(QStringLiteral("Reading..."));
  // A fresh flag for each gathering, as the previous one may be raised for good.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  auto cancel = cancel_;
  // This copy keeps the catalogue alive for the worker even if the member is replaced.
  auto catalogue2 = catalogue_;
  busy_ = true;
  watcher_->setFuture(QtConcurrent::run([catalogue2, node, cancel] {
    return std::make_shared<Figures>(GatherFigures(*catalogue2, node, cancel.get()));
  }));
  emit BusyChanged();
}

void OverviewView::Present() {
  // Deleting a widget also takes it out of the grid, so the cells are free for the new views.
  for (QWidget* view : chartViews_) delete view;
  chartViews_.clear();
  if (figures_ == nullptr) return;
  const Figures& f = *figures_;
  const auto row = [](const QString& name, const QString& value) {
    return QStringLiteral("<tr><td>%1</td><td align='right'>&nbsp;&nbsp;%2</td></tr>")
        .arg(name, value);
  };
  QString html = QStringLiteral("<table>");
  html += row(QStringLiteral("Files"), Count(f.Files));
  html += row(QStringLiteral("Folders"), Count(f.Folders));
  html += row(QStringLiteral("Discs"), Count(f.Discs));
  html += row(QStringLiteral("Total size"), Size(f.Bytes) + QStringLiteral(" (") + Count(f.Bytes) +
                                               QStringLiteral(" bytes)"));
  html += row(QStringLiteral("Largest file"), Size(f.Largest));
  html += row(QStringLiteral("Smallest file"), Size(f.Smallest));
  html += row(QStringLiteral("Average file"), Size(f.Average));
  html += row(QStringLiteral("Extensions"), Count(f.Extensions.size()));
  html += QStringLiteral("</table>");
  report_->setText(html);
  // Without files the table stays and the charts are left out.
  if (f.Files == 0) return;
  // Places a view and remembers it for the next Present to delete. The pies fill row 0, the bars
  // row 1, and the disc chart spans both columns of row 2.
  const auto add = [this](QWidget* view, int r, int c, int span = 1) {
    charts_->addWidget(view, r, c, 1, span);
    chartViews_.push_back(view);
  };
  add(PieChart(QStringLiteral("Extensions by bytes"),
               ExtensionSeries(f, ExtensionMeasure::Bytes), true),
      0, 0);
  add(PieChart(QStringLiteral("Extensions by files"),
               ExtensionSeries(f, ExtensionMeasure::Files), false),
      0, 1);
  add(BarChart(QStringLiteral("File sizes (from - below)"), SizeSeries(f),
               QStringLiteral("files"), false, false),
      1, 0);
  add(BarChart(QStringLiteral("Files by year of their stamp"), YearSeries(f),
               QStringLiteral("files"), false, false),
      1, 1);
  if (!f.PerDisc.empty()) {
    add(BarChart(QStringLiteral("Bytes per disc"), DiscSeries(*catalogue_, f),
                 QStringLiteral("bytes"), true, true),
        2, 0, 2);
  }
}

}  // namespace kvb::explore::qt
