// MainWindow's list across runs: the rows (files, check marks, trims and
// results with the file each wrote) are kept in the settings store, with
// the settings, as they change and when the window closes, and come back at
// the next start, in their order; a file that is gone since shows
// "Missing", unchecked; a row that ended "Done" comes back "Done" and
// unchecked (it is not converted again unless asked). Rows that ended
// "Done" leave the list with one menu entry.
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QTreeWidgetItem>

#include "additional_options.h"
#include "file_list_view.h"
#include "main_window.h"
#include "row_trim.h"

#include <utility>

#include <algorithm>

namespace vidmorph {

namespace {

const QString kQueueGroup = QStringLiteral("Queue");

}  // namespace

void MainWindow::scheduleSave() {
    if (savesChanges_ && !closing_ && !saveTimer_->isActive()) saveTimer_->start();
}

// One QSettings, one write: the settings and the list change together.
void MainWindow::saveState() {
    saveTimer_->stop();
    QSettings settings(SettingsOrganisation, SettingsApplication);
    if (optionsDialog) optionsDialog->writeValues(settings);
    if (savesList_) saveQueue(settings);
    settings.sync();
}

void MainWindow::saveQueue(QSettings& settings) const {
    settings.remove(kQueueGroup);
    if (rowCount() == 0) return;
    settings.beginWriteArray(kQueueGroup, rowCount());
    for (int i = 0; i < rowCount(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("File", rowAt(i)->text(fcFileName));
        settings.setValue("Checked", rowAt(i)->checkState(fcFileName) == Qt::Checked);
        const TTrim trim = RowTrim(*rowAt(i));
        if (!trim.Whole()) {
            settings.setValue("TrimStart", qint64{trim.StartMs});
            if (trim.EndMs) settings.setValue("TrimEnd", qint64{*trim.EndMs});
        }
        // The tracks chosen in its "Tracks…" dialog, when chosen.
        for (const auto& [key, role] : {std::pair{"AudioTracks", kAudioChoiceRole}, std::pair{"SubtitleTracks", kSubtitleChoiceRole}})
            if (const QString chosen = rowAt(i)->data(fcFileName, role).toString(); !chosen.isEmpty())
                settings.setValue(key, chosen);
        if (FileListView::hasResult(*rowAt(i))) {
            settings.setValue("Result", rowAt(i)->text(fcProgress));
            settings.setValue("ResultTip", rowAt(i)->toolTip(fcProgress));
            settings.setValue("Output", rowAt(i)->data(fcFileName, kOutputRole).toString());
        }
    }
    settings.endArray();
}

void MainWindow::restoreQueue() {
    if (batchRunning() || addingFiles_ || closing_) return;
    struct Entry {
        QString File;
        bool Checked;
        TTrim Trim;
        QString Result, ResultTip, Output;
        QString AudioTracks{}, SubtitleTracks{};
    };
    std::vector<Entry> entries;
    {
        QSettings settings(SettingsOrganisation, SettingsApplication);
        const int count = settings.beginReadArray(kQueueGroup);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const QString file = settings.value("File").toString();
            if (file.isEmpty()) continue;
            Entry entry{file, settings.value("Checked", true).toBool(), {}, settings.value("Result").toString(),
                        settings.value("ResultTip").toString(), settings.value("Output").toString()};
            entry.Trim.StartMs = std::max<qint64>(0, settings.value("TrimStart", 0).toLongLong());
            if (settings.contains("TrimEnd")) entry.Trim.EndMs = settings.value("TrimEnd").toLongLong();
            entry.AudioTracks = settings.value("AudioTracks").toString();
            entry.SubtitleTracks = settings.value("SubtitleTracks").toString();
            entries.push_back(entry);
        }
        settings.endArray();
    }
    addingFiles_ = true;
    for (const Entry& entry : entries) {
        if (closing_) break;
        if (QFileInfo::exists(entry.File)) {
            addProbedRows({entry.File});
        } else {
            QTreeWidgetItem* missing = fileList->addRow(entry.File, {"", "", "", "", "Missing"});
            missing->setData(fcFileName, kUnreadableRole, true);
            missing->setToolTip(fcProgress, "The file is no longer there");
        }
        QTreeWidgetItem* row = rowAt(rowCount() - 1);
        if (!row || row->text(fcFileName) != entry.File) continue;
        const bool readable = !FileListView::isUnreadable(row);
        const bool done = entry.Result == "Done";
        row->setCheckState(fcFileName, entry.Checked && readable && !done ? Qt::Checked : Qt::Unchecked);
        if (!readable) continue;
        if (!entry.Trim.Whole() && !TrimProblem(entry.Trim, RowSourceMs(*row))) SetRowTrim(*row, entry.Trim);
        row->setData(fcFileName, kAudioChoiceRole, entry.AudioTracks);
        row->setData(fcFileName, kSubtitleChoiceRole, entry.SubtitleTracks);
        if (!entry.Result.isEmpty()) {
            row->setText(fcProgress, entry.Result);
            row->setToolTip(fcProgress, entry.ResultTip);
            if (!entry.Output.isEmpty()) row->setData(fcFileName, kOutputRole, entry.Output);
        }
    }
    addingFiles_ = false;
}

void MainWindow::onRemoveConvertedItemsTriggered() {
    if (batchRunning() || addingFiles_) return;
    for (int i = rowCount() - 1; i >= 0; --i)
        if (rowAt(i)->text(fcProgress) == "Done") delete rowAt(i);
}

}  // namespace vidmorph
