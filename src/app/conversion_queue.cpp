// MainWindow's conversion queue: Convert, Stop, the next-file timer and the
// component's events. Everything here runs on the GUI thread; the
// component's handlers run on worker threads and only post to it.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>

#include "desktop.h"
#include "dialogs.h"
#include "file_list_view.h"
#include "main_window.h"
#include "preview_player.h"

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

// The handlers copy what they were given and post it; they never wait for
// the GUI thread, which may itself be waiting for the component's lock.
void MainWindow::attachComponentHandlers() {
    vexcoder.OnLog = [this](int index, TLogLevel logLevel, const std::string& msg) { onTaskLog(index, logLevel, msg); };
    vexcoder.OnProgress = [this](int, int frameNumber, int, int currentDuration, float, float, int64_t currentSize,
                                 int totalOutputDuration) {
        const unsigned submission = submission_;
        QMetaObject::invokeMethod(
            this,
            [=, this] { onTaskProgress(submission, frameNumber, currentDuration, currentSize, totalOutputDuration); },
            Qt::QueuedConnection);
    };
    vexcoder.OnTerminate = [this](int index, bool finished, bool exception, const std::string& message) {
        const unsigned submission = submission_;
        const QString text = QString::fromStdString(message);
        QMetaObject::invokeMethod(
            this, [=, this] { onTaskTerminated(submission, index, finished, exception, text); }, Qt::QueuedConnection);
    };
}

void MainWindow::detachComponentHandlers() { vexcoder.ClearHandlers(); }

void MainWindow::onTaskLog(int, TLogLevel, const std::string&) {}

void MainWindow::onConvertClicked() {
    if (addingFiles_) return;
    player_->stop();
    previewPaused_ = false;
    aborted_ = false;
    for (int i = 0; i < rowCount(); ++i) {
        rowAt(i)->setText(fcProgress, "");
        rowAt(i)->setText(fcFrames, "");
        rowAt(i)->setToolTip(fcProgress, "");
    }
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

    jobRunning_ = true;
    nextFileTimer->start();
    aborted_ = false;
    disableControls();
    vexcoder.ClearTasks();
    currentItem_ = -1;
    idleTicks_ = 0;
    outputNames_.clear();
    doneCount_ = failedCount_ = 0;
    if (!sleepInhibited_) services_.desktop.inhibitSleep("Converting media files");
    sleepInhibited_ = true;
    submitNextFile();
}

void MainWindow::onNextFileTimer() {
    if (jobRunning_) return;
    if (queueDone_) {
        finishBatch();
        return;
    }
    if (++idleTicks_ < 2) return;
    idleTicks_ = 0;
    jobRunning_ = true;
    submitNextFile();
}

void MainWindow::finishBatch() {
    nextFileTimer->stop();
    vexcoder.ClearTasks();
    endBatchSession();
    if (!isActiveWindow()) {
        QString summary = FilesText(doneCount_) + " converted";
        if (failedCount_ > 0) summary += QString(", %1 failed").arg(failedCount_);
        services_.desktop.notify("Vidmorph", summary);
    }
    services_.dialogs.showMessage(this, "All Conversions Completed", kInformation);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    enableControls();
    jobRunning_ = false;
    queueDone_ = true;
}

void MainWindow::endBatchSession() {
    timePanel->clear();
    if (sleepInhibited_) services_.desktop.allowSleep();
    sleepInhibited_ = false;
}

void MainWindow::onStopConvertClicked() {
    if (jobRunning_) {
        // The question holds the batch: the running file waits at its gate,
        // and no next file starts while it is open.
        const bool timerWasActive = nextFileTimer->isActive();
        nextFileTimer->stop();
        vexcoder.PauseTasks();
        if (!services_.dialogs.askYesNo(this, "Stop all conversions?", kInformation)) {
            vexcoder.ResumeTasks();
            if (timerWasActive) nextFileTimer->start();
            return;
        }
        aborted_ = true;
    }
    queueDone_ = true;
    nextFileTimer->stop();
    vexcoder.StopTasks();
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    enableControls();
    jobRunning_ = false;
    endBatchSession();
}

void MainWindow::onTaskProgress(unsigned submission, int frameNumber, int currentDuration, int64_t currentSize,
                                int totalOutputDuration) {
    QTreeWidgetItem* row = rowAt(currentItem_);
    if (submission != submission_ || !row) return;
    fileList->scrollToItem(row);
    if (totalOutputDuration > 0) {
        const int64_t percent = int64_t{currentDuration} * 100 / totalOutputDuration;
        row->setText(fcProgress, QString::number(std::min<int64_t>(percent, 100)) + "%");
        progressBar->setRange(0, 100);
        progressBar->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
    } else {
        // The output's length is unknown: no percentage, a busy bar.
        row->setText(fcProgress, QString::fromUtf8("\u2026"));
        progressBar->setRange(0, 0);
    }
    fileSizePanel->setText("File Size : " + QString::number(currentSize));
    row->setText(fcFrames, frameNumber == -1 ? QString(" ") : QString::number(frameNumber));
    showFileTimes(currentDuration, totalOutputDuration);
}

void MainWindow::showFileTimes(int currentDuration, int totalOutputDuration) {
    const int64_t elapsed = fileClock_.isValid() ? fileClock_.elapsed() : 0;
    QString text = ClockText(elapsed);
    if (totalOutputDuration > 0 && currentDuration > 0 && elapsed > 0) {
        const int64_t left =
            elapsed * (int64_t{totalOutputDuration} - std::min(currentDuration, totalOutputDuration)) / currentDuration;
        text += " / " + ClockText(left) + " left";
    }
    timePanel->setText(text);
}

// A file that was written to its end is "Done" even when the user stopped
// the batch just after: only a file cut short is "Abort".
void MainWindow::onTaskTerminated(unsigned submission, int index, bool finished, bool failed, const QString& message) {
    if (submission != submission_) return;  // a file taken off the list since
    jobRunning_ = false;
    if (index >= 0) {
        fileClock_.invalidate();
        timePanel->clear();
        if (QTreeWidgetItem* row = rowAt(currentItem_)) {
            if (failed) {
                markFailed(currentItem_, message);
            } else if (aborted_ && !finished) {
                row->setText(fcProgress, "Abort");
            } else {
                row->setText(fcProgress, "Done");
                ++doneCount_;
            }
        }
    }
    if (queueDone_ && index < 0) {
        // The all-done event: the worker has posted its last call and is
        // leaving; freeing the task waits for it.
        vexcoder.ClearTasks();
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        timePanel->clear();
        jobRunning_ = false;
    }
}

void MainWindow::markFailed(int row, const QString& reason) {
    QTreeWidgetItem* item = rowAt(row);
    if (!item) return;
    item->setText(fcProgress, "Fail");
    item->setToolTip(fcProgress, reason);
    ++failedCount_;
}

}  // namespace vidmorph
