// The explorer's commands that change catalogues (new catalogue, add,
// re-catalogue, rename and remove a disc, undo) and what the session's watch
// over the files finds: a catalogue whose file changes is read again, keeping
// what was expanded and selected; one whose file went away is greyed.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

#include "app/kvbexplore/qt/ChangeRunner.h"
#include "app/kvbexplore/qt/ChangesView.h"
#include "app/kvbexplore/qt/DialogFolders.h"
#include "app/kvbexplore/qt/ExplorerWindow.h"
#include "app/kvbexplore/qt/FindView.h"
#include "app/kvbexplore/qt/OverviewView.h"
#include "app/kvbexplore/qt/TreemapView.h"
#include "cataloguer/catalogue_folder.h"
#include "explore/disc_commands.h"
#include "explore/warning.h"
#include "stats/sizetext.h"

namespace kvb::explore::qt {

namespace {

// Two directions under one name, chosen by the argument: window text to bytes in the local 8-bit
// encoding, and back. Characters that encoding lacks are lost on the way.
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Runs `change` in the bar.
bool RunChange(ChangeRunner* runner, const QString& catalogue, const DiscChange& change) {
  return runner->Run(catalogue, Local(change.What), change.Work, change.Undoable);
}

}  // namespace

// Null for an unknown name; unlike the [] operator, value adds no empty entry to the map.
QAction* ExplorerWindow::Action(const QString& name) const { return actions_.value(name); }

// Needs the File menu in place as the first menu, with Quit as its last entry, and the tree with
// its model already set: a model set later would bring a new selection model, and the connection
// to currentChanged below would be lost.
void ExplorerWindow::BuildChangeMenus() {
  // Makes a menu entry and files it under a key, by which Action and UpdateActions find it again.
  const auto add = [this](QMenu* menu, const QString& key, const QString& text,
                          const QKeySequence& keys, auto slot) {
    QAction* action = menu->addAction(text);
    if (!keys.isEmpty()) action->setShortcut(keys);
    connect(action, &QAction::triggered, this, slot);
    actions_.insert(key, action);
    return action;
  };
  // File menu: New catalogue first, Close and Reopen before Quit.
  QMenu* file = menuBar()->actions().first()->menu();
  QAction* first = file->actions().first();
  QAction* fresh = new QAction(QStringLiteral("&New catalogue..."), file);
  fresh->setShortcut(QKeySequence::New);
  file->insertAction(first, fresh);
  actions_.insert(QStringLiteral("new"), fresh);
  connect(fresh, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("New catalogue"),
                                                      DialogFolder(DialogKind::Catalogues),
                                                      QStringLiteral("Catalogues (*.kvb)"));
    // Leaving either dialog ends the command before anything is written, though a path already
    // picked is still remembered.
    if (path.isEmpty()) return;
    RememberDialogFolder(DialogKind::Catalogues, path);
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Folder of its first disc"), DialogFolder(DialogKind::Discs));
    if (folder.isEmpty()) return;
    RememberDialogFolder(DialogKind::Discs, folder);
    NewCatalogue(path, folder);
  });
  // Each entry goes in right before Quit, so the menu ends with Close, Reopen, a separator and
  // Quit.
  QAction* quit = file->actions().last();
  for (const auto& [key, text] :
       {std::pair{"close", "&Close catalogue"}, std::pair{"reopen", "R&eopen catalogue"}}) {
    auto* action = new QAction(QString::fromLatin1(text), file);
    file->insertAction(quit, action);
    actions_.insert(QString::fromLatin1(key), action);
  }
  file->insertSeparator(quit);
  // The selection is read when the command is given, not when the menu is built.
  connect(actions_["close"], &QAction::triggered, this,
          [this] { CloseCatalogue(Selected().Catalogue); });
  connect(actions_["reopen"], &QAction::triggered, this,
          [this] { ReopenCatalogue(Selected().Catalogue); });

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->setToolTipsVisible(true);
  add(edit, QStringLiteral("undo"), QStringLiteral("&Undo"), QKeySequence::Undo,
      [this] { Undo(Selected().Catalogue); });
  add(edit, QStringLiteral("redo"), QStringLiteral("&Redo"), QKeySequence(), [this] {
    const int row = Selected().Catalogue;
    if (row >= 0 && row < model_->CatalogueCount()) {
      runner_->Redo(QString::fromStdString(model_->CatalogueAt(row)->Path()));
    }
  });
  // Set here because the helper takes a single key sequence, and Redo answers to two.
  actions_["redo"]->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->addSeparator();
  add(edit, QStringLiteral("find"), QStringLiteral("&Find..."), QKeySequence::Find, [this] {
    ShowTab(kFind);
    find_->MaskEdit()->setFocus(Qt::ShortcutFocusReason);
    // With the old mask selected, typing replaces it.
    find_->MaskEdit()->selectAll();
  });

  QMenu* menu = menuBar()->addMenu(QStringLiteral("&Catalogue"));
  menu->setToolTipsVisible(true);
  add(menu, QStringLiteral("add"), QStringLiteral("&Add disc..."), QKeySequence(), [this] {
    // Taken before the dialogs open, so the disc goes to the row selected when the command was
    // given. A row of -1 is refused by AddDisc with its reason.
    const int row = Selected().Catalogue;
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Folder to add as a disc"), DialogFolder(DialogKind::Discs));
    if (folder.isEmpty()) return;
    RememberDialogFolder(DialogKind::Discs, folder);
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Add disc"), QStringLiteral("Name of the disc:"),
                              QLineEdit::Normal, Local(cataloguer::DiscLabel(Local(folder))), &ok);
    if (ok) AddDisc(row, folder, name);
  });
  add(menu, QStringLiteral("recatalogue"), QStringLiteral("Re-&catalogue disc..."), QKeySequence(),
      [this] {
        // Any row inside a disc will do, since DiscOf leads from it to the disc. UpdateActions
        // enables the command only on such a row, so the reference needs no check here.
        const RowRef ref = Selected();
        const Catalogue& c = *model_->CatalogueAt(ref.Catalogue);
        const std::uint32_t number = c.DiscNumber(c.DiscOf(ref.Node));
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Folder to re-catalogue the disc from"),
            QString::fromStdString(CataloguedFrom(c, number)));
        if (!folder.isEmpty()) PreviewRecatalogue(ref.Catalogue, number, folder);
      });
  add(menu, QStringLiteral("rename"), QStringLiteral("Re&name disc"), QKeySequence(Qt::Key_F2),
      [this] {
        // Repeats the check at the moment of use, because the command stays enabled on folders and
        // files.
        if (!OnDiscRow(QStringLiteral("renamed"))) return;
        const QModelIndex current = tree_->currentIndex();
        // Opens the editor in the name column, whichever cell of the row is current. The typed
        // name comes back through RenameAsked below.
        tree_->edit(current.sibling(current.row(), CatalogueModel::kName));
      });
  add(menu, QStringLiteral("remove"), QStringLiteral("&Remove disc..."),
      QKeySequence(QKeySequence::Delete), [this] {
        // A file or folder is never a reason to lose its whole disc.
        if (!OnDiscRow(QStringLiteral("removed"))) return;
        const RowRef ref = Selected();
        const Catalogue& c = *model_->CatalogueAt(ref.Catalogue);
        // OnDiscRow has made sure that the node is the disc itself, so no DiscOf is needed as in
        // re-cataloguing.
        const std::uint32_t number = c.DiscNumber(ref.Node);
        if (Confirm(QStringLiteral("Remove disc"), Local(RemoveQuestion(c, number)),
                    QStringLiteral("&Remove disc"))) {
          RemoveDisc(ref.Catalogue, number);
        }
      });
  // Shortcuts act on the tree only; F2 and Delete in a text field are the field's.
  for (const char* key : {"rename", "remove"}) {
    actions_[QString::fromLatin1(key)]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tree_->addAction(actions_[QString::fromLatin1(key)]);
  }
  // A greyed command's key says why it does nothing, rather than nothing at all.
  tree_->installEventFilter(this);
  // Replaces the default triggers, so a double-click does not open the name editor.
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);

  connect(
      model_, &CatalogueModel::RenameAsked, this,
      [this](int row, std::uint32_t disc, const QString& name) { RenameDisc(row, disc, name); });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ExplorerWindow::UpdateActions);
  connect(runner_, &ChangeRunner::Finished, this, &ExplorerWindow::ChangeFinished);
  // Being busy greys commands as much as the selection does, so both signals lead to
  // UpdateActions.
  connect(runner_, &ChangeRunner::BusyChanged, this, [this] {
    UpdateActions();
    emit IdleChanged();
  });
  UpdateActions();
}

bool ExplorerWindow::OnDiscRow(const QString& done) {
  // IsFile is asked besides IsDisc because a file's reference carries a node too. The order
  // counts: the catalogue is looked up only once the reference is known to be valid.
  const RowRef ref = Selected();
  if (ref.Catalogue >= 0 && ref.Node != kNoNode && !ref.IsFile() &&
      model_->CatalogueAt(ref.Catalogue)->IsDisc(ref.Node)) {
    return true;
  }
  runner_->ShowMessage(
      QStringLiteral("Only whole discs can be %1: select the disc's row").arg(done), true);
  return false;
}

bool ExplorerWindow::Confirm(const QString& title, const QString& question, const QString& yes) {
  QMessageBox box(QMessageBox::Question, title, question, QMessageBox::NoButton, this);
  QPushButton* go = box.addButton(yes, QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  // The safe answer is the one a stray Enter gives.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  keep->setFocus();
  // The box lives on the stack, so the pointer holds only while exec runs and must be cleared
  // before the return.
  question_ = &box;
  box.exec();
  question_ = nullptr;
  // Escape, Cancel and closing the box all count as no; only a click on the yes button counts as
  // consent.
  return box.clickedButton() == go;
}

bool ExplorerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::Resize) FitNameColumn();
  // While a name is edited its keys go to the editor, not here.
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    // An enabled action takes its key as a shortcut, so this branch is for the greyed ones. Their
    // tool tip holds the reason UpdateActions found: F2 on a catalogue that cannot be changed
    // shows why. Returning true keeps the key from the tree.
    const auto* key = static_cast<QKeyEvent*>(event);
    for (const char* name : {"rename", "remove"}) {
      QAction* action = actions_.value(QString::fromLatin1(name));
      if (action != nullptr && !action->isEnabled() &&
          action->shortcut() == QKeySequence(key->keyCombination())) {
        runner_->ShowMessage(action->toolTip(), true);
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QString ExplorerWindow::ReadOnlyReason(int row) const {
  // An empty text means that the catalogue may be changed, and the commands below take it as leave
  // to go on. As a row out of range gives a text too, a caller that got an empty one may use
  // CatalogueAt without a check of its own.
  if (row < 0 || row >= model_->CatalogueCount()) return QStringLiteral("no catalogue is selected");
  return Local(explore::ReadOnlyReason(model_->CatalogueAt(row)->Path(), Local(model_->Lost(row))));
}

void ExplorerWindow::UpdateActions() {
  // Signals may call this before the menus exist; the lookups in set would then give null.
  if (runner_ == nullptr || actions_.isEmpty()) return;
  const RowRef ref = Selected();
  const QString why = ReadOnlyReason(ref.Catalogue);
  const bool busy = runner_->Busy();
  // True for a disc's own row and for whatever lies inside the disc, but not where IsOrphan holds.
  // The tests run from left to right, so an invalid reference does not reach the catalogue.
  const bool onDisc = ref.Catalogue >= 0 && ref.Node != kNoNode &&
                      !model_->CatalogueAt(ref.Catalogue)
                           ->IsOrphan(model_->CatalogueAt(ref.Catalogue)->DiscOf(ref.Node));
  const auto set = [&](const char* key, bool enabled, const QString& tip) {
    QAction* action = actions_.value(QString::fromLatin1(key));
    action->setEnabled(enabled);
    action->setToolTip(tip);
  };
  const QString wait = QStringLiteral("another change is running");
  // An empty tip means that nothing stands in the way. A reason that lasts, such as a read-only
  // catalogue, goes before a running change, which will end by itself.
  const QString tip = !why.isEmpty() ? why : busy ? wait : QString();
  set("add", why.isEmpty() && !busy,
      tip.isEmpty() ? QStringLiteral("Catalogue a folder as a new disc") : tip);
  // Adds the need for a disc to the reasons before it; a command is enabled exactly when no reason
  // is left.
  const QString discTip = !tip.isEmpty() ? tip
                          : onDisc       ? QString()
                                         : QStringLiteral("select a disc first");
  set("recatalogue", discTip.isEmpty(), discTip);
  // On a folder or file the keys still act, to say that only discs are renamed or removed.
  const bool discRow =
      onDisc && !ref.IsFile() && model_->CatalogueAt(ref.Catalogue)->IsDisc(ref.Node);
  // Affects the tip only. On a file inside a disc that may be changed, discTip is empty and rename
  // stays enabled, while its tip says that only whole discs can be renamed; OnDiscRow then turns
  // the command down with the same words.
  const auto onlyDiscs = [&](const char* done) {
    return !discTip.isEmpty() || discRow
               ? discTip
               : QStringLiteral("Only whole discs can be %1: select the disc's row")
                     .arg(QLatin1String(done));
  };
  set("rename", discTip.isEmpty(), onlyDiscs("renamed"));
  set("remove", discTip.isEmpty(), onlyDiscs("removed"));
  // Undo and Redo go by path, as the runner is asked for its versions by path; an empty one stands
  // for no selection.
  const QString path = ref.Catalogue >= 0
                           ? QString::fromStdString(model_->CatalogueAt(ref.Catalogue)->Path())
                           : QString();
  // The versions kept for Undo and Redo take room on the disc: the tips say how much.
  const QString kept =
      QStringLiteral(" (versions kept: %1 of at most %2)")
          .arg(QString::fromStdString(SizeToText(static_cast<std::int64_t>(runner_->KeptBytes()))),
               QString::fromStdString(SizeToText(static_cast<std::int64_t>(runner_->KeptLimit()))));
  // Sets up Undo or Redo alike. Of several reasons against it the first one is shown: no
  // catalogue, a running change, the runner's own reason, and last that there is nothing to take
  // back or repeat.
  const auto step = [&](const char* key, const QString& verb, bool can, const QString& what,
                        const QString& whyNot) {
    const bool enabled = !path.isEmpty() && can && !busy;
    const QString reason =
        path.isEmpty() ? QStringLiteral("no catalogue is selected")
        : busy         ? wait
        : !whyNot.isEmpty()
            ? whyNot
            : QStringLiteral("no change of this catalogue to %1").arg(verb.toLower());
    set(key, enabled, (enabled ? QStringLiteral("%1 \"%2\"").arg(verb, what) : reason) + kept);
    // Verb and description go in with one arg call, so a %1 within the description is left as it
    // is. A disabled entry falls back to the bare verb.
    actions_[QString::fromLatin1(key)]->setText(enabled ? QStringLiteral("&%1 %2").arg(verb, what)
                                                        : QStringLiteral("&") + verb);
  };
  step("undo", QStringLiteral("Undo"), !path.isEmpty() && runner_->CanUndo(path),
       path.isEmpty() ? QString() : runner_->UndoWhat(path),
       path.isEmpty() ? QString() : runner_->WhyNoUndo(path));
  step("redo", QStringLiteral("Redo"), !path.isEmpty() && runner_->CanRedo(path),
       path.isEmpty() ? QString() : runner_->RedoWhat(path),
       path.isEmpty() ? QString() : runner_->WhyNoRedo(path));
  set("close", ref.Catalogue >= 0, {});
  set("reopen", ref.Catalogue >= 0, {});
  // Marks each catalogue by its own reason, whichever one is selected. A running change plays no
  // part here.
  for (int i = 0; i < model_->CatalogueCount(); ++i) {
    model_->SetChangeable(i, ReadOnlyReason(i).isEmpty());
  }
}

int ExplorerWindow::RowOf(const QString& path) const {
  // Compares the whole path as text. A file opened twice gives its first row; -1 means that it is
  // no longer open.
  for (int i = 0; i < model_->CatalogueCount(); ++i) {
    if (QString::fromStdString(model_->CatalogueAt(i)->Path()) == path) return i;
  }
  return -1;
}

bool ExplorerWindow::NewCatalogue(const QString& path, const QString& folder, const QString& name) {
  // No check for a read-only catalogue, as there is no row to ask about yet. ChangeFinished opens
  // the file once the change reports kOpenDetail.
  return RunChange(runner_, path, NewCatalogueChange(Local(path), Local(folder), Local(name)));
}

bool ExplorerWindow::AddDisc(int row, const QString& folder, const QString& name) {
  // Refuses a row out of range as well, so the lookup below is within bounds.
  if (const QString why = ReadOnlyReason(row); !why.isEmpty()) {
    runner_->ShowMessage(QStringLiteral("Cannot add %1: %2").arg(folder, why), true);
    return false;
  }
  const std::string path = model_->CatalogueAt(row)->Path();
  return RunChange(runner_, Local(path), AddDiscChange(path, Local(folder), Local(name)));
}

bool ExplorerWindow::PreviewRecatalogue(int row, std::uint32_t disc, const QString& folder) {
  if (const QString why = ReadOnlyReason(row); !why.isEmpty()) {
    runner_->ShowMessage(QStringLiteral("Cannot re-catalogue: %1").arg(why), true);
    return false;
  }
  const Catalogue& c = *model_->CatalogueAt(row);
  const QString path = Local(c.Path());
  // Starts from an empty preview, so no text of an earlier one is left that ApplyPreview could
  // take for an answer to this one.
  preview_ = Preview{};
  preview_.Row = row;
  preview_.Disc = disc;
  preview_.Catalogue = path;
  preview_.Folder = folder;
  // A slot shared with the change: its work puts the answer in, and ShowPreview takes it out after
  // the change has finished. Each preview gets a new slot, so answers do not mix.
  preview_.Answer = std::make_shared<std::shared_ptr<const ChangesAnswer>>();
  // Copied now, so that the title can still be written if the catalogue is read again or closed
  // meanwhile.
  preview_.DiscName = Local(DiscNameOf(c, disc));
  return RunChange(runner_, path,
                   PreviewRecatalogueChange(c, disc, Local(folder), preview_.Answer));
}

std::uint32_t ExplorerWindow::DiscNumberOf(int row, const QString& reference) const {
  // 0 stands for no disc when the row is out of range.
  if (row < 0 || row >= model_->CatalogueCount()) return 0;
  return explore::DiscNumberOf(*model_->CatalogueAt(row), reference.toStdString());
}

QString ExplorerWindow::PreviewText() const { return preview_.Text; }

bool ExplorerWindow::ApplyPreview() {
  // The text is set only when a preview has finished, and is then not empty. Without one there is
  // nothing the user has seen, so nothing is written.
  if (preview_.Text.isEmpty()) return false;
  // Copied and cleared before the change starts: a second Apply finds no preview and writes
  // nothing twice.
  const Preview preview = preview_;
  preview_ = Preview{};
  if (previewDialog_ != nullptr) previewDialog_->hide();
  // Looked up again by path, because other catalogues can be closed while the preview is shown. If
  // it was made for row 2 and row 0 is closed, the catalogue is now in row 1.
  const int row = RowOf(preview.Catalogue);
  if (row < 0) return false;
  return RunChange(
      runner_, preview.Catalogue,
      RecatalogueChange(*model_->CatalogueAt(row), preview.Disc, Local(preview.Folder)));
}

bool ExplorerWindow::RenameDisc(int row, std::uint32_t disc, const QString& name) {
  // Calls come from the tree's editor too, which may have been opened before the catalogue became
  // read-only.
  if (const QString why = ReadOnlyReason(row); !why.isEmpty()) {
    runner_->ShowMessage(QStringLiteral("Cannot rename: %1").arg(why), true);
    return false;
  }
  const Catalogue& c = *model_->CatalogueAt(row);
  return RunChange(runner_, Local(c.Path()), RenameDiscChange(c, disc, name.toStdString()));
}

bool ExplorerWindow::RemoveDisc(int row, std::uint32_t disc) {
  // Removes without asking: the question belongs to the menu command, not to this method.
  if (const QString why = ReadOnlyReason(row); !why.isEmpty()) {
    runner_->ShowMessage(QStringLiteral("Cannot remove: %1").arg(why), true);
    return false;
  }
  const Catalogue& c = *model_->CatalogueAt(row);
  return RunChange(runner_, Local(c.Path()), RemoveDiscChange(c, disc));
}

bool ExplorerWindow::Undo(int row) {
  if (row < 0 || row >= model_->CatalogueCount()) return false;
  // The runner is asked by path, since the row can shift when other catalogues are closed.
  return runner_->Undo(QString::fromStdString(model_->CatalogueAt(row)->Path()));
}

void ExplorerWindow::ChangeFinished(const QString& catalogue, const QString& error,
                                    const QString& detail) {
  // On failure a preview that was waiting is dropped, so that it cannot be applied. Otherwise the
  // detail tells what the change was: one exact word for a catalogue to open, a prefix for a
  // preview's text, and anything else for a catalogue that was written.
  if (!error.isEmpty()) {
    preview_ = Preview{};
    return;
  }
  if (detail == QLatin1String(kOpenDetail)) {
    Open({catalogue});
    return;
  }
  if (detail.startsWith(QLatin1String(kPreviewDetail))) {
    // What follows the prefix is the text of the preview.
    preview_.Text = detail.mid(static_cast<int>(std::strlen(kPreviewDetail)));
    // ApplyPreview takes an empty text for no preview at all, so an empty result gets words of its
    // own.
    if (preview_.Text.trimmed().isEmpty()) preview_.Text = QStringLiteral("Nothing would change.");
    ShowPreview();
    return;
  }
  // The watcher reads the catalogue again; asking now spares its delay.
  session_->CheckFiles(Local(catalogue));
  ShowReading();
  emit IdleChanged();
}

void ExplorerWindow::ShowPreview() {
  // Built at the first preview and then kept: closing only hides it, and the lines after this
  // block fill it anew each time.
  if (previewDialog_ == nullptr) {
    previewDialog_ = new QDialog(this);
    previewDialog_->setWindowTitle(QStringLiteral("Re-catalogue disc"));
    auto* layout = new QVBoxLayout(previewDialog_);
    previewTitle_ = new QLabel(previewDialog_);
    previewTitle_->setWordWrap(true);
    previewTotal_ = new QLabel(previewDialog_);
    previewTotal_->setWordWrap(true);
    previewTotal_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewChanges_ = new ChangesModel(previewDialog_);
    previewTree_ = ChangesTree(previewChanges_, previewDialog_);
    auto* buttons = new QDialogButtonBox(previewDialog_);
    previewApply_ = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::AcceptRole);
    previewClose_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Writing is asked for by a click or Alt+A, never by a stray Enter.
    previewApply_->setAutoDefault(false);
    previewClose_->setDefault(true);
    layout->addWidget(previewTitle_);
    layout->addWidget(previewTotal_);
    layout->addWidget(previewTree_, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExplorerWindow::ApplyPreview);
    connect(buttons, &QDialogButtonBox::rejected, previewDialog_, [this] {
      // Read before the dialog is hidden: isVisible is false for every child of a hidden dialog,
      // and the message below would then be left out each time.
      const bool nothing = !previewApply_->isVisible();
      preview_ = Preview{};
      previewDialog_->hide();
      if (!nothing) {
        runner_->ShowMessage(QStringLiteral("Re-cataloguing was cancelled: nothing was written."),
                             false);
      }
    });
    previewDialog_->resize(960, 480);
  }
  // Two steps, as the slot itself may be missing, or be there with no answer in it.
  const std::shared_ptr<const ChangesAnswer> answer =
      preview_.Answer ? *preview_.Answer : std::shared_ptr<const ChangesAnswer>();
  previewChanges_->Reset(answer);
  previewTree_->expandAll();
  // Three cases follow. A usable answer without rows means nothing to apply, so the tree and Apply
  // are hidden. One with rows shows the tree and its total. Without a usable answer the preview's
  // plain text stands in for the tree, and Apply stays on offer.
  const bool readable = answer != nullptr && answer->Usable;
  const bool nothing = readable && previewChanges_->rowCount() == 0;
  previewTitle_->setText(QStringLiteral("Re-cataloguing disc \"%1\" from %2 would change:")
                             .arg(preview_.DiscName, preview_.Folder));
  previewTotal_->setText(
      nothing    ? QStringLiteral("Nothing changed: the disc in the catalogue matches the folder.")
      : readable ? QString::fromStdString(previewChanges_->Rows().Total())
                 : preview_.Text);
  previewTree_->setVisible(readable && !nothing);
  previewApply_->setVisible(!nothing);
  previewClose_->setText(nothing ? QStringLiteral("Close") : QStringLiteral("Cancel"));
  // The window stays usable beside the preview, which is why ApplyPreview has to find its
  // catalogue again.
  previewDialog_->setWindowModality(Qt::NonModal);
  previewDialog_->show();
  previewClose_->setFocus();
  runner_->ShowMessage(nothing ? QStringLiteral("Nothing changed on disc \"%1\": there is "
                                                "nothing to apply.")
                                     .arg(preview_.DiscName)
                               : QStringLiteral("The changes are shown; Apply writes them."),
                       false);
}

// ---- What the session's watch finds -------------------------------------------

void ExplorerWindow::Reloaded(int row, const SessionEvent& event) {
  // Taken before the catalogue is replaced, because the indexes of the old reading end with it.
  // The state holds names, which can be looked up in the new one.
  const TreeState state = SaveState(row);
  const bool shown = shown_.Catalogue == row;
  // The views and a running find may still hold the old reading.
  retired_.push_back(model_->CatalogueAt(row));
  find_->Cancel();
  model_->ReplaceCatalogue(row, session_->Shared(row));
  // The reference points into the old reading, so it is forgotten before RestoreState selects a
  // row again.
  if (shown) shown_ = RowRef{};
  RestoreState(row, state);
  // The window's own change has said what it did.
  if (!event.Own && !runner_->Busy()) runner_->ShowMessage(Local(event.Message), false);
}

void ExplorerWindow::CloseCatalogue(int row) {
  if (row < 0 || row >= model_->CatalogueCount()) return;
  session_->Close(row);
  // Kept for the same reason as in Reloaded: views and a running find may still use it.
  retired_.push_back(model_->CatalogueAt(row));
  find_->Cancel();
  QList<TreeState> states;
  // Saves the state of every catalogue, the closing one included, so that list and rows match
  // until both lose the same entry. After row 1 of three is closed, the states of rows 0 and 2
  // belong to rows 0 and 1.
  for (int i = 0; i < model_->CatalogueCount(); ++i) states << SaveState(i);
  model_->RemoveCatalogue(row);
  states.removeAt(row);
  shown_ = RowRef{};
  for (int i = 0; i < model_->CatalogueCount(); ++i) RestoreState(i, states[i]);
  // What is shown moves to the next catalogue (else the one before), or to nothing.
  if (model_->CatalogueCount() > 0) {
    RowRef next;
    // The row number now belongs to the catalogue that followed. Closing row 0 of three gives 0
    // again; closing row 2 gives min(2, 1) = 1, the one before.
    next.Catalogue = std::min(row, model_->CatalogueCount() - 1);
    // A selection that RestoreState brought back is left alone.
    if (Selected().Catalogue < 0) Select(next);
  }
  // Still nothing selected, as after the last catalogue is closed: the views are emptied, or they
  // would go on showing the closed one.
  if (Selected().Catalogue < 0) {
    overview_->Show(nullptr, kNoNode, QString());
    treemap_->Show(nullptr, -1, kNoNode);
  }
  SelectionChanged();
  UpdateWarning();
  UpdateActions();
}

void ExplorerWindow::ReopenCatalogue(int row) {
  if (row < 0 || row >= model_->CatalogueCount()) return;
  // The session answers with its reason for refusing; an empty text means that it took the
  // request.
  if (const std::string refused = session_->Reopen(row); !refused.empty()) {
    runner_->ShowMessage(Local(refused), true);
    return;
  }
  ShowReading();
  emit IdleChanged();
}

// ---- Keeping what was expanded and selected ---------------------------------

ExplorerWindow::TreeState ExplorerWindow::SaveState(int row) const {
  TreeState state;
  // The names from the disc down to the row, without the catalogue's own: photos in the disc
  // Backup gives {"Backup", "photos"}, and the catalogue's row an empty list.
  const auto names = [this](QModelIndex index) {
    QStringList chain;
    for (; index.parent().isValid(); index = index.parent()) {
      chain.prepend(index.data(CatalogueModel::kNameRole).toString());
    }
    return chain;
  };
  // Walks the model with a stack of its own instead of by recursion, so deep folders do not use up
  // the call stack. The indexes are the model's; the tree shows the sorted one, hence the mapping
  // at each question to the view.
  std::vector<QModelIndex> todo{model_->index(row, 0)};
  while (!todo.empty()) {
    const QModelIndex at = todo.back();
    todo.pop_back();
    // Nothing below a collapsed row is looked at, so what was expanded inside it is not kept.
    if (!tree_->isExpanded(sorted_->mapFromSource(at))) continue;
    state.Expanded << names(at);
    // Only folders and discs expand; their rows come before the files.
    for (int r = 0; r < model_->rowCount(at); ++r) {
      const QModelIndex child = model_->index(r, 0, at);
      if (model_->Ref(child).IsFile()) break;
      todo.push_back(child);
    }
  }
  const QModelIndex current = sorted_->mapToSource(tree_->currentIndex());
  if (current.isValid() && model_->Ref(current).Catalogue == row) {
    state.Selected = names(current);
    // The mark in front tells a selected catalogue, whose list of names is empty, from no
    // selection in this catalogue. RestoreState cuts it off again.
    state.Selected.prepend(QStringLiteral("selected"));
  }
  return state;
}

void ExplorerWindow::RestoreState(int row, const TreeState& state) {
  // Follows the names down from the catalogue's row; an empty list gives that row itself.
  const auto find = [this, row](const QStringList& chain) {
    QModelIndex at = model_->index(row, 0);
    for (const QString& name : chain) {
      QModelIndex next;
      // The first pass looks at the rows already loaded, the second fetches more and looks again.
      // This finds folders in a fresh reading whose rows were not loaded yet, and fetches only
      // where a name is missing.
      for (int pass = 0; pass < 2 && !next.isValid(); ++pass) {
        if (pass == 1) {
          if (!model_->canFetchMore(at)) break;
          model_->fetchMore(at);
        }
        for (int r = 0; r < model_->rowCount(at); ++r) {
          const QModelIndex child = model_->index(r, 0, at);
          if (child.data(CatalogueModel::kNameRole).toString() == name) {
            next = child;
            break;
          }
        }
      }
      // The name is gone from the new reading; an invalid index tells the callers so.
      if (!next.isValid()) return QModelIndex();
      at = next;
    }
    return at;
  };
  for (const QStringList& chain : state.Expanded) {
    const QModelIndex at = find(chain);
    // Rows that no longer exist are passed over, and the others still open.
    if (at.isValid()) tree_->expand(sorted_->mapFromSource(at));
  }
  if (!state.Selected.isEmpty()) {
    const QModelIndex at = find(state.Selected.mid(1));
    if (at.isValid()) {
      tree_->setCurrentIndex(sorted_->mapFromSource(at));
    } else {
      // What was selected has gone, so the selection falls back to its catalogue. If the selection
      // was elsewhere, the saved list is empty and the current row is not touched.
      tree_->setCurrentIndex(sorted_->mapFromSource(model_->index(row, 0)));
    }
  }
}

// ---- Dropping folders --------------------------------------------------------

bool ExplorerWindow::DropFolders(QDropEvent* event) {
  // Folders dropped on a catalogue's rows become discs of it; anything else opens.
  const QPoint at = tree_->viewport()->mapFrom(this, event->position().toPoint());
  const QModelIndex target = sorted_->mapToSource(tree_->indexAt(at));
  // Dropped on no row, so there is no catalogue to add to; false leaves the drop to the caller.
  if (!target.isValid()) return false;
  QStringList folders;
  for (const QUrl& url : event->mimeData()->urls()) {
    // One file, or one address that is not local, among the dropped items hands the whole drop
    // back.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) return false;
    if (!QDir(url.toLocalFile()).entryList({QStringLiteral("*.kvb")}, QDir::Files).isEmpty()) {
      return false;  // a folder of catalogues: opened, as before
    }
    folders << url.toLocalFile();
  }
  // Exactly one folder becomes a disc; none or several are handed back to the caller.
  if (folders.size() != 1) return false;
  // The drop counts as handled even if AddDisc refuses: it has shown its reason, and false would
  // let the folder be opened instead.
  AddDisc(model_->Ref(target).Catalogue, folders.front());
  event->acceptProposedAction();
  return true;
}

}  // namespace kvb::explore::qt
