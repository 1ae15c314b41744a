// MainWindow's conversion queue: Convert, Stop, the next-file timer and the
// component's events. Everything here runs on the GUI thread; the
// component's handlers run on worker threads and only post to it.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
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

bool MainWindow::anySlotBusy() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->busy; });
}

bool MainWindow::leadsProgress(const ConversionSlot& slot) const {
    return std::none_of(slots_.begin(), slots_.end(), [&slot](const auto& other) {
        return other->busy && other.get() != &slot && other->row < slot.row;
    });
}

MainWindow::ConversionSlot* MainWindow::slotOf(size_t slot, unsigned submission) const {
    if (slot >= slots_.size() || slots_[slot]->submission != submission) return nullptr;
    return slots_[slot].get();
}

// The files converting side by side once the row being submitted starts:
// it, the busy slots, and the checked rows after it that have a free slot.
int MainWindow::filesTogether() const {
    int together = 1;
    for (const auto& slot : slots_) together += slot->busy ? 1 : 0;
    for (int i = currentItem_ + 1; i < rowCount() && together < static_cast<int>(slots_.size()); ++i)
        together += rowToConvert(i) ? 1 : 0;
    return std::min(together, static_cast<int>(slots_.size()));
}

void MainWindow::prepareSlots(int count) {
    count = std::max(1, count);
    if (slots_.empty()) {
        slots_.push_back(std::make_unique<ConversionSlot>());
        slots_[0]->vexcoder = &vexcoder;
        attachComponentHandlers(0);
    }
    while (static_cast<int>(slots_.size()) > count) {
        slots_.back()->vexcoder->ClearHandlers();
        slots_.pop_back();  // idle: its component frees its ended task
    }
    while (static_cast<int>(slots_.size()) < count) {
        auto slot = std::make_unique<ConversionSlot>();
        slot->owned = std::make_unique<TVexcoder>(&scheduler_);
        slot->vexcoder = slot->owned.get();
        slots_.push_back(std::move(slot));
        attachComponentHandlers(slots_.size() - 1);
    }
    for (const auto& slot : slots_) {
        slot->vexcoder->ClearTasks();
        slot->busy = false;
        slot->row = -1;
        slot->doneMs = 0;
        slot->clock.invalidate();
        if (slot->owned) {
            slot->owned->SetProgressInterval(vexcoder.ProgressInterval());
            slot->owned->SetLogLevel(vexcoder.LogLevel());
        }
    }
}

// The handlers copy what they were given and post it; they never wait for
// the GUI thread, which may itself be waiting for the component's lock.
void MainWindow::attachComponentHandlers(size_t place) {
    ConversionSlot* const slot = slots_[place].get();
    TVexcoder& component = *slot->vexcoder;
    component.OnLog = [this](int index, TLogLevel logLevel, const std::string& msg) {
        onTaskLog(index, logLevel, msg);
    };
    component.OnProgress = [this, slot, place](int, int frameNumber, int, int currentDuration, float, float,
                                               int64_t currentSize, int totalOutputDuration) {
        const unsigned submission = slot->submission;
        QMetaObject::invokeMethod(
            this,
            [=, this] {
                onTaskProgress(place, submission, frameNumber, currentDuration, currentSize, totalOutputDuration);
            },
            Qt::QueuedConnection);
    };
    component.OnTerminate = [this, slot, place](int index, bool finished, bool exception, const std::string& message) {
        const unsigned submission = slot->submission;
        const QString text = QString::fromStdString(message);
        QMetaObject::invokeMethod(
            this, [=, this] { onTaskTerminated(place, submission, index, finished, exception, text); },
            Qt::QueuedConnection);
    };
}

void MainWindow::detachComponentHandlers() {
    for (const auto& slot : slots_) slot->vexcoder->ClearHandlers();
}

void MainWindow::stopAllTasks() {
    for (const auto& slot : slots_) {
        slot->vexcoder->StopTasks();
        slot->vexcoder->ClearTasks();
    }
}

void MainWindow::onTaskLog(int, TLogLevel, const std::string&) {}

void MainWindow::onConvertClicked() {
    if (addingFiles_) return;
    player_->stop();
    previewPaused_ = false;
    aborted_ = false;
    for (int i = 0; i < rowCount(); ++i) {
        if (FileListView::isUnreadable(rowAt(i))) continue;  // keeps "Error" and why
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

    jobRunning_ = true;
    nextFileTimer->start();
    aborted_ = false;
    disableControls();
    prepareSlots(filesAtOnce());
    currentItem_ = -1;
    idleTicks_ = 0;
    queueDone_ = false;
    // Every file of the list is the user's: none is ever an output.
    outputNames_.Clear();
    for (int i = 0; i < rowCount(); ++i)
        outputNames_.AddInput(QFile::encodeName(rowAt(i)->text(fcFileName).trimmed()).toStdString());
    doneCount_ = failedCount_ = abortedCount_ = 0;
    batchMediaMs_ = checkedMediaMs();
    finishedMediaMs_ = 0;
    batchClock_.start();
    if (!sleepInhibited_) services_.desktop.inhibitSleep("Converting media files");
    sleepInhibited_ = true;
    fillIdleSlots();
}

void MainWindow::fillIdleSlots() {
    for (const auto& slot : slots_) {
        if (queueDone_) break;
        if (!slot->busy) submitNextFile(*slot);
    }
    jobRunning_ = anySlotBusy();
}

void MainWindow::onNextFileTimer() {
    if (queueDone_) {
        if (!anySlotBusy()) finishBatch();
        return;
    }
    if (std::all_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->busy; })) return;
    if (++idleTicks_ < 2) return;
    idleTicks_ = 0;
    fillIdleSlots();
}

void MainWindow::finishBatch() {
    nextFileTimer->stop();
    for (const auto& slot : slots_) slot->vexcoder->ClearTasks();
    endBatchSession();
    if (!isActiveWindow()) {
        QString summary = FilesText(doneCount_) + " converted";
        if (failedCount_ > 0) summary += QString(", %1 failed").arg(failedCount_);
        services_.desktop.notify("Vidmorph", summary);
    }
    // Every file "Done": the plain message; otherwise what happened.
    QString message = "All Conversions Completed";
    if (failedCount_ > 0 || abortedCount_ > 0)
        message += QString("\n%1 done, %2 failed, %3 aborted").arg(doneCount_).arg(failedCount_).arg(abortedCount_);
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

// One question for the whole batch; every running file waits at its gate
// meanwhile, and no next file starts while it is open.
void MainWindow::onStopConvertClicked() {
    if (jobRunning_) {
        const bool timerWasActive = nextFileTimer->isActive();
        nextFileTimer->stop();
        for (const auto& slot : slots_) slot->vexcoder->PauseTasks();
        if (!services_.dialogs.askYesNo(this, "Stop all conversions?", kInformation)) {
            for (const auto& slot : slots_) slot->vexcoder->ResumeTasks();
            if (timerWasActive) nextFileTimer->start();
            return;
        }
        aborted_ = true;
    }
    queueDone_ = true;
    nextFileTimer->stop();
    for (const auto& slot : slots_) {
        slot->vexcoder->StopTasks();
        slot->busy = false;
    }
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    enableControls();
    jobRunning_ = false;
    endBatchSession();
    scheduleEstimates();
}

void MainWindow::onTaskProgress(size_t place, unsigned submission, int frameNumber, int currentDuration,
                                int64_t currentSize, int totalOutputDuration) {
    ConversionSlot* const slot = slotOf(place, submission);
    QTreeWidgetItem* row = slot ? rowAt(slot->row) : nullptr;
    if (!row) return;
    const bool leads = leadsProgress(*slot);
    if (leads) fileList->scrollToItem(row);
    if (totalOutputDuration > 0) {
        const int64_t percent = int64_t{currentDuration} * 100 / totalOutputDuration;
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
    if (leads) fileSizePanel->setText("File Size : " + QString::number(currentSize));
    row->setText(fcFrames, frameNumber == -1 ? QString(" ") : QString::number(frameNumber));
    showTimes(*slot, *row, currentDuration, totalOutputDuration);
}

// The row's remaining time from its own speed; the batch's from the media
// converted by all slots together, so files side by side count.
void MainWindow::showTimes(ConversionSlot& slot, QTreeWidgetItem& row, int currentDuration, int totalOutputDuration) {
    const int64_t elapsed = slot.clock.isValid() ? slot.clock.elapsed() : 0;
    if (totalOutputDuration > 0 && currentDuration > 0 && elapsed > 0) {
        const int64_t left =
            elapsed * (int64_t{totalOutputDuration} - std::min(currentDuration, totalOutputDuration)) / currentDuration;
        row.setToolTip(fcProgress, ClockText(left) + " left");
    }
    const int64_t rowMs = rowMediaMs(slot.row);
    slot.doneMs = std::clamp<int64_t>(currentDuration, 0, rowMs);
    int64_t doneMs = finishedMediaMs_;
    for (const auto& other : slots_)
        if (other->busy) doneMs += other->doneMs;
    const int64_t batchElapsed = batchClock_.isValid() ? batchClock_.elapsed() : 0;
    QString text = ClockText(batchElapsed);
    if (const auto left = BatchTimeLeftMs(batchMediaMs_, doneMs, batchElapsed))
        text += " / " + ClockText(*left) + " left";
    timePanel->setText(text);
}

// A file that was written to its end is "Done" even when the user stopped
// the batch just after: only a file cut short is "Abort".
void MainWindow::onTaskTerminated(size_t place, unsigned submission, int index, bool finished, bool failed,
                                  const QString& message) {
    ConversionSlot* const slot = slotOf(place, submission);
    if (!slot) return;  // a file taken off the list since
    slot->busy = false;
    jobRunning_ = anySlotBusy();
    if (index >= 0) {
        slot->clock.invalidate();
        finishedMediaMs_ += rowMediaMs(slot->row);
        slot->doneMs = 0;
        if (QTreeWidgetItem* row = rowAt(slot->row)) {
            row->setToolTip(fcProgress, "");
            if (failed) {
                markFailed(slot->row, message);
            } else if (aborted_ && !finished) {
                row->setText(fcProgress, "Abort");
                ++abortedCount_;
            } else {
                row->setText(fcProgress, "Done");
                ++doneCount_;
            }
        }
    }
    if (queueDone_ && index < 0) {
        // The all-done event: the worker has posted its last call and is
        // leaving; freeing the task waits for it.
        slot->vexcoder->ClearTasks();
        if (!anySlotBusy()) {
            progressBar->setRange(0, 100);
            progressBar->setValue(0);
            timePanel->clear();
        }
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
