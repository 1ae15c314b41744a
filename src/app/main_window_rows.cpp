// MainWindow's row commands, after the file list's own menu entries: trim,
// a preview of the result, convert again, the order of the rows, the
// output's folder and the row's log; the Stop button's "Stop After Current
// Files" and File > "Add Folder…".
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QStyle>
#include <QThreadPool>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop.h"
#include "dialogs.h"
#include "file_list_view.h"
#include "main_window.h"
#include "output_check.h"
#include "output_format.h"
#include "preview_player.h"
#include "row_tracks.h"
#include "row_trim.h"
#include "tracks_dialog.h"
#include "trim_dialog.h"

namespace vidmorph {

// Sets up the row commands and carries them out on the list's selected row. The menu built here
// calls updateRowActions each time it is about to open, and many handlers test the same conditions
// again before acting. What a row knows of its conversion (output path, log, notes, findings,
// batch tag) sits in data roles of its fcFileName column, which handlers and checks share.
// Checking a finished output runs on a pool thread and comes back to the GUI thread, where
// showFindings marks the row. Trimming, choosing tracks, moving rows and adding folders are
// refused while a batch runs or files are being added.
void MainWindow::createRowActions() {
    fileListMenu->addSeparator();
    auto entry = [this](const char* name, const QString& caption, void (MainWindow::*handler)()) {
        return addFileListEntry(name, caption, handler);
    };
    trimAction = entry("trimAction", "Trim…", &MainWindow::onTrimTriggered);
    tracksAction = entry("tracksAction", "Tracks…", &MainWindow::onTracksTriggered);
    previewResultAction = entry("previewResultAction", "Preview Result", &MainWindow::onPreviewResultTriggered);
    convertAgainAction = entry("convertAgainAction", "Convert Again", &MainWindow::onConvertAgainTriggered);
    fileListMenu->addSeparator();
    moveUpAction = entry("moveUpAction", "Move Up", &MainWindow::onMoveUpTriggered);
    moveDownAction = entry("moveDownAction", "Move Down", &MainWindow::onMoveDownTriggered);
    moveUpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    moveDownAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // The shortcuts work in the list without its menu open.
    for (QAction* action : {moveUpAction, moveDownAction}) {
        // This context counts the widgets an action has been added to, so the keys need both this
        // setting and the addAction on the list; they then work while the list or a child of it
        // has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        fileList->addAction(action);
    }
    fileListMenu->addSeparator();
    openOutputFolderAction =
        entry("openOutputFolderAction", "Open Output Folder", &MainWindow::onOpenOutputFolderTriggered);
    showLogAction = entry("showLogAction", "Show Log…", &MainWindow::onShowLogTriggered);
    connect(fileListMenu, &QMenu::aboutToShow, this, &MainWindow::updateRowActions);
    connect(fileList, &QTreeWidget::itemDoubleClicked, this, &MainWindow::onRowDoubleClicked);
    connect(fileList, &FileListView::rowMoved, this, [this] { scheduleEstimates(); });

    // Stop's drop-down: the running files finish, nothing further starts.
    auto* stopMenu = new QMenu(stopConvertButton);
    stopMenu->setObjectName("stopMenu");
    stopAfterCurrentAction = stopMenu->addAction("Stop After Current Files");
    stopAfterCurrentAction->setObjectName("stopAfterCurrentAction");
    connect(stopAfterCurrentAction, &QAction::triggered, this, &MainWindow::onStopAfterCurrentTriggered);
    stopConvertButton->setMenu(stopMenu);
    // With this mode the button's own click keeps its action and just the arrow beside it opens
    // the menu.
    stopConvertButton->setPopupMode(QToolButton::MenuButtonPopup);

    // Add Folder: in a group of its own after Add File and Go Convert, and
    // as Add File's drop-down.
    addFolderAction = new QAction("Add &Folder…", this);
    addFolderAction->setObjectName("addFolderAction");
    // Both calls insert directly before savePresetAction, so the separator ends up between Add
    // Folder and the preset entry; in the other order it would stand above Add Folder.
    fileMenu->insertAction(savePresetAction, addFolderAction);
    fileMenu->insertSeparator(savePresetAction);
    connect(addFolderAction, &QAction::triggered, this, &MainWindow::onAddFolderTriggered);
    auto* addMenu = new QMenu(addFileButton);
    addMenu->setObjectName("addMenu");
    addMenu->addAction(addFolderAction);
    addFileButton->setMenu(addMenu);
    addFileButton->setPopupMode(QToolButton::MenuButtonPopup);
}

// Runs on the menu's aboutToShow, so the entries match the selection and the batch at that moment.
// The row is null without a selection, which is why each test that reads it asks for the row
// first.
void MainWindow::updateRowActions() {
    QTreeWidgetItem* row = fileList->selectedRow();
    const bool readable = row && !FileListView::isUnreadable(row);
    const bool idle = !batchRunning() && !addingFiles_;
    trimAction->setEnabled(readable && idle);
    tracksAction->setEnabled(readable && idle && !RowTracks(*row).empty());
    previewResultAction->setEnabled(readable && idle && !previewRunning());
    // Does not ask for idle: a finished row can go back into the queue while others convert. Just
    // a row that is itself running is held back, looked up by its index in runningRows_.
    convertAgainAction->setEnabled(row && FileListView::hasResult(*row) && !runningRows_.count(selectedIndex()));
    const int index = selectedIndex();
    moveUpAction->setEnabled(idle && index > 0);
    // With 3 rows, index 1 passes (2 < 3) and index 2, the last, does not (3 < 3). The test for
    // index >= 0 is needed because -1 + 1 is 0, which would pass as soon as the list has a row.
    moveDownAction->setEnabled(idle && index >= 0 && index + 1 < rowCount());
    openOutputFolderAction->setEnabled(row && !row->data(fcFileName, kOutputRole).toString().isEmpty());
    showLogAction->setEnabled(row && !row->data(fcFileName, kLogRole).toStringList().isEmpty());
}

// Takes what the check needs out of the row as plain values, since the worker thread must not
// touch list items. An unknown format key ends it without any mark on the row.
void MainWindow::checkOutputOfRow(QTreeWidgetItem& row, const QString& formatKey, bool trimmed,
                                  const TOutputOptions& job) {
    const TheAVCodec* format = FindAVCodecByKey(formatKey.toStdString());
    if (!format) return;
    // The tag finds the row again afterwards; a pointer to the item could dangle, as the list may
    // change while the check runs.
    const qint64 tag = row.data(fcFileName, kBatchItemRole).toLongLong();
    const std::string output = QFile::encodeName(row.data(fcFileName, kOutputRole).toString()).toStdString();
    // A trimmed output is shorter than its source by design: no length to compare.
    const std::string source = trimmed ? std::string() : QFile::encodeName(row.text(fcFileName)).toStdString();
    // The same path as source, but filled for a trimmed row too, because the track check compares
    // with the input whatever its length.
    const std::string input = QFile::encodeName(row.text(fcFileName)).toStdString();
    // Turns null when the window is destroyed, so a check that outlives the window has nothing to
    // report to. The worker just passes it on; it is tested and used on the GUI thread.
    const QPointer<MainWindow> window(this);
    QThreadPool::globalInstance()->start([window, format, tag, output, source, input, job] {
        std::vector<std::string> found = CheckOutput(*format, output, source);
        // The tracks against those the job chose.
        for (std::string& finding : CheckTracks(job, input, output)) found.push_back(std::move(finding));
        QStringList findings;
        for (const std::string& finding : found) findings << QString::fromStdString(finding);
        // Queued to qApp rather than to the window: the application object lives in the GUI thread
        // and can take the call even when the window has gone in the meantime.
        QMetaObject::invokeMethod(
            qApp,
            [window, tag, output, findings, device = QString::fromStdString(format->DisplayName)] {
                if (!window) return;
                for (int i = 0; i < window->rowCount(); ++i) {
                    QTreeWidgetItem* row = window->rowAt(i);
                    // All three must still hold: the same batch item, still "Done", and the same
                    // output path. A row that has been queued again or has another output since
                    // then does not get the findings of the old file.
                    if (row->data(fcFileName, kBatchItemRole).toLongLong() == tag && row->text(fcProgress) == "Done" &&
                        QFile::encodeName(row->data(fcFileName, kOutputRole).toString()).toStdString() == output)
                        window->showFindings(*row, device, findings);
                }
            },
            Qt::QueuedConnection);
    });
}

// The cell keeps "Done"; a mark beside it says how the check went.
void MainWindow::showFindings(QTreeWidgetItem& row, const QString& device, const QStringList& findings) {
    // Keeps the findings on the row as data, apart from the tooltip's wording. An empty list means
    // the check found nothing and selects the apply icon.
    row.setData(fcFileName, kFindingsRole, findings);
    const bool clean = findings.isEmpty();
    row.setIcon(fcProgress, style()->standardIcon(clean ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning));
    const QStringList notes = row.data(fcFileName, kNotesRole).toStringList();
    // Setting the tooltip replaces the previous one, so the row's notes are appended again here.
    // With no findings and one note, it reads as the "plays there" line followed by that note.
    row.setToolTip(fcProgress, (clean ? "Checked for " + device + ": plays there"
                                      : "Checked for " + device + ":\n" + findings.join('\n')) +
                                   (notes.isEmpty() ? "" : "\n" + notes.join('\n')));
}

// A dialog that is not accepted leaves the row's trim as it was. An accepted trim is stored before
// the estimates are scheduled, so they can take it into account.
void MainWindow::onTrimTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row || FileListView::isUnreadable(row) || batchRunning() || addingFiles_) return;
    TrimDialog dialog(row->text(fcFileName), RowSourceMs(*row), RowTrim(*row), this);
    services_.dialogs.showModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    SetRowTrim(*row, dialog.trim());
    scheduleEstimates();
}

// Which tracks the row's conversion keeps; the dialog opens with those its
// job keeps now (the defaults until chosen).
void MainWindow::onTracksTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row || FileListView::isUnreadable(row) || batchRunning() || addingFiles_) return;
    const std::vector<TTrackInfo> tracks = RowTracks(*row);
    if (tracks.empty()) return;
    // The order matters here: the front of this list is the default track, which the code after
    // the dialog puts back in front.
    const std::vector<int> audio = ChooseAudioTracks(tracks, audioChoiceOf(*row), false);
    // (The subtitles the choice takes, whatever the container: MKV holds every kind.)
    const std::vector<int> subtitles = PlanSubtitles(tracks, subtitleChoiceOf(*row), "matroska").Streams;
    TracksDialog dialog(row->text(fcFileName), tracks, audio, subtitles, this);
    services_.dialogs.showModal(dialog);
    if (dialog.result() != QDialog::Accepted) return;
    // The default audio track first, as it was, unless it was unchecked.
    std::vector<int> kept = dialog.audioStreams();
    // If the default is track 2 and the dialog returns 1, 2, 3, the rotation gives 2, 1, 3: the
    // default moves to the front and the others keep their order. The empty test comes first
    // because front() on an empty vector is undefined.
    if (!audio.empty())
        if (const auto first = std::find(kept.begin(), kept.end(), audio.front()); first != kept.end())
            std::rotate(kept.begin(), first, first + 1);
    SetRowTracks(*row, kept, dialog.subtitleStreams());
    scheduleEstimates();
}

// The row goes back into the queue: its result cleared and checked, so the
// next Convert takes it (over its earlier output only when the settings say
// to overwrite).
void MainWindow::onConvertAgainTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row || !FileListView::hasResult(*row) || runningRows_.count(selectedIndex())) return;
    FileListView::clearResult(*row);
    row->setCheckState(fcFileName, Qt::Checked);
}

// The step is -1 for up and 1 for down. The index is tested as well as the target, since without a
// selection -1 + 1 gives 0, which looks like a valid row.
void MainWindow::moveSelectedRow(int step) {
    const int index = selectedIndex();
    const int target = index + step;
    if (index < 0 || target < 0 || target >= rowCount() || batchRunning() || addingFiles_) return;
    fileList->moveRow(index, target);
}

void MainWindow::onMoveUpTriggered() { moveSelectedRow(-1); }

void MainWindow::onMoveDownTriggered() { moveSelectedRow(1); }

// A row without a recorded output does nothing. Otherwise the folder is derived from the output's
// path, so "/videos/a.mp4" opens "/videos"; if that fails, the message names the folder so the
// user can go there by hand.
void MainWindow::onOpenOutputFolderTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    const QString output = row ? row->data(fcFileName, kOutputRole).toString() : QString();
    if (output.isEmpty()) return;
    const QString folder = QFileInfo(output).absolutePath();
    if (!services_.desktop.openUrl(QUrl::fromLocalFile(folder)))
        services_.dialogs.showMessage(this, "No program opens folders here: the output is in\n" + folder,
                                      "Information");
}

// The conversion's own lines of the row's last run, in a window of their own.
void MainWindow::onShowLogTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row) return;
    // Lives on the stack for the length of the modal call; the layout and the text box are its
    // children and are deleted with it.
    QDialog dialog(this);
    dialog.setObjectName("LogDialog");
    dialog.setWindowTitle("Log of " + QFileInfo(row->text(fcFileName)).fileName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName("logText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Copied once before the dialog shows, so lines logged later do not appear until it is opened
    // again.
    text->setPlainText(row->data(fcFileName, kLogRole).toStringList().join('\n'));
    layout->addWidget(text);
    dialog.resize(640, 360);
    services_.dialogs.showModal(dialog);
}

void MainWindow::onStopAfterCurrentTriggered() {
    // Without a running batch there is nothing to wind down, and after an abort the batch is
    // already stopping in a stronger way.
    if (!batchRunning() || aborted_) return;
    mainStatusBar->showMessage("The running files finish; no other starts", 10000);
    queue_.StopAfterRunning();
}

// A cancelled dialog gives an empty path and adds nothing. The folder goes to addFiles as a list
// of one entry, by the same way as files.
void MainWindow::onAddFolderTriggered() {
    if (batchRunning() || addingFiles_) return;
    const QString folder = services_.dialogs.browseForFolder(this, "Add the media files of a folder", QString());
    if (!folder.isEmpty()) addFiles({folder});
}

void MainWindow::onRowDoubleClicked(QTreeWidgetItem* row) {
    if (!row || row->text(fcProgress) != "Done") return;
    const QString output = row->data(fcFileName, kOutputRole).toString();
    // The output may have been moved or deleted since the conversion; the double click is then
    // ignored without a message.
    if (output.isEmpty() || !QFileInfo::exists(output)) return;
    if (!services_.desktop.openUrl(QUrl::fromLocalFile(output)))
        services_.dialogs.showMessage(this, "No program plays this file here:\n" + output, "Information");
}

}  // namespace vidmorph
