// MainWindow's estimates: each row's output size (the Output column's
// tooltip) and the total against the output folder's free space (the file
// size panel) while no batch runs, Convert's question when the total does
// not fit, and the media lengths the batch's time estimate counts with.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeWidgetItem>
#include <exception>
#include <optional>
#include <vector>

#include "dialogs.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "apply_rules.h"
#include "device_settings.h"
#include "job_estimates.h"
#include "job_options.h"
#include "main_window.h"
#include "output_format.h"
#include "row_trim.h"

namespace vidmorph {

namespace {

QString SizeString(int64_t bytes) { return QString::fromStdString(SizeText(bytes)); }

}  // namespace

std::optional<int64_t> MainWindow::rowDurationMs(int row) const {
    const QTreeWidgetItem* item = rowAt(row);
    if (!item) return std::nullopt;
    if (!RowTrim(*item).Whole() && RowSourceMs(*item) > 0) return TrimmedLengthMs(RowTrim(*item), RowSourceMs(*item));
    const auto seconds = DurationSeconds(item->text(fcDuration).trimmed().toStdString());
    if (!seconds) return std::nullopt;
    return static_cast<int64_t>(*seconds * 1000);
}

int64_t MainWindow::rowMediaMs(int row) const { return rowDurationMs(row).value_or(0); }

int64_t MainWindow::checkedMediaMs() const {
    int64_t total = 0;
    for (int i = 0; i < rowCount(); ++i)
        if (rowToConvert(i)) total += rowMediaMs(i);
    return total;
}

void MainWindow::scheduleEstimates() {
    if (estimatesDue_ || closing_) return;
    estimatesDue_ = true;
    QTimer::singleShot(0, this, [this] {
        estimatesDue_ = false;
        if (!batchRunning() && !closing_) showEstimates();
    });
}

std::optional<std::vector<int64_t>> MainWindow::estimateRows() const {
    TOutputOptions options;
    try {
        InitOutputOptions(options);
        ApplyProfile(profile, options);
    } catch (const std::exception&) {
        return std::nullopt;  // a list without a choice: Convert will say so
    }
    // A size to fit in: the rate that fills it over the row's length, within
    // what the device takes (a short clip gets the device's rate).
    const int megabytes = TargetMegabytesOf(profile.ComboVideoBitrate.Text());
    const TheAVCodec* row = FindAVCodec(profile.ComboOutputFormat.Text());
    std::vector<int64_t> bytes;
    for (int i = 0; i < rowCount(); ++i) {
        const bool pictures = !rowAt(i)->text(fcVideoSize).trimmed().isEmpty();
        TOutputOptions rowOptions = options;
        if (megabytes > 0 && pictures && row && rowMediaMs(i) > 0) {
            rowOptions.VideoBitrate = SizeTargetVideoBitrate(megabytes, rowMediaMs(i), options.AudioBitrate);
            ApplyDeviceSettings(*row, {}, rowOptions);
        }
        bytes.push_back(EstimateOutputBytes(rowOptions, rowMediaMs(i) / 1000.0, pictures));
    }
    return bytes;
}

int64_t MainWindow::checkedTotal(const std::vector<int64_t>& rowBytes) const {
    int64_t total = 0;
    for (int i = 0; i < rowCount() && i < static_cast<int>(rowBytes.size()); ++i)
        if (rowToConvert(i)) total += rowBytes[i];
    return total;
}

std::optional<int64_t> MainWindow::freeOutputBytes() const {
    // A folder not made yet: the file system it would be made on.
    QDir folder(outputFolderEdit->text().trimmed());
    if (outputFolderEdit->text().trimmed().isEmpty() || !folder.isAbsolute()) return std::nullopt;
    while (!folder.exists() && !folder.isRoot()) folder.setPath(QFileInfo(folder.path()).path());
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    return storage.bytesAvailable();
}

void MainWindow::showEstimates() {
    const auto rowBytes = estimateRows();
    if (!rowBytes) return;
    // The Output column's tooltip: the row's own (its path) and the estimate.
    for (int i = 0; i < rowCount(); ++i) {
        QTreeWidgetItem* row = rowAt(i);
        const QString path = row->toolTip(fcFileName);
        const int64_t bytes = (*rowBytes)[i];
        row->setToolTip(fcOutput,
                        bytes > 0 ? path + (path.isEmpty() ? "" : "\n") + "Output about " + SizeString(bytes) : path);
    }
    const int64_t total = checkedTotal(*rowBytes);
    if (total <= 0) {
        fileSizePanel->clear();
        return;
    }
    QString text = "Output about " + SizeString(total);
    if (const auto free = freeOutputBytes()) text += ", " + SizeString(*free) + " free";
    fileSizePanel->setText(text);
}

bool MainWindow::confirmFreeSpace() {
    const auto rowBytes = estimateRows();
    const auto free = freeOutputBytes();
    if (!rowBytes || !free) return true;
    const int64_t total = checkedTotal(*rowBytes);
    if (total <= *free) return true;
    return services_.dialogs.askYesNo(this,
                                      "The converted files may take about " + SizeString(total) + ", but only " +
                                          SizeString(*free) + " are free in the output folder.\r\nConvert anyway?",
                                      "Information");
}

}  // namespace vidmorph
