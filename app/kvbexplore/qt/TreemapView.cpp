/*
 * Lays out and paints a node of a catalogue as a treemap on a worker thread and shows the finished
 * picture on a child canvas. Show, Climb, a resize and becoming visible all lead to Relayout,
 * which lets one run go at a time and turns requests made meanwhile into a single later run. When
 * a run ends, its map and image are taken together, unless it was cancelled or another node is
 * shown by then. The canvas passes pointer positions back to the view, which looks them up in the
 * map taken last. Breadcrumb buttons and double-clicks change the shown node through Climb.
 */
#include "app/kvbexplore/qt/TreemapView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "stats/sizetext.h"
#include "store/kvb_io.h"

namespace kvb::explore::qt {

namespace {

// The extensions with the most bytes in distinct colours, the rest grey, as
// every window draws them.
constexpr int kColours = static_cast<int>(kKeyColours);

// The explore:: prefix is needed: the plain name would find this function again and recurse.
QColor KeyColour(int key) {
  const Rgb rgb = explore::KeyColour(static_cast<std::size_t>(key));
  return QColor(rgb.R, rgb.G, rgb.B);
}

QString KeyText(const std::string& key) {
  return key.empty() ? QStringLiteral("(none)") : QString::fromStdString(Utf8(key));
}

// The layout reserves this height at the top of frames and Paint measures the room for names by
// it, so both must use the same value.
constexpr double kHeader = 14;

// Paints the map: frames darker with depth and named where there is room,
// files in their extension's colour with a lighter top-left edge.
QImage Paint(const Catalogue& catalogue, const Treemap& map, QSize size) {
  // A QImage, unlike a QPixmap, may be painted outside the user-interface thread, where this runs.
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0x30, 0x30, 0x30));
  QPainter painter(&image);
  QFont font;
  font.setPixelSize(11);
  painter.setFont(font);
  // Cells are painted in list order, so a frame must come before the cells inside it or its fill
  // would cover them.
  for (const TreemapCell& cell : map.Cells) {
    const QRectF box(cell.Box.X, cell.Box.Y, cell.Box.W, cell.Box.H);
    if (cell.Frame) {
      // Depth 0 gives 0x70, depth 1 gives 0x60, depth 4 gives 0x30; from depth 5 on the floor of
      // 0x28 holds, so deep frames do not turn black.
      const int shade = std::max(0x28, 0x70 - 0x10 * cell.Depth);
      painter.fillRect(box, QColor(shade, shade, shade + 8));
      // A name needs more than 40 pixels of width and 28 of height; a longer one is cut with an
      // ellipsis to the width less 3 pixels on each side.
      if (box.width() > 40 && box.height() > 2 * kHeader) {
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(3, 0, -3, 0).toRect().adjusted(0, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(
                             QString::fromStdString(Utf8(catalogue.NodeName(cell.Node))),
                             Qt::ElideRight, static_cast<int>(box.width() - 6)));
      }
      continue;
    }
    const QColor colour = KeyColour(cell.Key);
    painter.fillRect(box, colour);
    // On smaller boxes the edges would hide most of the extension's colour.
    if (box.width() >= 4 && box.height() >= 4) {
      // A light and a dark edge, so neighbours of one colour stay apart.
      painter.setPen(colour.lighter(130));
      painter.drawLine(box.topLeft(), box.topRight());
      painter.drawLine(box.topLeft(), box.bottomLeft());
      painter.setPen(colour.darker(160));
      painter.drawLine(box.bottomLeft(), box.bottomRight());
      painter.drawLine(box.topRight(), box.bottomRight());
    }
  }
  return image;
}

struct Result {
  std::shared_ptr<Treemap> Map;
  QImage Image;
};

}  // namespace

// Draws the view's image at its top left corner and hands events on. The image has the size the
// canvas had when the layout began, so pointer positions serve directly as map coordinates.
class TreemapCanvas : public QWidget {
 public:
  explicit TreemapCanvas(TreemapView* view) : QWidget(view), view_(view) {
    // Without tracking, moves would arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setMinimumSize(200, 150);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (view_->image_.isNull()) {
      painter.fillRect(rect(), palette().window());
      painter.drawText(rect(), Qt::AlignCenter,
                       view_->catalogue_ == nullptr ? QStringLiteral("Select a disc or folder")
                                                    : QStringLiteral("Laying out..."));
      return;
    }
    painter.drawImage(0, 0, view_->image_);
  }
  void resizeEvent(QResizeEvent*) override { view_->Relayout(); }
  void mouseMoveEvent(QMouseEvent* event) override { view_->Hovered(event->position().toPoint()); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) view_->Clicked(event->position().toPoint());
  }
  // The first press of a double-click has already gone to Clicked, so the selection signal comes
  // before the descent.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) view_->Descend(event->position().toPoint());
  }

 private:
  TreemapView* view_;
};

TreemapView::TreemapView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  breadcrumb_ = new QWidget(this);
  breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
  breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
  breadcrumbLayout_->setSpacing(2);
  canvas_ = new TreemapCanvas(this);
  legend_ = new QLabel(this);
  legend_->setWordWrap(true);
  legend_->setTextFormat(Qt::RichText);
  layout->addWidget(breadcrumb_);
  layout->addWidget(canvas_, 1);
  layout->addWidget(legend_);
  watcher_ = new QFutureWatcher<std::shared_ptr<Treemap>>(this);
}

TreemapView::~TreemapView() {
  if (cancel_) *cancel_ = true;
  watcher_->waitForFinished();
}

void TreemapView::Show(std::shared_ptr<Catalogue> catalogue, int catalogueRow, std::uint32_t node) {
  catalogue_ = std::move(catalogue);
  catalogueRow_ = catalogueRow;
  root_ = node;
  // The breadcrumb starts at root_, which stays put while Climb moves shown_ below it.
  shown_ = node;
  map_.reset();
  image_ = QImage();
  UpdateBreadcrumb();
  Relayout();
}

void TreemapView::showEvent(QShowEvent*) {
  // A hidden view lays nothing out, so a node chosen meanwhile still has no image when the tab
  // appears.
  if (image_.isNull()) Relayout();
}

// A follow-up run that is due counts as busy, so nobody takes the end of a cancelled run for the
// final picture.
bool TreemapView::Busy() const { return running_ || pending_; }
const Treemap* TreemapView::Map() const { return map_.get(); }
QWidget* TreemapView::Canvas() const { return canvas_; }

void TreemapView::Relayout() {
  if (catalogue_ == nullptr || !isVisible()) {
    pending_ = false;
    return;
  }
  if (running_) {
    // Only the latest request matters: stop the running one and go again when it ends.
    if (cancel_) *cancel_ = true;
    pending_ = true;
    return;
  }
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The size is read here because the worker must not touch widgets.
  const QSize size = canvas_->size();
  auto catalogue = catalogue_;
  auto cancel = cancel_;
  const std::uint32_t node = shown_;
  // The future carries only the map, so the image travels in this shared holder. The worker writes
  // it before it ends and the handler reads it afterwards, so no lock is needed.
  auto result = std::make_shared<QImage>();
  auto future = QtConcurrent::run([catalogue, cancel, node, size, result] {
    TreemapOptions options;
    options.Padding = 2;
    options.Header = kHeader;
    auto map = std::make_shared<Treemap>(
        LayoutTreemap(*catalogue, node, Rect{0, 0, double(size.width()), double(size.height())},
                      options, cancel.get()));
    // A cancelled layout may be incomplete, and painting it would be wasted work.
    if (!cancel->load()) *result = Paint(*catalogue, *map, size);
    return map;
  });
  // Each run connects a handler holding its own image, flag and node. The previous handler has to
  // go, or it would run again with those of the earlier run.
  watcher_->disconnect(this, nullptr);
  connect(watcher_, &QFutureWatcher<std::shared_ptr<Treemap>>::finished, this,
          [this, result, cancel, node] {
            running_ = false;
            if (!cancel->load() && node == shown_) {
              map_ = watcher_->result();
              image_ = *result;
              UpdateLegend();
              canvas_->update();
            }
            // Three resizes during one run lead to one more run, which reads the canvas size and
            // the shown node afresh.
            if (pending_) {
              pending_ = false;
              Relayout();
            }
            emit BusyChanged();
          });
  // Set, like the connection, before the future is handed over, so the end of the run finds
  // everything in place.
  running_ = true;
  watcher_->setFuture(future);
  emit BusyChanged();
}

void TreemapView::UpdateBreadcrumb() {
  // takeAt passes ownership of the item to the caller, and an item does not delete its widget, so
  // both are deleted.
  while (QLayoutItem* item = breadcrumbLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (catalogue_ == nullptr) return;
  const auto add = [&](const QString& text, std::uint32_t node) {
    auto* button = new QPushButton(text, breadcrumb_);
    button->setFlat(true);
    // The button of the level already shown is disabled.
    button->setEnabled(node != shown_);
    connect(button, &QPushButton::clicked, this, [this, node] { Climb(node); });
    breadcrumbLayout_->addWidget(button);
  };
  // kNoNode stands for every disc and has no name of its own, so the catalogue's file name serves
  // as the first step.
  if (root_ == kNoNode) {
    add(QFileInfo(QString::fromStdString(catalogue_->Path())).fileName(), kNoNode);
  }
  for (std::uint32_t node : TrailTo(*catalogue_, root_, shown_)) {
    if (breadcrumbLayout_->count() > 0)
      breadcrumbLayout_->addWidget(new QLabel(QStringLiteral("/")));
    add(QString::fromStdString(Utf8(catalogue_->NodeName(node))), node);
  }
  breadcrumbLayout_->addStretch(1);
}

// Needs a map, so it is called only once a finished one has been stored.
void TreemapView::UpdateLegend() {
  QString html;
  const std::size_t shown = std::min<std::size_t>(map_->Keys.size(), kColours);
  // A key's position gives its colour here as cell.Key does in Paint, so swatches and cells agree.
  for (std::size_t i = 0; i < shown; ++i) {
    html +=
        QStringLiteral(
            "<span style='background-color:%1'>&nbsp;&nbsp;&nbsp;&nbsp;</span> %2 "
            "(%3) &nbsp; ")
            .arg(KeyColour(static_cast<int>(i)).name(), KeyText(map_->Keys[i]).toHtmlEscaped(),
                 QString::fromStdString(SizeToText(static_cast<std::int64_t>(map_->KeyBytes[i]))));
  }
  // The keys past the coloured ones share one swatch: with three more than kColours it reads "3
  // other extensions".
  if (map_->Keys.size() > shown) {
    html += QStringLiteral(
                "<span style='background-color:%1'>&nbsp;&nbsp;&nbsp;&nbsp;</span> "
                "%2 other extensions")
                .arg(KeyColour(kColours).name())
                .arg(map_->Keys.size() - shown);
  }
  legend_->setText(html);
}

// Despite its name this moves in both directions: Descend uses it too.
void TreemapView::Climb(std::uint32_t node) {
  shown_ = node;
  UpdateBreadcrumb();
  Relayout();
}

void TreemapView::Descend(QPoint at) {
  if (map_ == nullptr) return;
  const std::ptrdiff_t hit = CellAt(*map_, at.x(), at.y());
  if (hit < 0) return;
  const std::uint32_t node =
      ChildToward(*catalogue_, shown_, map_->Cells[static_cast<std::size_t>(hit)].Node);
  // kNoNode has to be caught here, as Climb would take it for a request to show every disc.
  if (node != kNoNode) Climb(node);
}

void TreemapView::Clicked(QPoint at) {
  if (map_ == nullptr) return;
  const std::ptrdiff_t hit = CellAt(*map_, at.x(), at.y());
  if (hit < 0) return;
  const TreemapCell& cell = map_->Cells[static_cast<std::size_t>(hit)];
  RowRef ref;
  ref.Catalogue = catalogueRow_;
  ref.Node = cell.Node;
  // A frame is a folder and has no file record, so File is 0 for it.
  ref.File = cell.Frame ? 0 : cell.Offset;
  emit FileClicked(ref);
}

void TreemapView::Hovered(QPoint at) {
  if (map_ == nullptr) return;
  const std::ptrdiff_t hit = CellAt(*map_, at.x(), at.y());
  if (hit < 0) {
    QToolTip::hideText();
    return;
  }
  const TreemapCell& cell = map_->Cells[static_cast<std::size_t>(hit)];
  QString path;
  // Every folder name gets a slash after it, so a frame's path ends in one and a file name can
  // follow directly.
  for (const std::string& name : catalogue_->FolderChain(cell.Node)) {
    path += QString::fromStdString(Utf8(name)) + QLatin1Char('/');
  }
  std::uint64_t bytes = catalogue_->Node(cell.Node).Bytes;
  if (!cell.Frame) {
    // Read and copied under one guard: the file may be cut at any time.
    const KvbViewGuard guard(catalogue_->Handle());
    FileRef file;
    if (catalogue_->FileAt(cell.Offset, file) && !guard.Tripped()) {
      const QString name = QString::fromStdString(Utf8(file.Name));
      // The name is copied out of the guarded data, so the guard is asked again after the copy. If
      // it tripped, the tip shows the folders alone, with the size kept in the cell.
      if (!guard.Tripped()) path += name;
    }
    bytes = cell.Size;
  }
  const QString disc =
      QString::fromStdString(Utf8(catalogue_->NodeName(catalogue_->DiscOf(cell.Node))));
  QToolTip::showText(canvas_->mapToGlobal(at),
                     disc + QStringLiteral(": ") + path + QStringLiteral("\n") +
                         QString::fromStdString(SizeToText(static_cast<std::int64_t>(bytes))),
                     canvas_);
}

// Gives (-1, -1) without a map or when no file cell has this offset. Fractions are cut: a box at
// 10 with width 5 has its centre at 12.
QPoint TreemapView::CellCentre(std::uint32_t offset) const {
  if (map_ == nullptr) return {-1, -1};
  for (const TreemapCell& cell : map_->Cells) {
    if (!cell.Frame && cell.Offset == offset) {
      return QPoint(static_cast<int>(cell.Box.X + cell.Box.W / 2),
                    static_cast<int>(cell.Box.Y + cell.Box.H / 2));
    }
  }
  return {-1, -1};
}

}  // namespace kvb::explore::qt
