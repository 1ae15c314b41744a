// MainWindow's file list: adding files (open dialog, command line, drops) with
// their media columns, removing and checking rows, the context menu, and
// the preview player.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QScopeGuard>
#include <QTreeWidgetItem>

#include "dialogs.h"
#include "dropped_files.h"
#include "file_list_view.h"
#include "main_window.h"
#include "media_columns.h"
#include "preview_player.h"

namespace vidmorph {

int MainWindow::rowCount() const { return fileList->topLevelItemCount(); }

QTreeWidgetItem* MainWindow::rowAt(int index) const { return fileList->topLevelItem(index); }

int MainWindow::selectedIndex() const {
    QTreeWidgetItem* row = fileList->selectedRow();
    return row ? fileList->indexOfTopLevelItem(row) : -1;
}

void MainWindow::setColumnOfAllRows(int column, const QString& text) {
    for (int i = 0; i < rowCount(); ++i) rowAt(i)->setText(column, text);
}

void MainWindow::prepareForAdding() {
    player_->stop();
    previewPaused_ = false;
    vexcoder.ClearTasks();
    setColumnOfAllRows(fcProgress, "");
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

void MainWindow::addFilesFromDialog() {
    const QStringList names = services_.dialogs.openFiles(this, openDialogFilter_);
    addProbedRows(names);
}

// One checked row per file, in order; the window stays responsive between
// files. Only regular files are probed: a pipe or a device named on the
// command line would block the probe. An error ends the loop silently; the
// rows added so far stay.
void MainWindow::addProbedRows(const QStringList& fileNames) {
    try {
        for (const QString& name : fileNames) {
            if (closing_) break;
            const std::optional<MediaColumns> columns =
                QFileInfo(name).isFile() ? probeColumns(vexcoder.Probe(), QFile::encodeName(name).toStdString())
                                         : std::nullopt;
            if (columns)
                fileList->addRow(
                    name,
                    {QString::fromStdString(columns->VideoSize), QString::fromStdString(columns->FrameRate),
                     QString::fromStdString(columns->Duration), QString::fromStdString(profile.OutputExtension), ""});
            else
                fileList->addRow(name, {"", "", "", "", "Error"});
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
    player_->stop();
    previewPaused_ = false;
    vexcoder.ClearTasks();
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
