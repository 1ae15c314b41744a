// Job submission: a checked row of the file list made into the queue's job
// (input and output options from the selected format, the profile lists,
// the volume and the Additional Options). Runs on the GUI thread, when the
// queue comes to the row.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItem>
#include <exception>

#include "additional_options.h"
#include "row_tracks.h"
#include "dialogs.h"
#include "file_list_view.h"
#include "job_builder.h"
#include "job_estimates.h"
#include "main_window.h"
#include "output_format.h"
#include "row_trim.h"

namespace vidmorph {

namespace {

// Paths go to the component in the file system's encoding.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

const QString kOptionsFailure = QStringLiteral("Fail to add file to list!");

}  // namespace

TQueuedFile MainWindow::prepareFile(int item, int filesTogether) {
    TQueuedFile file;
    QTreeWidgetItem* row = rowAt(item);
    if (!row || !rowToConvert(item)) return file;  // Skip
    currentItem_ = item;
    file = rowJob(*row, outputFolderEdit->text(), RowTrim(*row), &outputNames_,
                  CodecThreadShare(CoreCount(), filesTogether, rowDurationMs(item)));
    runningRows_[item].codecThreads = file.Job.CodecThreads;
    runningRows_[item].output = file.Job.Output;
    if (!file.Job.OptionsProblem.empty()) optionsFailed_ = true;
    if (const TheAVCodec* format = FindAVCodec(profile.ComboOutputFormat.Text()))
        runningRows_[item].formatKey = QString::fromStdString(format->Key);
    return file;
}

void MainWindow::sayOptionsFailed() {
    if (optionsFailed_) services_.dialogs.showMessage(this, kOptionsFailure, "Information");
    optionsFailed_ = false;
}

// The row's own choice ("Tracks…"), else the Additional Options'.
TAudioChoice MainWindow::audioChoiceOf(const QTreeWidgetItem& row) const {
    if (row.data(fcFileName, kAudioChoiceRole).toString().isEmpty() && optionsDialog) return optionsDialog->audioChoice();
    return RowAudioChoice(row);
}

TSubtitleChoice MainWindow::subtitleChoiceOf(const QTreeWidgetItem& row) const {
    if (row.data(fcFileName, kSubtitleChoiceRole).toString().isEmpty() && optionsDialog)
        return optionsDialog->subtitleChoice();
    return RowSubtitleChoice(row);
}

TQueuedFile MainWindow::rowJob(const QTreeWidgetItem& row, const QString& folder, const TTrim& trim,
                               TTakenNames* taken, int codecThreads) const {
    TJobRequest job;
    job.InputFile = LocalPath(row.text(fcFileName).trimmed());
    job.OutputFolder = LocalPath(folder);
    job.Overwrite = optionsDialog && optionsDialog->overwriteCheckBox->isChecked();
    job.VolumePosition = volumeSlider->value();
    job.Taken = taken;
    if (const auto size = ReadVideoSize(row.text(fcVideoSize).section(' ', 0, 0).toStdString())) {
        job.SourceWidth = size->first;
        job.SourceHeight = size->second;
    }
    job.SourceChannels = row.data(fcFileName, kAudioChannelsRole).toInt();
    job.SourceBitDepth = row.data(fcFileName, kVideoBitDepthRole).toInt();
    job.SourceTracks = RowTracks(row);
    job.Audio = audioChoiceOf(row);
    job.Subtitles = subtitleChoiceOf(row);
    // The probe's length; else the Duration cell's, unless that shows a
    // trimmed length.
    job.SourceDurationMs = RowSourceMs(row);
    if (job.SourceDurationMs <= 0 && RowTrim(row).Whole())
        job.SourceDurationMs =
            static_cast<int64_t>(DurationSeconds(row.text(fcDuration).toStdString()).value_or(0) * 1000);
    job.Trim = trim;

    // The job through the one builder the CLI uses too ("Original" aspect:
    // the row's "Video Size"); options that cannot be built fail the file
    // with the window's message and why.
    TJobSettings settings{.LogLevel = logLevel_, .ProgressIntervalMs = progressIntervalMs_,
                          .CodecThreads = codecThreads,
                          .OptionsFailure = kOptionsFailure.toStdString()};
    for (const QString& line : QString::fromStdString(optionsDialog ? optionsDialog->engineLines() : "")
                                   .split('\n', Qt::SkipEmptyParts))
        settings.OptionLines.push_back(line.toStdString());
    return QueuedFileOf(BuildJob(profile, job, settings), job.InputFile + ": ");
}

}  // namespace vidmorph
