/*
 * Shows a catalogue change as a bar and passes requests on to ChangeWork, which does the work.
 * Run, Undo and Redo all go through Started, which either shows the refusal or puts the bar in its
 * running state and starts the ticker. When the work ends, its callback queues Ended, which
 * collects the outcome, shows it and emits the signals. Text crosses to and from ChangeWork in the
 * local 8-bit encoding.
 */
#include "app/kvbexplore/qt/ChangeRunner.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "store/platform_change.h"

namespace kvb::explore::qt {

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

// The selector matches the object name "bar" given to the frame in the constructor, so the two
// must change together. Without the name the border would also be drawn around the label, as
// QLabel is a QFrame.
constexpr const char* kFailureStyle =
    "QFrame#bar { background: #f8d7da; color: #58151c; border: 1px solid #e0a0a8; }";
constexpr const char* kDoneStyle =
    "QFrame#bar { background: #d1e7dd; color: #0a3622; border: 1px solid #a0d0b0; }";
constexpr const char* kBusyStyle =
    "QFrame#bar { background: #e7f1ff; color: #052c65; border: 1px solid #a0c0e8; }";

}  // namespace

ChangeRunner::ChangeRunner(QWidget* parent) : QWidget(parent) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("bar"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(6, 3, 3, 3);
  text_ = new QLabel(frame);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  progress_ = new QProgressBar(frame);
  progress_->setRange(0, 0);  // the files to come are not known
  progress_->setMaximumWidth(140);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), frame);
  close_ = new QPushButton(QStringLiteral("\u00d7"), frame);
  close_->setFlat(true);
  close_->setToolTip(QStringLiteral("Close this message"));
  close_->setMaximumWidth(28);
  layout->addWidget(text_, 1);
  layout->addWidget(progress_);
  layout->addWidget(cancel_);
  layout->addWidget(close_);
  connect(cancel_, &QPushButton::clicked, this, &ChangeRunner::Cancel);
  connect(close_, &QPushButton::clicked, this, &QWidget::hide);
  ticker_ = new QTimer(this);
  ticker_->setInterval(200);
  connect(ticker_, &QTimer::timeout, this, &ChangeRunner::Tick);
  // The queued call makes Ended run later from this widget's event loop, whichever thread the
  // callback comes from, so widgets are touched on their own thread only.
  work_ = std::make_unique<ChangeWork>(
      [this] { QMetaObject::invokeMethod(this, &ChangeRunner::Ended, Qt::QueuedConnection); },
      platform::FileVersion);
  hide();
}

// The work ends (and lets go of its kept versions) while the bar still stands.
ChangeRunner::~ChangeRunner() { work_.reset(); }

bool ChangeRunner::Run(const QString& catalogue, const QString& what, Work work, bool undoable) {
  return Started(work_->Start(Local(catalogue), Local(what), std::move(work), undoable));
}

// An empty `refused` means the work has started. The Cancel button is enabled anew here because
// Cancel() leaves it disabled after an earlier change.
bool ChangeRunner::Started(const std::string& refused) {
  if (!refused.empty()) {
    ShowMessage(Local(refused), true);
    return false;
  }
  failure_ = false;
  setStyleSheet(QString::fromLatin1(kBusyStyle));
  progress_->show();
  cancel_->show();
  cancel_->setEnabled(true);
  close_->hide();
  text_->setText(Local(work_->ProgressText()));
  show();
  ticker_->start();
  emit BusyChanged();
  return true;
}

void ChangeRunner::Tick() {
  if (work_->Busy()) text_->setText(Local(work_->ProgressText()));
}

// This is a request only: the bar stays in its running state until Ended comes. The button is
// disabled so that it is not pressed twice, and Tick shows the new progress text at once instead
// of up to 200 ms later.
void ChangeRunner::Cancel() {
  if (!work_->Busy()) return;
  work_->Cancel();
  cancel_->setEnabled(false);
  Tick();
}

// Order matters for listeners: the detail and the message are in place before Finished goes out,
// so LastDetail() and Message() already tell of this change. A slot that shows its own message is
// not overwritten afterwards.
void ChangeRunner::Ended() {
  ticker_->stop();
  const ChangeWork::Outcome outcome = work_->Finish();
  lastDetail_ = Local(outcome.Detail);
  ShowMessage(Local(outcome.Message), outcome.Failure);
  emit Finished(Local(outcome.Catalogue), Local(outcome.Error), lastDetail_);
  emit BusyChanged();
}

bool ChangeRunner::CanUndo(const QString& catalogue) const {
  return work_->CanUndo(Local(catalogue));
}

QString ChangeRunner::UndoWhat(const QString& catalogue) const {
  return Local(work_->UndoWhat(Local(catalogue)));
}

bool ChangeRunner::Undo(const QString& catalogue) {
  // Refused or not, the work says why.
  return Started(work_->Undo(Local(catalogue)));
}

bool ChangeRunner::CanRedo(const QString& catalogue) const {
  return work_->CanRedo(Local(catalogue));
}

QString ChangeRunner::RedoWhat(const QString& catalogue) const {
  return Local(work_->RedoWhat(Local(catalogue)));
}

bool ChangeRunner::Redo(const QString& catalogue) { return Started(work_->Redo(Local(catalogue))); }

QString ChangeRunner::WhyNoUndo(const QString& catalogue) const {
  return Local(work_->WhyNoUndo(Local(catalogue)));
}

QString ChangeRunner::WhyNoRedo(const QString& catalogue) const {
  return Local(work_->WhyNoRedo(Local(catalogue)));
}

std::uint64_t ChangeRunner::KeptBytes() const { return work_->KeptBytes(); }
std::uint64_t ChangeRunner::KeptLimit() const { return work_->KeptLimit(); }

// isHidden tells whether the bar itself was hidden, as by its close button. A bar in a window that
// is not on screen still gives its text, which isVisible would not allow.
QString ChangeRunner::Message() const { return isHidden() ? QString() : text_->text(); }

// Leaves the running state: progress and Cancel give way to the close button. The ticker is not
// touched here; Ended stops it first so that no later tick replaces the text.
void ChangeRunner::ShowMessage(const QString& text, bool failure) {
  failure_ = failure;
  setStyleSheet(QString::fromLatin1(failure ? kFailureStyle : kDoneStyle));
  text_->setText(text);
  progress_->hide();
  cancel_->hide();
  close_->show();
  show();
}

}  // namespace kvb::explore::qt
