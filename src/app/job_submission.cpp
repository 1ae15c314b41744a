// Job submission: the next checked row of the file list handed to the
// component as one task (input and output options from the selected format,
// the profile lists, the volume and the Additional Options) and started.
// Runs on the GUI thread, from Convert and from the next-file timer.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItem>
#include <exception>

#include "additional_options.h"
#include "dialogs.h"
#include "file_list_view.h"
#include "job_options.h"
#include "main_window.h"

namespace vidmorph {

namespace {

// Paths go to the component in the file system's encoding.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

void MainWindow::submitNextFile(ConversionSlot& slot) {
    TVexcoder& component = *slot.vexcoder;
    component.ClearTasks();                // the previous file's task; waits until its worker has left
    slot.submission = ++submissionCount_;  // what the previous task posted is stale from here on
    if (!anySlotBusy()) {
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
    }
    isLastItem_ = false;

    const int last = rowCount() - 1;
    ++currentItem_;
    while (currentItem_ < last && !rowToConvert(currentItem_)) ++currentItem_;
    isLastItem_ = currentItem_ >= last;
    QTreeWidgetItem* row = rowAt(currentItem_);
    slot.row = currentItem_;
    slot.busy = false;

    if (!row || !rowToConvert(currentItem_)) {
        // Only the last row can be reached unchecked: nothing is handed over.
        if (isLastItem_) queueDone_ = true;
        return;
    }

    // A row that cannot be handed over: "Fail", and the walk goes on (the
    // last row ends the batch, at once when no other file is running).
    const auto rowFailed = [this](const QString& reason) {
        markFailed(currentItem_, reason);
        finishedMediaMs_ += rowMediaMs(currentItem_);
        idleTicks_ = 0;
        if (isLastItem_) {
            queueDone_ = true;
            if (!anySlotBusy()) finishBatch();
        }
    };
    int task = -1;
    try {
        TJobRequest job;
        job.InputFile = LocalPath(row->text(fcFileName).trimmed());
        job.OutputFolder = LocalPath(outputFolderEdit->text());
        job.Overwrite = optionsDialog && optionsDialog->overwriteCheckBox->isChecked();
        job.VolumePosition = volumeSlider->value();
        job.Taken = &outputNames_;
        if (const auto size = ReadVideoSize(row->text(fcVideoSize).toStdString())) {
            job.SourceWidth = size->first;
            job.SourceHeight = size->second;
        }
        job.SourceChannels = row->data(fcFileName, kAudioChannelsRole).toInt();
        job.SourceBitDepth = row->data(fcFileName, kVideoBitDepthRole).toInt();
        job.SourceDurationMs = rowDurationMs(currentItem_).value_or(0);

        // A pipe or a device would block the window in its reader.
        if (const auto refused = RefusedInput(job.InputFile))
            return rowFailed(QString::fromStdString(job.InputFile + ": " + *refused));

        component.CodecThreads = CodecThreadShare(CoreCount(), filesTogether(), rowDurationMs(currentItem_));

        TInputOptions input;
        InitInputOptions(input);
        input.FileName = job.InputFile;
        input.StartTime = 0;
        task = component.AddInput(job.InputFile, &input);
        if (task < 0) return rowFailed(QString::fromStdString(component.LastError()));

        // The output's name, the profile's options, the volume and the
        // aspect ratio ("Original": the row's "Video Size").
        TOutputOptions output;
        FillJobOutputOptions(profile, job, output);
        output.AudioVolume = volumeValue_;
        if (!AddJobOutput(component, task, job, output)) {
            const QString reason = QString::fromStdString(component.LastError());
            component.DeleteTask(task);
            return rowFailed(reason);
        }
    } catch (const std::exception& error) {
        services_.dialogs.showMessage(this, "Fail to add file to list!", "Information");
        if (task < 0) return rowFailed(QString::fromUtf8(error.what()));  // nothing was handed over
    }
    // A task left without an output refuses to start and reports a failed
    // termination, which shows "Fail" and lets the queue go on.
    slot.clock.start();
    slot.busy = true;
    jobRunning_ = true;
    try {
        component.StartTasks(1);
    } catch (const std::exception& error) {
        // Nothing was started: stop what the component holds; the row fails
        // with the reason and the walk goes on.
        component.StopTasks();
        slot.busy = false;
        jobRunning_ = anySlotBusy();
        return rowFailed(QString::fromUtf8(error.what()));
    }
    if (isLastItem_) queueDone_ = true;
}

}  // namespace vidmorph
