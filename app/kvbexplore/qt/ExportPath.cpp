#include "app/kvbexplore/qt/ExportPath.h"

#include <QFileDialog>

namespace kvb::explore::qt {

QString AskExportPath(QWidget* parent, const QString& title, const QString& suggested,
                      ExportFormat& format) {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(
      parent, title, suggested, QStringLiteral("CSV (*.csv);;JSON Lines (*.jsonl *.json)"),
      &filter);
  const bool json = filter.startsWith(QStringLiteral("JSON")) ||
                    path.endsWith(QStringLiteral(".json")) ||
                    path.endsWith(QStringLiteral(".jsonl"));
  format = json ? ExportFormat::Json : ExportFormat::Csv;
  return path;
}

}  // namespace kvb::explore::qt
