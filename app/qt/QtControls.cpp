/*
 * Carries a handler's output from 8-bit strings into Qt widgets. Text box writes gather in one
 * byte buffer and are decoded together in Flush, while a status text is decoded and shown at once.
 * List entries travel both ways, so their raw bytes are stored as item data and EntryText never
 * has to encode the shown label again.
 */
#include "app/qt/QtControls.h"

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QVariant>

#include "app/qt/AnsiText.h"

namespace kvb::qt {

namespace {

// Room for a long report, so that runs after the first allocate nothing here.
constexpr std::size_t kTextReserve = 16 * 1024;

}  // namespace

void QtList::AddEntry(const std::string& text) {
  // The entries are paths: shown in the file system's encoding, kept as their bytes.
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  box_.addItem(QFile::decodeName(bytes), bytes);
}

void QtList::Select(std::int32_t index) { box_.setCurrentIndex(Holds(index) ? index : -1); }

std::int32_t QtList::SelectedIndex() const { return box_.currentIndex(); }

std::string QtList::EntryText(std::int32_t index) const {
  if (!Holds(index)) return {};
  const QByteArray bytes = box_.itemData(index).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool QtList::Holds(std::int32_t index) const { return index >= 0 && index < box_.count(); }

QtTextBox::QtTextBox(QPlainTextEdit& edit) : edit_(edit) { pending_.reserve(kTextReserve); }

void QtTextBox::Clear() {
  pending_.clear();
  pendingLines_ = 0;
  written_ = true;
}

void QtTextBox::AppendLine(const std::string& line) {
  // Counting lines, not testing for an empty buffer, keeps a leading empty line: "" and then "x"
  // give "\nx".
  if (pendingLines_ > 0) pending_ += '\n';
  pending_ += line;
  ++pendingLines_;
  written_ = true;
}

void QtTextBox::SetText(const std::string& text) {
  pending_.assign(text);
  // Counts as one line even when empty, so a following AppendLine starts a new line.
  pendingLines_ = 1;
  written_ = true;
}

void QtTextBox::Flush() {
  if (!written_) return;
  written_ = false;
  edit_.setPlainText(AnsiToQString(pending_));
}

void QtStatusBar::SetSimpleText(const std::string& text) { bar_.showMessage(AnsiToQString(text)); }

}  // namespace kvb::qt
