/*
 * Gathers the figures of one catalogue node on a worker thread and shows them as a table of text
 * lines with bar charts below. Show stops and waits for the previous walk, then starts the next;
 * when the watcher reports the end, the figures are stored and Present rebuilds the table and the
 * charts from them. Each walk shares an atomic flag with the view, which is how it is told to
 * stop. The charts are built by helpers that take labelled points, so the choice of unit, axes and
 * direction sits in one place.
 */
#include "app/kvbexplore/qt/OverviewView.h"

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
#include <QtCharts/QValueAxis>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "stats/sizetext.h"

namespace kvb::explore::qt {

namespace {

// The view takes ownership of the chart, and the caller gets a view without a parent, which the
// grid adopts when it is added.
QChartView* NewView(QChart* chart) {
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(4, 4, 4, 4));
  chart->setAnimationOptions(QChart::NoAnimation);
  QFont font = chart->titleFont();
  font.setBold(true);
  chart->setTitleFont(font);
  auto* view = new QChartView(chart);
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(280, 250);
  return view;
}

// Bars over categories; horizontal for named ones such as discs.
QChartView* BarChart(const QString& title, const std::vector<SeriesPoint>& points,
                     const QString& valueTitle, bool horizontal, bool bytes) {
  auto* set = new QBarSet(valueTitle);
  QStringList categories;
  std::uint64_t largest = 0;
  // Bytes are shown in the largest unit that keeps the numbers readable.
  for (const auto& p : points) largest = std::max(largest, p.Value);
  // Counts keep a unit of 1 and the value title as the axis title; only byte charts are scaled.
  double unit = 1;
  QString unitName = valueTitle;
  if (bytes) {
    static const char* kUnits[] = {"bytes", "Kb", "Mb", "Gb", "Tb"};
    int u = 0;
    // A unit is left only at 10240 and above, so small values keep some detail: 5000000 bytes stop
    // at 4883 Kb, while 20000000 give 19531 Kb and go on to 19 Mb. The limit on u keeps the index
    // inside kUnits.
    while (static_cast<double>(largest) / unit >= 10240 && u < 4) {
      unit *= 1024;
      ++u;
    }
    unitName = QString::fromLatin1(kUnits[u]);
    set->setLabel(unitName);
  }
  // Bars and categories pair up by position. The category axis drops a label it already has, so
  // the labels must be distinct or later bars would stand at the wrong name.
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
  small.setPixelSize(10);
  axisCategories->setLabelsFont(small);
  axisCategories->setTruncateLabels(false);
  axisValues->setTruncateLabels(false);
  axisValues->setTickCount(5);
  axisValues->setLabelsFont(small);
  // The series and both axes must belong to the chart before attachAxis can join them, hence the
  // order in both branches.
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
    // From the ninth category on the labels stand upright, as there is no width for them side by
    // side.
    if (categories.size() > 8) axisCategories->setLabelsAngle(-90);
  }
  // This rounds the range and may change the tick count, so it must come after the series is
  // attached and has given the axis its range.
  axisValues->applyNiceNumbers();
  chart->setTitle(title);
  chart->legend()->hide();
  return NewView(chart);
}

// Horizontal bars run bottom to top: reversed, the first point stands at the top.
std::vector<SeriesPoint> Reversed(std::vector<SeriesPoint> points) {
  std::reverse(points.begin(), points.end());
  return points;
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
  report_->setTextFormat(Qt::RichText);
  report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title_);
  layout->addWidget(report_);
  charts_ = new QGridLayout;
  layout->addLayout(charts_);
  layout->addStretch(1);
  scroll->setWidget(content);
  watcher_ = new QFutureWatcher<std::shared_ptr<Figures>>(this);
  connect(watcher_, &QFutureWatcher<std::shared_ptr<Figures>>::finished, this, [this] {
    // After Show with no catalogue, the end of the cancelled walk is still reported here. Its flag
    // is set by then, which keeps partly gathered figures off the screen.
    if (!watcher_->isCanceled() && cancel_ && !cancel_->load()) {
      figures_ = watcher_->result();
      Present();
    }
    // Cleared before the signal, so that a listener asking Busy gets the new answer.
    busy_ = false;
    emit BusyChanged();
  });
}

OverviewView::~OverviewView() {
  // The flag comes first: waiting without it would last for the whole walk.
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
  figures_.reset();
  // No walk starts for a null catalogue; with figures_ reset, Present only removes the old charts.
  if (catalogue_ == nullptr) {
    report_->clear();
    Present();
    return;
  }
  report_->setText(QStringLiteral("Reading..."));
  // Each walk gets a flag of its own, since the one set above stays set and would stop the new
  // walk at once.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The worker gets its own references, because the members may be replaced on the user-interface
  // thread while it runs.
  auto cancel = cancel_;
  auto catalogue2 = catalogue_;
  busy_ = true;
  watcher_->setFuture(QtConcurrent::run([catalogue2, node, cancel] {
    return std::make_shared<Figures>(GatherFigures(*catalogue2, node, cancel.get()));
  }));
  emit BusyChanged();
}

void OverviewView::Present() {
  // Deleting a widget also takes it out of the grid, so its place is free for the new chart.
  for (QWidget* view : chartViews_) delete view;
  chartViews_.clear();
  if (figures_ == nullptr) return;
  const Figures& f = *figures_;
  const auto row = [](const QString& name, const QString& value) {
    // Both places are filled in one call, so a percent sign in the name is not taken for a
    // placeholder.
    return QStringLiteral("<tr><td>%1</td><td align='right'>&nbsp;&nbsp;%2</td></tr>")
        .arg(name, value);
  };
  QString html = QStringLiteral("<table>");
  for (const auto& [name, value] : ReportLines(f)) {
    html += row(QString::fromStdString(name), QString::fromStdString(value).toHtmlEscaped());
  }
  html += QStringLiteral("</table>");
  report_->setText(html);
  // Without files the table still stands, but there is nothing to draw.
  if (f.Files == 0) return;
  const auto add = [this](QWidget* view, int r, int c, int span = 1) {
    charts_->addWidget(view, r, c, 1, span);
    chartViews_.push_back(view);
  };
  add(BarChart(QStringLiteral("Extensions by bytes"),
               Reversed(ExtensionSeries(f, ExtensionMeasure::Bytes)), QStringLiteral("bytes"), true,
               true),
      0, 0);
  add(BarChart(QStringLiteral("Extensions by files"),
               Reversed(ExtensionSeries(f, ExtensionMeasure::Files)), QStringLiteral("files"), true,
               false),
      0, 1);
  // Each bar counts the sizes from its label up to the next label.
  std::vector<SeriesPoint> bySize = SizeSeries(f);
  // A label such as 1024-2047 would become 1024; one without a dash stays whole, as find then
  // gives npos.
  for (SeriesPoint& point : bySize) point.Label = point.Label.substr(0, point.Label.find('-'));
  QChartView* sizes =
      BarChart(QStringLiteral("Files by size (bytes, from each label up to the next)"), bySize,
               QStringLiteral("files"), false, false);
  sizes->setMinimumHeight(300);
  add(sizes, 1, 0, 2);
  // The year chart spans both columns unless there are figures per disc, whose chart then takes
  // the second one.
  add(BarChart(QStringLiteral("Files by year of their stamp"), YearSeries(f),
               QStringLiteral("files"), false, false),
      2, 0, f.PerDisc.empty() ? 2 : 1);
  if (!f.PerDisc.empty()) {
    add(BarChart(QStringLiteral("Bytes per disc"), Reversed(DiscSeries(*catalogue_, f)),
                 QStringLiteral("bytes"), true, true),
        2, 1);
  }
}

}  // namespace kvb::explore::qt
