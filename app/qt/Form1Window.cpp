#include "app/qt/Form1Window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/qt/AnsiText.h"

namespace kvb::qt {

Form1Layout LayoutFor(QSize client) {
  const int grownWidth = client.width() - kClientSize.width();
  const int grownHeight = client.height() - kClientSize.height();
  Form1Layout layout;
  layout.ComboBox1 = kComboBox1Rect;
  layout.Button1 = kButton1Rect;
  layout.Memo1 = QRect(kMemo1Rect.topLeft(), QSize(std::max(0, kMemo1Rect.width() + grownWidth),
                                                   std::max(0, kMemo1Rect.height() + grownHeight)));
  layout.StatusBar1 =
      QRect(0, client.height() - kStatusBar1Height, client.width(), kStatusBar1Height);
  return layout;
}

Form1Window::Form1Window(RunMeters meters) {
  BuildControls();
  memoControl_ = std::make_unique<QtTextBox>(*memo1_);
  listControl_ = std::make_unique<QtList>(*comboBox1_);
  statusControl_ = std::make_unique<QtStatusBar>(*statusBar1_);
  buttonControl_ = std::make_unique<QtButton>(*button1_);
  form_ = std::make_unique<TForm1>(*memoControl_, *listControl_, *statusControl_,
                                   buttonControl_.get(), std::move(meters));
  WireEvents();
  RunHandler(&TForm1::FormCreate);
}

Form1Window::~Form1Window() = default;

void Form1Window::BuildControls() {
  setWindowTitle(QString::fromLatin1(kCaption));
  // A top-level's move() places its frame, resize() its client area.
  resize(kClientSize);
  move(kWindowPosition);

  // Made in tab order; the status bar takes no focus.
  comboBox1_ = new QComboBox(this);
  comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  comboBox1_->setEditable(false);

  memo1_ = new QPlainTextEdit(this);
  memo1_->setObjectName(QStringLiteral("Memo1"));
  memo1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves on to the next control instead of being typed.
  memo1_->setTabChangesFocus(true);

  statusBar1_ = new QStatusBar(this);
  statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
  statusBar1_->setSizeGripEnabled(true);
  statusBar1_->setFocusPolicy(Qt::NoFocus);

  button1_ = new QPushButton(QString::fromLatin1(kButton1Caption), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button1_->setAutoDefault(false);

  setTabOrder(comboBox1_, memo1_);
  setTabOrder(memo1_, button1_);
  comboBox1_->setFocus();

  LayOut(kClientSize);
}

void Form1Window::WireEvents() {
  // activated is emitted for the user's picks alone, by mouse, keys or wheel,
  // never for a selection made from code. It is emitted even when the user
  // picks the entry that is already selected; that run is then simply done
  // again, as the button would do it.
  connect(comboBox1_, &QComboBox::activated, this,
          [this](int) { RunHandler(&TForm1::ComboBox1Change); });
  connect(button1_, &QPushButton::clicked, this, [this] { RunHandler(&TForm1::Button1Click); });
}

void Form1Window::LayOut(QSize client) {
  const Form1Layout layout = LayoutFor(client);
  comboBox1_->setGeometry(layout.ComboBox1);
  memo1_->setGeometry(layout.Memo1);
  statusBar1_->setGeometry(layout.StatusBar1);
  button1_->setGeometry(layout.Button1);
}

void Form1Window::resizeEvent(QResizeEvent* event) {
  LayOut(event->size());
  QWidget::resizeEvent(event);
}

void Form1Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  std::vector<QPointer<QMessageBox>> reports;
  reports.swap(pendingReports_);
  for (const QPointer<QMessageBox>& box : reports) {
    if (box) box->open();
  }
}

void Form1Window::RunHandler(void (TForm1::*handler)()) {
  bool failed = true;
  QString error;
  try {
    (form_.get()->*handler)();
    failed = false;
  } catch (const std::exception& e) {
    error = AnsiToQString(e.what());
  } catch (...) {
    error = QString::fromLatin1(kUnknownErrorText);
  }
  // What the run wrote before an error is shown too, as it would have been
  // had it gone straight into the widget.
  memoControl_->Flush();
  if (failed) ReportError(error);
}

void Form1Window::ReportError(const QString& text) {
  // No application title is set, so the box bears the program's name, and
  // window-modal open() rather than exec(): the handler returns at once.
  auto* box = new QMessageBox(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  if (isVisible()) {
    box->open();
  } else {
    pendingReports_.emplace_back(box);
  }
}

}  // namespace kvb::qt
