// MainWindow's list across runs: the rows (files and check marks) are kept
// in the settings store when the window closes and come back at the next
// start; a file that is gone since shows "Missing", unchecked. Rows that
// ended "Done" leave the list with one menu entry.
#include <QFileInfo>
#include <QSettings>
#include <QTreeWidgetItem>

#include "additional_options.h"
#include "file_list_view.h"
#include "main_window.h"

namespace vidmorph {

namespace {

const QString kQueueGroup = QStringLiteral("Queue");

}  // namespace

void MainWindow::saveQueue() const {
    QSettings settings(SettingsOrganisation, SettingsApplication);
    settings.remove(kQueueGroup);
    if (rowCount() == 0) return;
    settings.beginWriteArray(kQueueGroup, rowCount());
    for (int i = 0; i < rowCount(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("File", rowAt(i)->text(fcFileName));
        settings.setValue("Checked", rowAt(i)->checkState(fcFileName) == Qt::Checked);
    }
    settings.endArray();
}

void MainWindow::restoreQueue() {
    if (batchRunning() || addingFiles_ || closing_) return;
    struct Entry {
        QString File;
        bool Checked;
    };
    std::vector<Entry> entries;
    {
        QSettings settings(SettingsOrganisation, SettingsApplication);
        const int count = settings.beginReadArray(kQueueGroup);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const QString file = settings.value("File").toString();
            if (!file.isEmpty()) entries.push_back({file, settings.value("Checked", true).toBool()});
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
        if (row && row->text(fcFileName) == entry.File)
            row->setCheckState(fcFileName,
                               entry.Checked && !FileListView::isUnreadable(row) ? Qt::Checked : Qt::Unchecked);
    }
    addingFiles_ = false;
}

void MainWindow::onRemoveConvertedItemsTriggered() {
    if (batchRunning() || addingFiles_) return;
    for (int i = rowCount() - 1; i >= 0; --i)
        if (rowAt(i)->text(fcProgress) == "Done") delete rowAt(i);
}

}  // namespace vidmorph
