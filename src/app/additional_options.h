// AdditionalOptionsDialog: the Additional Options dialog ("Video Zoom", "Aspect Ratio",
// overwriting, the format list's drop-down count, the files converted at
// once, worker processes) and the settings it loads into the main window
// at start (the window writes them as they change and when it closes).
#pragma once

#include <QDialog>

#include "track_choice.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;

namespace vidmorph {

class MainWindow;

class AdditionalOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    // Builds the dialog as a child of the main window, attaches itself to
    // it and reads the settings into both.
    explicit AdditionalOptionsDialog(MainWindow& mainWindow);

    // Loads the five settings; a missing or unreadable integer saves the
    // values as they stand at once and skips the rest. "FilesAtOnce" comes
    // after them; missing or out of range, it is the number of cores. Then
    // "OwnProcess" (default on), "NoProgressLimit" (default 120 s),
    // "HdrToSdr" and "KeepLocation" (default off), "AudioLanguages",
    // "AudioTracks" and "Subtitles" (default: the default track, text subtitles).
    void readSettings();
    // Saves the settings; false when the store could not be written.
    bool writeSettings();
    // Puts the settings into SETTINGS, to be written with whatever else it
    // holds (one write of the store).
    void writeValues(QSettings& settings) const;

    // Files the queue converts side by side (1 to the number of cores).
    int filesAtOnce() const;
    // The engine's option lines for the HDR choice and the location box.
    std::string engineLines() const;
    // The tracks a row keeps that has no choice of its own ("Tracks…").
    TAudioChoice audioChoice() const;
    TSubtitleChoice subtitleChoice() const;

    QComboBox* letterBoxCombo = nullptr;
    QComboBox* aspectRatioCombo = nullptr;
    QCheckBox* overwriteCheckBox = nullptr;
    QSpinBox* dropDownCountSpin = nullptr;
    QSpinBox* filesAtOnceSpin = nullptr;
    // Each file converts in a worker process of its own (a crash then
    // fails that file only); off: in the window's process.
    QCheckBox* ownProcessCheckBox = nullptr;
    // Seconds a converting file may go without progress before it fails.
    QSpinBox* noProgressSpin = nullptr;
    // HDR sources: kept where the format holds HDR (0), or converted to SDR (1).
    QComboBox* hdrCombo = nullptr;
    // A source's location tag goes into the outputs (default off).
    QCheckBox* keepLocationCheckBox = nullptr;
    // Tracks: preferred audio languages ("eng, deu"), which audio tracks
    // (0 the default one or the first preferred, 1 every preferred, 2 all)
    // and subtitles (0 the text ones, 1 none, 2 all).
    QLineEdit* audioLanguagesEdit = nullptr;
    QComboBox* audioTracksCombo = nullptr;
    QComboBox* subtitlesCombo = nullptr;
    QPushButton* doneButton = nullptr;

public slots:
    void onDropDownCountChanged();
    void onAspectRatioChanged();
    void onLetterBoxChanged();
    void onDoneClicked();

private:
    bool readValues();  // false at the first failed read
    // The values added after the five ("FilesAtOnce", "OwnProcess",
    // "NoProgressLimit"): a store without them keeps the defaults.
    void readLaterValues();

    MainWindow& mainWindow_;
};

// The processor's cores (at least 1).
int CoreCount();

// The settings store's organisation and application names.
inline constexpr const char* SettingsOrganisation = "Zentrovo";
inline constexpr const char* SettingsApplication = "Vidmorph";

}  // namespace vidmorph
