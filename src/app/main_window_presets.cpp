// MainWindow's presets: the user's own presets as the last group of the
// format list, and saving, renaming, deleting, importing and exporting them
// (the store is presets.h, the files in PresetFolder()).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <exception>
#include <functional>

#include "catalogue.h"
#include "dialogs.h"
#include "drop_down_combo.h"
#include "main_window.h"
#include "output_format.h"

namespace vidmorph {

namespace {

const QString kInformation = QStringLiteral("Information");
const QString kPresetFiles = QStringLiteral("Vidmorph presets (*.preset)");
constexpr int kPresetNameRole = Qt::UserRole + 2;  // beside kReadsAsRole

QString text(const std::string& s) { return QString::fromStdString(s); }

// The slider position of a preset's volume (100 %: the middle).
int volumePosition(int percent) {
    for (int position = 0; position <= 10; ++position)
        if (VolumeLabel(position) == std::to_string(percent) + "%") return position;
    return 5;
}

// Writes PRESET into the preset folder; a name taken asks first (under
// CAPTION) whether to replace that preset. False when the user said No, or
// the file could not be written (REFUSE has said why).
bool storePreset(IDialogs& dialogs, QWidget* parent, const TPreset& preset, const QString& caption,
                 const std::function<void(const QString&)>& refuse) {
    const TPresetShelf onDisk = LoadPresets(PresetFolder());
    const TPreset* taken = FindPreset(onDisk, preset.Name);
    if (taken &&
        !dialogs.askYesNo(parent, QString("A preset named \"%1\" exists already. Replace it?").arg(text(taken->Name)),
                          caption))
        return false;
    try {
        SavePreset(PresetFolder(), preset, taken != nullptr);
        return true;
    } catch (const std::exception& e) {
        refuse(text(e.what()));
        return false;
    }
}

}  // namespace

int MainWindow::catalogueEntries() const { return static_cast<int>(Catalogue().FormatList.size()); }

const TPreset* MainWindow::presetOfEntry(int index) const {
    const QVariant name = outputFormatCombo->itemData(index, kPresetNameRole);
    return name.isValid() ? FindPreset(presets_, name.toString().toStdString()) : nullptr;
}

const TPreset* MainWindow::shownPreset() const { return presetOfEntry(outputFormatCombo->currentIndex()); }

QString MainWindow::shownPresetName() const {
    const TPreset* preset = shownPreset();
    return preset ? text(preset->Name) : QString();
}

int MainWindow::presetEntry(const std::string& name) const {
    for (int i = catalogueEntries(); i < outputFormatCombo->count(); ++i)
        if (const TPreset* preset = presetOfEntry(i); preset && preset->Name == name) return i;
    return -1;
}

void MainWindow::reloadPresets(const std::string& show) {
    presets_ = LoadPresets(PresetFolder());
    fillPresetEntries(show);
    updatePresetActions();
}

void MainWindow::fillPresetEntries(const std::string& show) {
    const int shown = outputFormatCombo->currentIndex();
    const QString shownName = outputFormatCombo->itemData(shown, kPresetNameRole).toString();
    const QString shownRow = text(outputFormatList_.Text());
    const QSignalBlocker blocker(outputFormatCombo);
    while (outputFormatCombo->count() > catalogueEntries())
        outputFormatCombo->removeItem(outputFormatCombo->count() - 1);
    if (!presets_.Presets.empty()) outputFormatCombo->addItem(text(FormatListSeparator));
    for (const TPreset& preset : presets_.Presets) {
        const TheAVCodec* row = FindAVCodecByKey(preset.Format);
        if (!row) continue;  // never: the preset was read against this catalogue
        const int entry = outputFormatCombo->count();
        outputFormatCombo->addItem(QString("★ %1 (*.%2)").arg(text(preset.Name), text(row->Extension).toLower()));
        outputFormatCombo->setItemData(entry, text(row->DisplayName), kReadsAsRole);
        outputFormatCombo->setItemData(entry, text(preset.Name), kPresetNameRole);
        outputFormatCombo->setItemData(entry, "Preset of " + text(row->DisplayName), Qt::ToolTipRole);
    }

    // What the list showed, unless told otherwise: the same preset under its
    // name, or the row of one gone (the lists keep what they show).
    int entry = presetEntry(show.empty() ? shownName.toStdString() : show);
    if (entry < 0) entry = shown < catalogueEntries() ? shown : IndexOfText(outputFormatList_, shownRow.toStdString());
    outputFormatList_.SetItemIndex(entry);
    if (entry >= 0) profile.PreviousFormatIndex = entry;
}

void MainWindow::applyShownPreset(const TPreset& preset) {
    const int entry = outputFormatCombo->currentIndex();
    profile.DropDownCount = dropDownItems();
    const std::string problem = ApplyPreset(preset, profile);  // shows the row's entry meanwhile
    outputFormatList_.SetItemIndex(entry);
    profile.PreviousFormatIndex = entry;
    volumeSlider->setValue(volumePosition(preset.Volume));
    if (!problem.empty())
        mainStatusBar->showMessage(
            QString("The preset \"%1\" is not all applied: %2").arg(text(preset.Name), text(problem)), 10000);
}

void MainWindow::restoreFormatEntry(int index, const QString& preset) {
    int entry = index < outputFormatCombo->count() ? index : 0;
    if (const int named = preset.isEmpty() ? -1 : presetEntry(preset.toStdString()); named >= 0)
        entry = named;
    else if (entry >= catalogueEntries())
        entry = 0;
    outputFormatList_.SetItemIndex(entry);
}

void MainWindow::updatePresetActions() {
    const bool preset = shownPreset() != nullptr;
    exportPresetAction->setEnabled(preset);
    renamePresetAction->setVisible(preset);
    deletePresetAction->setVisible(preset);
    presetProblemsAction->setVisible(!presets_.Problems.empty());
}

void MainWindow::sayPresetProblems() {
    const auto count = presets_.Problems.size();
    if (count == 0) return;
    mainStatusBar->showMessage(count == 1 ? text(presets_.Problems.front())
                                          : QString("%1 preset files are not read in full: the Output Format list's "
                                                    "menu says which and why")
                                                .arg(count),
                               30000);
}

// Asked for: the files and what was wrong with each.
void MainWindow::onPresetProblemsTriggered() {
    QString message = "Some preset files are not read in full:\n";
    for (const std::string& problem : presets_.Problems) message += "\n" + text(problem);
    services_.dialogs.showMessage(this, message, kInformation);
}

int MainWindow::volumePercent() const {
    return QString::fromStdString(VolumeLabel(volumeSlider->value())).chopped(1).toInt();
}

void MainWindow::onFormatListContextMenu(const QPoint& position) {
    if (!popupEnabled_) return;
    updatePresetActions();
    formatListMenu->popup(outputFormatCombo->mapToGlobal(position));
}

// The name is asked; a name taken asks whether to replace that preset. The
// new preset is then the entry the list shows (its lists show its choices).
void MainWindow::onSavePresetTriggered() {
    const std::optional<QString> answer =
        services_.dialogs.askText(this, "Save As Preset", "Name of the preset:", shownPresetName());
    if (!answer) return;
    const std::string name = answer->trimmed().toStdString();
    const auto refuse = [this](const QString& why) {
        services_.dialogs.showMessage(this, "The preset cannot be saved: " + why, kInformation);
    };
    if (const std::string problem = PresetNameProblem(name); !problem.empty()) return refuse(text(problem));
    if (storePreset(services_.dialogs, this, PresetOf(profile, name, volumePercent()), "Save As Preset", refuse))
        reloadPresets(name);
}

void MainWindow::onRenamePresetTriggered() {
    const TPreset* shown = shownPreset();
    if (!shown) return;
    const std::string oldName = shown->Name;
    const std::optional<QString> answer =
        services_.dialogs.askText(this, "Rename Preset", "New name of the preset:", text(oldName));
    if (!answer) return;
    const std::string name = answer->trimmed().toStdString();
    if (name == oldName) return;
    try {
        RenamePreset(PresetFolder(), oldName, name);  // checks the name
    } catch (const std::exception& e) {
        services_.dialogs.showMessage(this, "The preset cannot be renamed: " + text(e.what()), kInformation);
        return;
    }
    reloadPresets(name);
}

// The list then shows the preset's row, its lists as they are.
void MainWindow::onDeletePresetTriggered() {
    const TPreset* shown = shownPreset();
    if (!shown) return;
    const std::string name = shown->Name;
    if (!services_.dialogs.askYesNo(this, QString("Delete the preset \"%1\"?").arg(text(name)), "Delete Preset"))
        return;
    try {
        DeletePreset(PresetFolder(), name);
    } catch (const std::exception& e) {
        services_.dialogs.showMessage(this, "The preset cannot be deleted: " + text(e.what()), kInformation);
    }
    reloadPresets();
}

// The file is read and checked against the catalogue first: a broken one is
// said and not taken. The list keeps what it shows.
void MainWindow::onImportPresetTriggered() {
    const QString file = services_.dialogs.openFile(this, "Import Preset", kPresetFiles);
    if (file.isEmpty()) return;
    const auto refuse = [this, &file](const QString& why) {
        services_.dialogs.showMessage(this, QString("\"%1\" cannot be imported:\n\n%2").arg(file, why), kInformation);
    };
    TPreset preset;
    try {
        preset = ReadPreset(QFile::encodeName(file).toStdString());
    } catch (const std::exception& e) {
        return refuse(text(e.what()));
    }
    if (!storePreset(services_.dialogs, this, preset, "Import Preset", refuse)) return;
    reloadPresets();
    QString imported =
        QString("Imported the preset \"%1\": it is at the end of the Output Format list").arg(text(preset.Name));
    if (const std::string note = IgnoredKeysNote(preset); !note.empty()) imported += " (" + text(note) + ")";
    mainStatusBar->showMessage(imported, 10000);
}

// The preset's file as it is, where the user chooses.
void MainWindow::onExportPresetTriggered() {
    const TPreset* shown = shownPreset();
    if (!shown) return;
    const QString source = QFile::decodeName(shown->File.c_str());
    const QString target = services_.dialogs.saveFile(
        this, "Export Preset", QDir::home().filePath(QFileInfo(source).fileName()), kPresetFiles, "preset");
    if (target.isEmpty()) return;
    QFile in(source);
    QSaveFile out(target);
    const bool read = in.open(QIODevice::ReadOnly);
    const QByteArray bytes = read ? in.readAll() : QByteArray();
    if (!read || in.error() != QFileDevice::NoError || !out.open(QIODevice::WriteOnly) ||
        out.write(bytes) != bytes.size() || !out.commit()) {
        const QString why = read ? out.errorString() : in.errorString();
        services_.dialogs.showMessage(this, QString("The preset cannot be exported to \"%1\": %2").arg(target, why),
                                      kInformation);
    }
}

}  // namespace vidmorph
