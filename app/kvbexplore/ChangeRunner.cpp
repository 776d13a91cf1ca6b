/*
 * Runs one catalogue change at a time on a pool thread and shows its course in a bar. Run makes a
 * fresh Shared block and hands the work to QtConcurrent; the worker writes its file count and
 * folder there, Tick polls them by timer, and Cancel raises a flag in it. When the watcher reports
 * the end, Ended shows the outcome and records or deletes the kept version. Undo is itself a Run
 * that restores the kept file, marked by restoring_. Of the members, only the Shared block is
 * touched by both threads.
 */
#include "app/kvbexplore/ChangeRunner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace kvb::explore::qt {

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

constexpr const char* kFailureStyle =
    "QFrame#bar { background: #f8d7da; color: #58151c; border: 1px solid #e0a0a8; }";
constexpr const char* kDoneStyle =
    "QFrame#bar { background: #d1e7dd; color: #0a3622; border: 1px solid #a0d0b0; }";
constexpr const char* kBusyStyle =
    "QFrame#bar { background: #e7f1ff; color: #052c65; border: 1px solid #a0c0e8; }";

}  // namespace

ChangeRunner::ChangeRunner(QWidget* parent) : QWidget(parent) {
  auto* frame = new QFrame(this);
  // The style sheets above select QFrame#bar, so this name has to match them or the colours do not
  // apply.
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
  watcher_ = new QFutureWatcher<Outcome>(this);
  // The watcher lives in this widget's thread, so Ended runs from its event loop and not on the
  // worker.
  connect(watcher_, &QFutureWatcher<Outcome>::finished, this, &ChangeRunner::Ended);
  hide();
}

// The kept files go last: a running undo may still be reading one, so the worker has to end first.
ChangeRunner::~ChangeRunner() {
  Cancel();
  watcher_->waitForFinished();
  for (const Kept& kept : std::as_const(kept_)) QFile::remove(kept.Path);
}

// Joins size, modification time and metadata change time, both times in milliseconds: 2048 bytes
// with both at 5000 gives "2048 5000 5000". The third value can still differ when a rewrite keeps
// the first two.
QString ChangeRunner::Signature(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return QStringLiteral("%1 %2 %3")
      .arg(info.size())
      .arg(info.lastModified().toMSecsSinceEpoch())
      .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

QString ChangeRunner::KeptPath(const QString& catalogue) {
  // Beside the catalogue, as the atomic replace keeps it there (one file system).
  const QFileInfo info(catalogue);
  // The process id keeps two explorers apart, the serial the files of this one: for cat.kvb in
  // process 4711 the first name is .cat.kvb.undo-4711-1 and the next ends in -2.
  return info.dir().filePath(QStringLiteral(".%1.undo-%2-%3")
                                 .arg(info.fileName())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial_));
}

bool ChangeRunner::Run(const QString& catalogue, const QString& what, Work work, bool undoable) {
  if (running_) {
    ShowMessage(QStringLiteral("%1 must wait: %2 is still running").arg(what, what_), true);
    return false;
  }
  running_ = true;
  catalogue_ = catalogue;
  what_ = what;
  undoable_ = undoable;
  // Empty means that no version is kept; the worker and Ended both test for that.
  keptNew_ = undoable ? KeptPath(catalogue) : QString();
  // New for each run, so the cancel flag and the count start clear whatever the previous change
  // left.
  shared_ = std::make_shared<Shared>();
  clock_.start();
  failure_ = false;
  setStyleSheet(QString::fromLatin1(kBusyStyle));
  progress_->show();
  cancel_->show();
  cancel_->setEnabled(true);
  close_->hide();
  text_->setText(what + QStringLiteral("..."));
  show();
  ticker_->start();
  // The worker gets its own copies of the pointer and the path and does not capture this, so it
  // reads no member that the user-interface thread may alter.
  auto shared = shared_;
  const std::string kept = Local(keptNew_);
  watcher_->setFuture(QtConcurrent::run([shared, kept, work = std::move(work)] {
    gen::CatalogueRun run;
    run.Cancel = &shared->Cancel;
    run.Progress = [&](std::uint64_t files) { shared->Files.store(files); };
    // Called while the work runs. The file count is atomic, but a string needs the lock against a
    // read in Tick.
    run.Entering = [&](const std::string& folder) {
      const std::lock_guard<std::mutex> hold(shared->Lock);
      shared->Folder = folder;
    };
    maintain::ChangeOptions options;
    options.Cataloguing = &run;
    if (!kept.empty()) {
      options.Backup = true;
      options.BackupPath = kept;
    }
    maintain::ChangeReport report;
    Outcome outcome;
    outcome.Error = work(options, report, outcome.Detail);
    outcome.Notes = report.Notes;
    // Problems met while cataloguing do not make the change fail; they join the notes that Ended
    // lists under "done".
    for (const std::string& line : run.Problems.Lines()) outcome.Notes.push_back(line);
    return outcome;
  }));
  emit BusyChanged();
  return true;
}

void ChangeRunner::Tick() {
  if (!running_ || !shared_) return;
  const std::uint64_t files = shared_->Files.load();
  std::string folder;
  {
    // Held just for the copy, so formatting the text does not hold up the worker.
    const std::lock_guard<std::mutex> hold(shared_->Lock);
    folder = shared_->Folder;
  }
  if (files == 0 && folder.empty()) return;
  // The floor keeps the division finite right after the start. 1500 files after 3000 ms give 1500
  // / 3.0, or 500 files/s.
  const double seconds = std::max(0.001, clock_.elapsed() / 1000.0);
  const QLocale c = QLocale::c();
  text_->setText(QStringLiteral("%1: %2 files, %3 files/s\n%4")
                     .arg(what_, c.toString(static_cast<qulonglong>(files)),
                          c.toString(static_cast<qulonglong>(files / seconds)), Local(folder)));
}

// Only asks: the change stays busy until Ended. Work that still returns no error after this counts
// as done.
void ChangeRunner::Cancel() {
  if (!running_ || !shared_) return;
  shared_->Cancel = true;
  cancel_->setEnabled(false);
  text_->setText(what_ + QStringLiteral(": cancelling..."));
}

void ChangeRunner::Ended() {
  ticker_->stop();
  const Outcome outcome = watcher_->result();
  running_ = false;
  // A copy, because a slot on Finished may call Run, which overwrites catalogue_.
  const QString catalogue = catalogue_;
  const QString error = Local(outcome.Error);
  lastDetail_ = Local(outcome.Detail);
  const QString name = QFileInfo(catalogue).fileName();
  if (!error.isEmpty()) {
    // The new backup is of no use after a failure. An earlier entry in kept_ is left alone.
    if (!keptNew_.isEmpty()) QFile::remove(keptNew_);
    const bool cancelled = shared_->Cancel.load();
    ShowMessage(
        QStringLiteral("%1 %2: %3. %4 is as it was.")
            .arg(what_, cancelled ? QStringLiteral("was cancelled") : QStringLiteral("failed"),
                 error, name),
        true);
  } else {
    // The restored version is used up. An undo runs with undoable false, so it leaves nothing to
    // undo in its turn.
    if (restoring_) {
      QFile::remove(kept_.value(catalogue).Path);
      kept_.remove(catalogue);
    }
    if (!keptNew_.isEmpty() && QFileInfo::exists(keptNew_)) {
      // One version is kept per catalogue, so the older file goes before its entry is replaced.
      // The signature is taken now, after the change, for Undo to compare.
      if (kept_.contains(catalogue)) QFile::remove(kept_.value(catalogue).Path);
      kept_.insert(catalogue, Kept{keptNew_, what_, Signature(catalogue)});
    }
    QStringList lines{what_ + QStringLiteral(": done.")};
    for (const std::string& note : outcome.Notes) lines << Local(note);
    ShowMessage(lines.join(QLatin1Char('\n')), false);
  }
  // Reset before the signals, or a change started by a slot on Finished would have its own state
  // cleared.
  restoring_ = false;
  keptNew_.clear();
  emit Finished(catalogue, error, lastDetail_);
  emit BusyChanged();
}

QString ChangeRunner::UndoWhat(const QString& catalogue) const {
  return kept_.value(catalogue).What;
}

bool ChangeRunner::Undo(const QString& catalogue) {
  if (!kept_.contains(catalogue)) return false;
  const Kept kept = kept_.value(catalogue);
  const QString name = QFileInfo(catalogue).fileName();
  if (Signature(catalogue) != kept.Signature) {
    // Putting the old version back would lose what the other program did.
    QFile::remove(kept.Path);
    kept_.remove(catalogue);
    ShowMessage(QStringLiteral("Cannot undo \"%1\": %2 was changed by another program since")
                    .arg(kept.What, name),
                true);
    return false;
  }
  // Captured by value, since the work runs on another thread and may outlast this call.
  const std::string previous = Local(kept.Path);
  const std::string target = Local(catalogue);
  if (!Run(
          catalogue, QStringLiteral("Undoing \"%1\"").arg(kept.What),
          [previous, target](maintain::ChangeOptions& options, maintain::ChangeReport& report,
                             std::string&) {
            return maintain::RestoreCatalogue(target, previous, options, report);
          },
          false)) {
    return false;
  }
  // Set once Run has accepted, as a refused undo would otherwise mark the change already running.
  // Ended cannot come in between, because it waits for the event loop.
  restoring_ = true;
  return true;
}

QString ChangeRunner::Message() const { return isHidden() ? QString() : text_->text(); }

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
