// MainWindow's conversion queue: Convert, Stop, the next-file timer and the
// component's events. Everything here runs on the GUI thread; the
// component's handlers run on worker threads and only post to it.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QSpinBox>
#include <QTreeWidgetItem>
#include <algorithm>

#include "additional_options.h"
#include "desktop.h"
#include "dialogs.h"
#include "file_list_view.h"
#include "main_window.h"
#include "job_estimates.h"
#include "job_options.h"
#include "preview_player.h"
#include "row_trim.h"

namespace vidmorph {

namespace {

const QString kInformation = QStringLiteral("Information");

// "1:05" or "1:02:05".
QString ClockText(int64_t milliseconds) {
    const int64_t s = std::max<int64_t>(0, (milliseconds + 500) / 1000);
    return s >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                                         static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60))
                     : QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

QString FilesText(int count) { return count == 1 ? QString("1 file") : QString("%1 files").arg(count); }

}  // namespace

bool MainWindow::batchRunning() const { return jobRunning_ || nextFileTimer->isActive(); }

int MainWindow::filesAtOnce() const { return optionsDialog ? optionsDialog->filesAtOnce() : 1; }

bool MainWindow::anyRowToConvert() const {
    for (int i = 0; i < rowCount(); ++i)
        if (rowToConvert(i)) return true;
    return false;
}

QTreeWidgetItem* MainWindow::batchRow(int item) const {
    const qint64 tag = batchTag_ + item;
    QTreeWidgetItem* row = rowAt(item);
    if (row && row->data(fcFileName, kBatchItemRole).toLongLong() == tag) return row;
    for (int i = 0; i < rowCount(); ++i)
        if (rowAt(i)->data(fcFileName, kBatchItemRole).toLongLong() == tag) return rowAt(i);
    return nullptr;
}

bool MainWindow::leadsProgress(int item) const { return tally_.Leads(item); }

// The queue's events run on the GUI thread, inside its Pump; the files'
// threads only post the Pump (a wake-up that outlives the window is dropped
// with it).
void MainWindow::attachQueueHandlers() {
    queue_.Handlers.Wake = [this] {
        QMetaObject::invokeMethod(this, [this] { queue_.Pump(); }, Qt::QueuedConnection);
    };
    queue_.Handlers.WillConvert = [this](int item) { return rowToConvert(item); };
    queue_.Handlers.Prepare = [this](int item, int together) { return prepareFile(item, together); };
    queue_.Handlers.OnStarted = [this](int item) {
        if (tally_.RunningCount() == 0) {
            progressBar->setRange(0, 100);
            progressBar->setValue(0);
        }
        runningRows_.try_emplace(item);
        tally_.FileStarted(item, rowMediaMs(item));
        jobRunning_ = !aborted_;
    };
    queue_.Handlers.OnProgress = [this](int item, const TWorkerEvent& e) { onFileProgress(item, e); };
    // The file's own lines (the last ones, should it say a lot), for its row at its end.
    queue_.Handlers.OnLog = [this](int item, int, const std::string& text) {
        const auto running = runningRows_.find(item);
        if (running == runningRows_.end()) return;
        constexpr int kLogLines = 2000;
        QStringList& log = running->second.log;
        if (log.size() >= kLogLines) log.removeFirst();
        log << QString::fromStdString(text).trimmed();
    };
    queue_.Handlers.OnEnded = [this](int item, const TFileEnd& end) { onFileEnded(item, end); };
    queue_.Handlers.OnBatchEnd = [this] { onBatchEnded(); };
}

void MainWindow::stopAllTasks() {
    queue_.Close();
    runningRows_.clear();
}

void MainWindow::onConvertClicked() {
    if (addingFiles_) return;
    removePreviewResult();  // a preview still converting ends
    player_->stop();
    previewPaused_ = false;
    aborted_ = false;
    if (rowCount() == 0) {
        services_.dialogs.showMessage(this, "Please Add Files To Convert!", kInformation);
        return;
    }
    if (outputFolderEdit->text().isEmpty()) {
        services_.dialogs.showMessage(this, "Please select an output folder!", kInformation);
        onBrowseForFolderClicked();
        return;
    }
    if (!QFileInfo(outputFolderEdit->text().trimmed()).isDir()) {
        services_.dialogs.showMessage(this,
                                      "The output folder \"" + outputFolderEdit->text() +
                                          "\"\r\ndoes not exist or has been deleted!\r\n"
                                          "Please choose a new output folder.",
                                      kInformation);
        onBrowseForFolderClicked();
        return;
    }
    if (const auto problem = UnwritableFolder(QFile::encodeName(outputFolderEdit->text().trimmed()).toStdString())) {
        services_.dialogs.showMessage(this,
                                      "The output folder \"" + outputFolderEdit->text() +
                                          "\"\r\ncannot be written: " + QString::fromStdString(*problem) +
                                          "\r\nPlease choose another output folder.",
                                      kInformation);
        onBrowseForFolderClicked();
        return;
    }
    if (!anyRowToConvert()) {
        services_.dialogs.showMessage(this, "Please Check Files To Convert!", kInformation);
        return;
    }
    if (!confirmFreeSpace()) return;
    // A file stopped just before may still be finishing.
    if (queue_.Active()) stopAllTasks();
    attachQueueHandlers();

    jobRunning_ = true;
    nextFileTimer->start();
    aborted_ = false;
    disableControls();
    currentItem_ = -1;
    queueDone_ = false;
    // Every file of the list is the user's: none is ever an output.
    outputNames_.Clear();
    batchTag_ += qint64{1} << 32;
    for (int i = 0; i < rowCount(); ++i) {
        outputNames_.AddInput(QFile::encodeName(rowAt(i)->text(fcFileName).trimmed()).toStdString());
        rowAt(i)->setData(fcFileName, kBatchItemRole, batchTag_ + i);
    }
    // The rows to convert start afresh; the others keep their results.
    for (int i = 0; i < rowCount(); ++i)
        if (rowToConvert(i)) FileListView::clearResult(*rowAt(i));
    optionsFailed_ = false;
    tally_.Start(checkedMediaMs());
    runningRows_.clear();
    if (!sleepInhibited_) services_.desktop.inhibitSleep("Converting media files");
    sleepInhibited_ = true;
    TQueueSettings settings;
    settings.FilesAtOnce = filesAtOnce();
    if (optionsDialog && optionsDialog->ownProcessCheckBox->isChecked()) settings.WorkerPath = workerPath_;
    if (optionsDialog) settings.Limits.NoProgress = std::chrono::seconds(optionsDialog->noProgressSpin->value());
    settings.Taken = &outputNames_;
    queue_.Start(rowCount(), settings);
}

// The queue starts files as places free up; the timer only keeps it going
// should a wake-up have been lost.
void MainWindow::onNextFileTimer() { queue_.Pump(); }

void MainWindow::onBatchEnded() {
    runningRows_.clear();
    jobRunning_ = false;
    queueDone_ = true;
    if (queue_.StoppingAfterRunning() && !aborted_) {
        // Stopped after the running files: the next Convert takes the rest.
        nextFileTimer->stop();
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        endBatchSession();
        enableControls();
        mainStatusBar->showMessage(QString("Stopped after the running files: %1 done").arg(tally_.Done()), 10000);
        sayOptionsFailed();
        scheduleEstimates();
        return;
    }
    if (aborted_ || queue_.Stopping()) {
        // Stopped: the controls came back with the stop.
        nextFileTimer->stop();
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        timePanel->clear();
        return;
    }
    finishBatch();
}

void MainWindow::finishBatch() {
    nextFileTimer->stop();
    endBatchSession();
    if (!isActiveWindow()) {
        QString summary = FilesText(tally_.Done()) + " converted";
        if (tally_.Failed() > 0) summary += QString(", %1 failed").arg(tally_.Failed());
        services_.desktop.notify("Vidmorph", summary);
    }
    sayOptionsFailed();
    // Every file "Done": the plain message; otherwise what happened.
    QString message = "All Conversions Completed";
    if (tally_.Failed() > 0 || tally_.Aborted() > 0)
        message += QString("\n%1 done, %2 failed, %3 aborted").arg(tally_.Done()).arg(tally_.Failed()).arg(tally_.Aborted());
    services_.dialogs.showMessage(this, message, kInformation);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    enableControls();
    jobRunning_ = false;
    queueDone_ = true;
    scheduleEstimates();
}

void MainWindow::endBatchSession() {
    timePanel->clear();
    if (sleepInhibited_) services_.desktop.allowSleep();
    sleepInhibited_ = false;
}

// One question for the whole batch; every running file holds still
// meanwhile, and no next file starts while it is open.
void MainWindow::onStopConvertClicked() {
    if (jobRunning_) {
        const bool timerWasActive = nextFileTimer->isActive();
        nextFileTimer->stop();
        queue_.Pause();
        if (!services_.dialogs.askYesNo(this, "Stop all conversions?", kInformation)) {
            // The timer first: the batch may end as the files go on.
            if (timerWasActive) nextFileTimer->start();
            queue_.Resume();
            return;
        }
        aborted_ = true;
    }
    queueDone_ = true;
    nextFileTimer->stop();
    jobRunning_ = false;
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    enableControls();
    endBatchSession();
    queue_.Stop();  // the running files end "Abort" as their ends come in
    scheduleEstimates();
}

void MainWindow::onFileProgress(int item, const TWorkerEvent& e) {
    QTreeWidgetItem* row = batchRow(item);
    if (!row) return;
    const bool leads = leadsProgress(item);
    if (leads) fileList->scrollToItem(row);
    if (e.Total > 0) {
        const int64_t percent = int64_t{e.Duration} * 100 / e.Total;
        row->setText(fcProgress, QString::number(std::min<int64_t>(percent, 100)) + "%");
        if (leads) {
            progressBar->setRange(0, 100);
            progressBar->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
        }
    } else {
        // The output's length is unknown: no percentage, a busy bar.
        row->setText(fcProgress, QString::fromUtf8("\u2026"));
        if (leads) progressBar->setRange(0, 0);
    }
    if (leads) fileSizePanel->setText("File Size : " + QString::number(e.Size));
    row->setText(fcFrames, e.Frame == -1 ? QString(" ") : QString::number(e.Frame));
    showTimes(item, *row, e.Duration, e.Total);
}

// The row's remaining time from its own speed; the batch's from the media
// converted by all running files together, so files side by side count.
void MainWindow::showTimes(int item, QTreeWidgetItem& row, int currentDuration, int totalOutputDuration) {
    tally_.FileProgress(item, currentDuration, totalOutputDuration);
    if (const auto left = tally_.FileLeftMs(item)) row.setToolTip(fcProgress, ClockText(*left) + " left");
    if (aborted_) return;  // the batch's time went with the stop
    QString text = ClockText(tally_.ElapsedMs());
    if (const auto left = tally_.LeftMs()) text += " / " + ClockText(*left) + " left";
    timePanel->setText(text);
}

// A file that was written to its end is "Done" even when the user stopped
// the batch just after: only a file cut short is "Abort".
void MainWindow::onFileEnded(int item, const TFileEnd& end) {
    auto ended = runningRows_.extract(item);  // (a file prepared, then not started, has one too)
    if (end.Result == TFileResult::NotStarted) return;
    const bool wasRunning = !ended.empty();
    const RunningRow file = wasRunning ? std::move(ended.mapped()) : RunningRow{};
    // Between two files nothing converts: Stop asks nothing, closing ends
    // the batch (so from before the row shows its result).
    jobRunning_ = queue_.RunningCount() > 0 && !aborted_;
    tally_.FileEnded(item, end.Result, rowMediaMs(item));
    if (QTreeWidgetItem* row = batchRow(item)) {
        row->setToolTip(fcProgress, "");
        const QString message = QString::fromStdString(end.Message);
        if (end.Result == TFileResult::Fail) {
            markFailed(*row, message);
        } else if (end.Result == TFileResult::Abort) {
            row->setText(fcProgress, "Abort");
        } else {
            // Written whole: unchecked, so the next Convert does not write
            // it again under a numbered name (Convert Again or a check mark
            // asks for that).
            row->setText(fcProgress, "Done");
            row->setCheckState(fcFileName, Qt::Unchecked);
        }
        // Notes (an output name passed over, say) go with the result's
        // tooltip and end the log.
        QStringList notes;
        for (const std::string& note : end.Notes) notes << QString::fromStdString(note);
        row->setData(fcFileName, kNotesRole, notes);
        if (!notes.isEmpty()) {
            const QString tip = row->toolTip(fcProgress);
            row->setToolTip(fcProgress, tip + (tip.isEmpty() ? "" : "\n") + notes.join('\n'));
        }
        row->setData(fcFileName, kLogRole, file.log + notes);
        // The file it wrote, for Open Output Folder and the device check.
        if (!end.Output.empty())
            row->setData(fcFileName, kOutputRole, QFile::decodeName(QByteArray::fromStdString(end.Output)));
        if (end.Result == TFileResult::Done && !end.Output.empty() && !file.formatKey.isEmpty())
            checkOutputOfRow(*row, file.formatKey, !RowTrim(*row).Whole(), file.output);
    }
    if (wasRunning && runningRows_.empty() && queue_.RunningCount() == 0 && aborted_) {
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        timePanel->clear();
    }
}

void MainWindow::markFailed(QTreeWidgetItem& row, const QString& reason) {
    row.setText(fcProgress, "Fail");
    row.setToolTip(fcProgress, reason);
}

}  // namespace vidmorph
