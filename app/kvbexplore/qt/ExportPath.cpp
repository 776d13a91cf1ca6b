/*
 * Runs the save dialog for an export, starting in the folder kept for exports, and works out the
 * format from the filter and name that come back.
 */
#include "app/kvbexplore/qt/ExportPath.h"

#include <QDir>
#include <QFileDialog>

#include "app/kvbexplore/qt/DialogFolders.h"

namespace kvb::explore::qt {

QString AskExportPath(QWidget* parent, const QString& title, const QString& suggested,
                      ExportFormat& format) {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(
      parent, title, QDir(DialogFolder(DialogKind::Exports)).filePath(suggested),
      QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl *.json)"), &filter);
  // Either sign is enough: hits.jsonl typed under the CSV filter still gives JSON Lines.
  const bool json = filter.startsWith(QStringLiteral("JSON")) ||
                    path.endsWith(QStringLiteral(".json")) ||
                    path.endsWith(QStringLiteral(".jsonl"));
  RememberDialogFolder(DialogKind::Exports, path);
  format = json ? ExportFormat::Json : ExportFormat::Csv;
  return path;
}

}  // namespace kvb::explore::qt
