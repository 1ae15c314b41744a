// MainWindow's Preview Result: ten seconds of the selected row (from its
// trim's start, or around the middle of an untrimmed file) converted with
// the format and choices shown, played in the preview, with its size and
// the size the whole file would have at that rate.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <algorithm>

#include "additional_options.h"
#include "file_list_view.h"
#include "job_estimates.h"
#include "main_window.h"
#include "preview_player.h"
#include "row_trim.h"

namespace vidmorph {

namespace {

// Converts a short part of the selected row through a queue of its own, then plays the outcome and
// projects the size of the whole. onPreviewResultTriggered drops the former preview, works out the
// part, makes a folder and starts previewQueue_ with one job; the queue's handlers report progress
// and finish the work later. previewDir_ owns the folder the player reads from, so
// removePreviewResult has to run before another is made.
constexpr int64_t kPreviewMs = 10000;

QString SizeString(int64_t bytes) { return QString::fromStdString(SizeText(bytes)); }

}  // namespace

void MainWindow::removePreviewResult() {
    // The queue is closed and the player stopped before the folder goes, so that neither is still
    // using a file in it.
    if (previewQueue_.Active()) previewQueue_.Close();
    if (!previewDir_) return;
    player_->stop();
    previewPaused_ = false;
    previewDir_.reset();  // removes the folder with the file
}

void MainWindow::onPreviewResultTriggered() {
    QTreeWidgetItem* row = fileList->selectedRow();
    if (!row || FileListView::isUnreadable(row) || batchRunning() || addingFiles_ || previewRunning()) return;
    removePreviewResult();
    previewDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vidmorph-preview-XXXXXX");
    if (!previewDir_->isValid()) {
        mainStatusBar->showMessage("No preview: no temporary folder can be made (" + previewDir_->errorString() + ")",
                                   10000);
        previewDir_.reset();
        return;
    }
    // Ten seconds from the trim's start, or around the middle.
    const TTrim trim = RowTrim(*row);
    const int64_t sourceMs = RowSourceMs(*row);
    TTrim part;
    // An untrimmed source of 60000 ms gives 30000 - 5000 = 25000, so the part runs to 35000. A
    // source of 10000 ms or less keeps the trim's start, as the middle would begin before zero.
    part.StartMs = trim.Whole() && sourceMs > kPreviewMs ? sourceMs / 2 - kPreviewMs / 2 : trim.StartMs;
    part.EndMs = part.StartMs + kPreviewMs;
    // A trim from 5000 to 8000 would give a part ending at 15000; it is cut to 8000.
    if (trim.EndMs && *trim.EndMs < *part.EndMs) part.EndMs = trim.EndMs;
    previewSourceMs_ = TrimmedLengthMs(trim, sourceMs);
    previewPartMs_ = TrimmedLengthMs(part, sourceMs);
    TQueuedFile file = rowJob(*row, previewDir_->path(), part, nullptr, 0);
    file.Job.Overwrite = true;  // the folder is its own
    // Both are taken now, because the selection and the choices can change before the conversion
    // ends.
    const QString source = row->text(fcFileName), choices = choicesText();

    const QString name = QFileInfo(row->text(fcFileName)).fileName();
    previewQueue_.Handlers = {};
    previewQueue_.Handlers.Wake = [this] {
        // Queued, so Pump runs from the window's event loop and not inside the call that woke it.
        QMetaObject::invokeMethod(this, [this] { previewQueue_.Pump(); }, Qt::QueuedConnection);
    };
    // The job is captured by value, as the handler outlives this method.
    previewQueue_.Handlers.Prepare = [file](int, int) { return file; };
    previewQueue_.Handlers.OnProgress = [this, name](int, const TWorkerEvent& e) {
        if (e.Total > 0)
            mainStatusBar->showMessage(QString("Preview of %1: %2%").arg(name).arg(int64_t{e.Duration} * 100 / e.Total));
    };
    previewQueue_.Handlers.OnEnded = [this, name, source, choices](int, const TFileEnd& end) {
        const QString output = QFile::decodeName(QByteArray::fromStdString(end.Output));
        if (end.Result != TFileResult::Done || output.isEmpty()) {
            mainStatusBar->showMessage("No preview of " + name + ": " + QString::fromStdString(end.Message), 10000);
            return;
        }
        const int64_t bytes = QFileInfo(output).size();
        QString text = QString("Preview of %1: %2 for %3 s").arg(name, SizeString(bytes)).arg(previewPartMs_ / 1000.0);
        // 2000000 bytes for 10000 ms of a 60000 ms source give about 12000000. An unknown length
        // of zero leaves the projection out and avoids a division by zero.
        if (previewPartMs_ > 0 && previewSourceMs_ > 0)
            text += ", the whole file about " + SizeString(bytes * previewSourceMs_ / previewPartMs_);
        // Bytes per millisecond, kept with the source and choices they were measured for.
        if (previewPartMs_ > 0) previewRate_ = {source, choices, double(bytes) / previewPartMs_};
        fileSizePanel->setText(text);
        mainStatusBar->showMessage(text, 20000);
        player_->stop();
        previewPaused_ = false;
        player_->setFileName(output);
        player_->play();
    };
    TQueueSettings settings;
    if (optionsDialog && optionsDialog->ownProcessCheckBox->isChecked()) settings.WorkerPath = workerPath_;
    mainStatusBar->showMessage("Preview of " + name + "…");
    previewQueue_.Start(1, settings);
}

}  // namespace vidmorph
