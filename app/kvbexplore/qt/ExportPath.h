// Where the tabs' Export writes: one file dialog for CSV and JSON Lines.
#pragma once

#include <QString>

#include "explore/find_export.h"

class QWidget;

namespace kvb::explore::qt {

// Asks for the file to export to, offering `suggested`; the form follows the
// chosen filter or the name's ending (.json, .jsonl: JSON Lines). Empty when
// the user cancelled.
QString AskExportPath(QWidget* parent, const QString& title, const QString& suggested,
                      ExportFormat& format);

}  // namespace kvb::explore::qt
