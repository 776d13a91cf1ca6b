#include "app/kvbexplore/qt/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kvb::explore::qt {

namespace {

QString Key(DialogKind kind) {
  switch (kind) {
    case DialogKind::Catalogues:
      return QStringLiteral("dialogs/catalogues");
    case DialogKind::Discs:
      return QStringLiteral("dialogs/discs");
    case DialogKind::Exports:
      break;
  }
  return QStringLiteral("dialogs/exports");
}

}  // namespace

QString DialogFolder(DialogKind kind) {
  const QString folder = QSettings().value(Key(kind)).toString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void RememberDialogFolder(DialogKind kind, const QString& picked) {
  if (picked.isEmpty()) return;
  // A disc's folder is remembered by its parent: the next disc is usually beside it.
  const QFileInfo info(QDir::cleanPath(picked));
  QSettings().setValue(Key(kind), info.absolutePath());
}

}  // namespace kvb::explore::qt
