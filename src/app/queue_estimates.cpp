// MainWindow's estimates: each row's output size (the Output column's
// tooltip) and the total against the output folder's free space (the file
// size panel) while no batch runs, Convert's question when the total does
// not fit, and the media lengths the batch's time estimate counts with.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStorageInfo>
#include <QStringList>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <climits>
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

QString MainWindow::choicesText() const {
    QStringList texts;
    for (const QComboBox* list : std::initializer_list<const QComboBox*>{outputFormatCombo, videoBitrateCombo, videoCodecCombo, videoSizeCombo,
                                  videoFramerateCombo, audioBitrateCombo, audioCodecCombo, audioChannelsCombo,
                                  samplingRateCombo})
        texts << list->currentText();
    return texts.join('\n') + '\n' + QString::number(volumeSlider->value());
}

std::optional<std::vector<MainWindow::RowEstimate>> MainWindow::estimateRows() const {
    TOutputOptions options;
    try {
        InitOutputOptions(options);
        ApplyProfile(profile, options);
    } catch (const std::exception&) {
        return std::nullopt;  // a list without a choice: Convert will say so
    }
    const std::string quality = profile.ComboVideoBitrate.Text();
    const TheAVCodec* row = FindAVCodec(profile.ComboOutputFormat.Text());
    const QString choices = choicesText();
    std::vector<RowEstimate> estimates;
    for (int i = 0; i < rowCount(); ++i) {
        const QTreeWidgetItem& item = *rowAt(i);
        const auto size = ReadVideoSize(item.text(fcVideoSize).section(' ', 0, 0).toStdString());
        const bool pictures = size.has_value();
        const double seconds = rowMediaMs(i) / 1000.0;
        // The row's own job, as Convert builds it (a size to fit in: the rate
        // that fills it over the row's length, within what the device takes);
        // the lists' options where it cannot be built.
        const TQueuedFile file = rowJob(item, outputFolderEdit->text(), RowTrim(item), nullptr, 0);
        TOutputOptions rowOptions =
            file.Kind == TQueuedFile::Convert && file.Job.OptionsProblem.empty() ? file.Job.Output : options;
        RowEstimate estimate;
        estimate.about = estimate.most = EstimateOutputBytes(rowOptions, seconds, pictures);
        // A constant quality: what its encoder writes for the row's pictures,
        // or what a Preview Result of this file with these choices wrote.
        if (row && pictures && rowOptions.VideoBitrate <= 0) {
            if (const auto rate = ConstantQualityRate(*row, quality, rowOptions, size->first, size->second,
                                                      item.text(fcFrameRate).trimmed().toDouble())) {
                rowOptions.VideoBitrate = static_cast<int>(std::min<int64_t>(rate->Likely, INT32_MAX));
                estimate.about = EstimateOutputBytes(rowOptions, seconds, true);
                rowOptions.VideoBitrate = static_cast<int>(std::min<int64_t>(rate->Most, INT32_MAX));
                estimate.most = EstimateOutputBytes(rowOptions, seconds, true);
            }
        }
        if (previewRate_.bytesPerMs > 0 && previewRate_.file == item.text(fcFileName) && previewRate_.choices == choices) {
            estimate.about = static_cast<int64_t>(previewRate_.bytesPerMs * rowMediaMs(i));
            estimate.most = std::max(estimate.most, estimate.about);
        }
        estimates.push_back(estimate);
    }
    return estimates;
}

MainWindow::RowEstimate MainWindow::checkedTotal(const std::vector<RowEstimate>& rows) const {
    RowEstimate total;
    for (int i = 0; i < rowCount() && i < static_cast<int>(rows.size()); ++i)
        if (rowToConvert(i)) {
            total.about += rows[static_cast<std::size_t>(i)].about;
            total.most += rows[static_cast<std::size_t>(i)].most;
        }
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
    const auto rows = estimateRows();
    if (!rows) return;
    // The Output column's tooltip: the row's own (its path) and the estimate.
    for (int i = 0; i < rowCount(); ++i) {
        QTreeWidgetItem* row = rowAt(i);
        const QString path = row->toolTip(fcFileName);
        const int64_t bytes = (*rows)[static_cast<std::size_t>(i)].about;
        row->setToolTip(fcOutput,
                        bytes > 0 ? path + (path.isEmpty() ? "" : "\n") + "Output about " + SizeString(bytes) : path);
    }
    const RowEstimate total = checkedTotal(*rows);
    if (total.about <= 0) {
        fileSizePanel->clear();
        return;
    }
    const auto free = freeOutputBytes();
    QString text = "Output about " + SizeString(total.about);
    // What the files may take at most, where the folder could not hold it.
    if (free && total.most > *free && total.most > total.about) text += " (up to " + SizeString(total.most) + ")";
    if (free) text += ", " + SizeString(*free) + " free";
    fileSizePanel->setText(text);
}

bool MainWindow::confirmFreeSpace() {
    const auto rows = estimateRows();
    const auto free = freeOutputBytes();
    if (!rows || !free) return true;
    const RowEstimate total = checkedTotal(*rows);
    if (total.most <= *free) return true;
    const QString most = total.most > total.about ? " (up to " + SizeString(total.most) + ")" : QString();
    return services_.dialogs.askYesNo(this,
                                      "The converted files may take about " + SizeString(total.about) + most +
                                          ", but only " + SizeString(*free) +
                                          " are free in the output folder.\r\nConvert anyway?",
                                      "Information");
}

}  // namespace vidmorph
