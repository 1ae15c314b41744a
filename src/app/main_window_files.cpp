// MainWindow's file list: adding files (open dialog, command line, drops) with
// their media columns, removing and checking rows, the context menu, and
// the preview player.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidgetItem>

#include "dialogs.h"
#include "dropped_files.h"
#include "file_list_view.h"
#include "main_window.h"
#include "media_columns.h"
#include "preview_player.h"

namespace vidmorph {

namespace {

// Why a file cannot be read for the list, before the probe is asked: empty
// when it can be opened. Only regular files are probed: a pipe or a device
// named on the command line would block the probe.
QString unreadableReason(const QString& name) {
    const QFileInfo file(name);
    if (!file.exists()) return file.isSymLink() ? "No such file (the link points nowhere)" : "No such file";
    if (!file.isFile()) return "Not a file (a folder, a pipe or a device)";
    QFile opened(name);
    if (!opened.open(QIODevice::ReadOnly)) return "Cannot be read: " + opened.errorString();
    return {};
}

// The probe's message without the file name it starts with.
QString probeMessage(const std::string& lastError, const QString& name) {
    QString message = QString::fromStdString(lastError).trimmed();
    for (const QString& prefix : {name + ": ", QString::fromLocal8Bit(QFile::encodeName(name)) + ": "})
        if (message.startsWith(prefix)) message = message.mid(prefix.size());
    return message;
}

}  // namespace

int MainWindow::rowCount() const { return fileList->topLevelItemCount(); }

QTreeWidgetItem* MainWindow::rowAt(int index) const { return fileList->topLevelItem(index); }

QTreeWidgetItem* MainWindow::listedRow(const QString& fileName) const {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < rowCount(); ++i)
        if (QFileInfo(rowAt(i)->text(fcFileName)).absoluteFilePath() == path) return rowAt(i);
    return nullptr;
}

int MainWindow::selectedIndex() const {
    QTreeWidgetItem* row = fileList->selectedRow();
    return row ? fileList->indexOfTopLevelItem(row) : -1;
}

void MainWindow::setColumnOfAllRows(int column, const QString& text) {
    for (int i = 0; i < rowCount(); ++i)
        if (!FileListView::isUnreadable(rowAt(i))) rowAt(i)->setText(column, text);
}

bool MainWindow::rowToConvert(int index) const {
    const QTreeWidgetItem* row = rowAt(index);
    return row && row->checkState(fcFileName) == Qt::Checked && !FileListView::isUnreadable(row);
}

// The rows keep their results: a result goes only when its row converts
// again or the user takes it away.
void MainWindow::prepareForAdding() {
    player_->stop();
    previewPaused_ = false;
}

void MainWindow::onAddFileClicked() {
    if (batchRunning() || addingFiles_) return;
    prepareForAdding();
    addingFiles_ = true;
    const auto done = qScopeGuard([this] { addingFiles_ = false; });
    addFilesFromDialog();
}

void MainWindow::addFiles(const QStringList& paths) {
    if (batchRunning() || addingFiles_ || closing_) return;
    prepareForAdding();
    addingFiles_ = true;
    const auto done = qScopeGuard([this] { addingFiles_ = false; });
    addProbedRows(expandDroppedPaths(paths));
}

void MainWindow::addFilesWhenFree(const QStringList& paths) {
    filesWaiting_ << paths;
    if (closing_) return;
    if (batchRunning() || addingFiles_) {
        QTimer::singleShot(500, this, [this] { addFilesWhenFree({}); });
        return;
    }
    QStringList files;
    files.swap(filesWaiting_);
    if (!files.isEmpty()) addFiles(files);
}

void MainWindow::addFilesFromDialog() {
    const QStringList names = services_.dialogs.openFiles(this, openDialogFilter_);
    addProbedRows(names);
}

// One checked row per file, in order; the window stays responsive between
// files. A file that does not read gets an "Error" row whose tooltip says
// why. An error ends the loop silently; the rows added so far stay.
void MainWindow::addProbedRows(const QStringList& fileNames) {
    try {
        for (const QString& name : fileNames) {
            if (closing_) break;
            if (listedRow(name)) continue;  // a file is in the list once
            QString reason = unreadableReason(name);
            std::optional<MediaColumns> columns;
            if (reason.isEmpty()) {
                columns = probeColumns(probe_, QFile::encodeName(name).toStdString());
                if (!columns) {
                    const QString message = probeMessage(probe_.LastError, name);
                    reason = "Not a media file, or a damaged one" + (message.isEmpty() ? "" : ": " + message);
                }
            }
            if (columns) {
                QTreeWidgetItem* row = fileList->addRow(
                    name,
                    {QString::fromStdString(columns->VideoSize), QString::fromStdString(columns->FrameRate),
                     QString::fromStdString(columns->Duration), QString::fromStdString(profile.OutputExtension), ""});
                row->setData(fcFileName, kAudioChannelsRole, columns->AudioChannels);
                row->setData(fcFileName, kVideoBitDepthRole, columns->VideoBitDepth);
                row->setData(fcFileName, kDurationMsRole, qint64{columns->DurationMs});
                row->setData(fcFileName, kTracksRole, QString::fromStdString(TracksLine(columns->Tracks)));
                // The tooltip names the file and its tracks ("audio 2 — eng AAC 2.0 (default), deu AC-3 5.1").
                if (!columns->Tracks.empty())
                    FileListView::setRowToolTip(row, name + "\n" + QString::fromStdString(TracksText(columns->Tracks)));
            } else {
                // Unchecked, and never converted: Convert would only fail it.
                QTreeWidgetItem* row = fileList->addRow(name, {"", "", "", "", "Error"});
                row->setData(fcFileName, kUnreadableRole, true);
                row->setCheckState(fcFileName, Qt::Unchecked);
                FileListView::setRowToolTip(row, name + "\n" + reason);
                row->setToolTip(fcProgress, name + "\n" + reason);
            }
            fileList->scrollToItem(rowAt(rowCount() - 1));
            QCoreApplication::processEvents();
        }
    } catch (...) {
    }
}

void MainWindow::onRemoveClicked() {
    if (addingFiles_) return;
    onRemoveSelectedItemsTriggered();
}

void MainWindow::onClearClicked() {
    if (batchRunning() || addingFiles_) return;
    removePreviewResult();
    player_->stop();
    previewPaused_ = false;
    fileList->clear();
}

void MainWindow::onCheckAllItemsTriggered() {
    for (int i = 0; i < rowCount(); ++i) rowAt(i)->setCheckState(fcFileName, Qt::Checked);
}

void MainWindow::onUncheckAllItemsTriggered() {
    for (int i = 0; i < rowCount(); ++i) rowAt(i)->setCheckState(fcFileName, Qt::Unchecked);
}

void MainWindow::onRemoveSelectedItemsTriggered() { delete fileList->selectedRow(); }

void MainWindow::onRemoveAllItemsTriggered() { fileList->clear(); }

void MainWindow::onPlaySelectedFileTriggered() { onPlayClicked(); }

void MainWindow::onFileListContextMenu(const QPoint& position) {
    if (popupEnabled_) fileListMenu->popup(fileList->viewport()->mapToGlobal(position));
}

// Only a row becoming selected counts; another row than the one last
// played stops the player.
void MainWindow::onFileSelectionChanged() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row) return;
    selectedFileName_ = row->text(fcFileName);
    if (fileList->indexOfTopLevelItem(row) != previewIndex_) {
        player_->stop();
        previewPaused_ = false;
    }
}

void MainWindow::onPlayClicked() {
    const int selected = selectedIndex();
    if (jobRunning_ || selected < 0) return;
    previewIndex_ = selected;
    if (!previewPaused_) player_->setFileName(selectedFileName_);
    previewPaused_ = false;
    player_->play();
}

void MainWindow::onPreviewError(const QString& reason) {
    previewPaused_ = false;
    const QString name = QFileInfo(selectedFileName_).fileName();
    mainStatusBar->showMessage(reason.isEmpty() ? QString("Cannot play %1").arg(name)
                                                : QString("Cannot play %1: %2").arg(name, reason),
                               10000);
}

void MainWindow::onPauseClicked() {
    if (jobRunning_) return;
    previewPaused_ = true;
    player_->pause();
}

void MainWindow::onStopClicked() {
    if (jobRunning_) return;
    player_->stop();
    previewPaused_ = false;
}

}  // namespace vidmorph
