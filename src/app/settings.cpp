// AdditionalOptionsDialog's settings: five values, the files converted at once,
// the preset the format list shows and each row's remembered choices in the
// per-user store (QSettings of "Zentrovo" / "Vidmorph"). A missing string
// reads as empty; a missing or unreadable integer is a failed read.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <optional>

#include "additional_options.h"
#include "main_window.h"

namespace vidmorph {

namespace {

// The store's name of the drop-down count, and the name an earlier version
// wrote it under by mistake (keys are compared with case).
const QString kDropDownItems = QStringLiteral("DropDownItems");
const QString kMisspeltDropDownItems = QStringLiteral("dropDownItems");

// A store written under the misspelt name keeps its value under the right
// one; the misspelt name goes.
void renameMisspeltValues(QSettings& settings) {
    if (!settings.contains(kMisspeltDropDownItems)) return;
    if (!settings.contains(kDropDownItems)) settings.setValue(kDropDownItems, settings.value(kMisspeltDropDownItems));
    settings.remove(kMisspeltDropDownItems);
}

std::optional<int> readInteger(const QSettings& settings, const QString& name) {
    const QVariant value = settings.value(name);
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

// The rows' remembered choices come first: a failed read writes the store
// back at once, with them.
void AdditionalOptionsDialog::readSettings() {
    {
        QSettings settings(SettingsOrganisation, SettingsApplication);
        renameMisspeltValues(settings);
        mainWindow_.rowChoices().read(settings);
    }
    if (!readValues()) writeSettings();
    readLaterValues();
}

// A store written before these values existed has none: the defaults stay.
void AdditionalOptionsDialog::readLaterValues() {
    const QSettings settings(SettingsOrganisation, SettingsApplication);
    const std::optional<int> count = readInteger(settings, "FilesAtOnce");
    if (count && *count >= filesAtOnceSpin->minimum() && *count <= filesAtOnceSpin->maximum())
        filesAtOnceSpin->setValue(*count);
    if (const std::optional<int> own = readInteger(settings, "OwnProcess"); own && *own >= 0)
        ownProcessCheckBox->setChecked(*own != 0);
    const std::optional<int> limit = readInteger(settings, "NoProgressLimit");
    if (limit && *limit >= noProgressSpin->minimum() && *limit <= noProgressSpin->maximum())
        noProgressSpin->setValue(*limit);
    if (const std::optional<int> sdr = readInteger(settings, "HdrToSdr"); sdr && *sdr >= 0)
        hdrCombo->setCurrentIndex(*sdr != 0 ? 1 : 0);
    if (const std::optional<int> keep = readInteger(settings, "KeepLocation"); keep && *keep >= 0)
        keepLocationCheckBox->setChecked(*keep != 0);
    audioLanguagesEdit->setText(settings.value("AudioLanguages").toString());
    if (const std::optional<int> audio = readInteger(settings, "AudioTracks"); audio && *audio >= 0 && *audio <= 2)
        audioTracksCombo->setCurrentIndex(*audio);
    if (const std::optional<int> subtitles = readInteger(settings, "Subtitles"); subtitles && *subtitles >= 0 && *subtitles <= 2)
        subtitlesCombo->setCurrentIndex(*subtitles);
}

bool AdditionalOptionsDialog::readValues() {
    const QSettings settings(SettingsOrganisation, SettingsApplication);
    mainWindow_.outputFolderEdit->setText(settings.value("Output Folder").toString());

    const std::optional<int> format = readInteger(settings, "ComboOutputFormat");
    if (!format) return false;
    // An index past the list (a hand-edited or older store) would leave the
    // list blank and fail every file: the first format then. A preset is
    // found by its name (presets come and go between runs).
    if (*format >= 0) mainWindow_.restoreFormatEntry(*format, settings.value("Preset").toString());

    const std::optional<int> overwrite = readInteger(settings, "Overwrite");
    if (!overwrite) return false;
    overwriteCheckBox->setChecked(*overwrite != 0);

    const std::optional<int> dropDownItems = readInteger(settings, kDropDownItems);
    if (!dropDownItems) return false;
    if (*dropDownItems >= 0) dropDownCountSpin->setValue(*dropDownItems);

    const std::optional<int> letterBox = readInteger(settings, "LetterBox");
    if (!letterBox) return false;
    if (*letterBox >= 0) letterBoxCombo->setCurrentIndex(*letterBox < letterBoxCombo->count() ? *letterBox : -1);
    return true;
}

bool AdditionalOptionsDialog::writeSettings() {
    QSettings settings(SettingsOrganisation, SettingsApplication);
    writeValues(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void AdditionalOptionsDialog::writeValues(QSettings& settings) const {
    settings.setValue("Output Folder", mainWindow_.outputFolderEdit->text());
    settings.setValue("ComboOutputFormat", mainWindow_.profile.ComboOutputFormat.ItemIndex());
    settings.setValue("Overwrite", overwriteCheckBox->isChecked() ? 1 : 0);
    settings.setValue(kDropDownItems, dropDownCountSpin->value());
    settings.setValue("LetterBox", letterBoxCombo->currentIndex());
    settings.setValue("FilesAtOnce", filesAtOnceSpin->value());
    settings.setValue("OwnProcess", ownProcessCheckBox->isChecked() ? 1 : 0);
    settings.setValue("NoProgressLimit", noProgressSpin->value());
    settings.setValue("HdrToSdr", hdrCombo->currentIndex() == 1 ? 1 : 0);
    settings.setValue("KeepLocation", keepLocationCheckBox->isChecked() ? 1 : 0);
    settings.setValue("AudioLanguages", audioLanguagesEdit->text().trimmed());
    settings.setValue("AudioTracks", audioTracksCombo->currentIndex());
    settings.setValue("Subtitles", subtitlesCombo->currentIndex());
    if (const QString preset = mainWindow_.shownPresetName(); !preset.isEmpty())
        settings.setValue("Preset", preset);
    else
        settings.remove("Preset");
    mainWindow_.rowChoices().write(settings);
}

}  // namespace vidmorph
