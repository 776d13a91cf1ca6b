// Where the file dialogs start: each kind of thing picked (catalogues, the
// folders catalogued as discs, exports) at the folder last used for that kind,
// so that a new catalogue is not offered a place inside the disc it describes.
#pragma once

#include <QString>

namespace kvb::explore::qt {

enum class DialogKind { Catalogues, Discs, Exports };

// The folder a dialog for `kind` opens at: the last one used for it, else home.
QString DialogFolder(DialogKind kind);
// Remembers where `picked` (a file, or a folder picked as a disc) lies.
void RememberDialogFolder(DialogKind kind, const QString& picked);

}  // namespace kvb::explore::qt
