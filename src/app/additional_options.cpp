/*
 * Builds the Additional Options dialog and turns the state of its controls into the values a
 * conversion needs. The constructor creates and fills the controls, connects the handlers,
 * attaches the dialog to the main window, reads the settings, and only then connects the saving of
 * changes. The getters keep no copy: they read the controls at each call, so a change counts from
 * the next call on, without waiting for Done. Combo boxes are read by item index, which ties the
 * order of their items to the code that reads them.
 */
#include "additional_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRegularExpression>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "main_window.h"
#include "vista_font.h"

namespace vidmorph {

// hardware_concurrency() may return 0 when the number is unknown; the floor of 1 keeps the range
// of the files-at-once box, 1 to CoreCount(), from being empty.
int CoreCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

AdditionalOptionsDialog::AdditionalOptionsDialog(MainWindow& mainWindow)
    : QDialog(&mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
    setObjectName("optionsDialog");
    setWindowTitle("Additional Options");
    useDesignFont(*this);
    if (isVistaOrLater()) useVistaFont(*this);

    auto* column = new QVBoxLayout(this);
    // The layout holds the dialog at its size hint, so the user cannot resize it and it follows
    // its contents.
    column->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog border

    auto* video = new QGroupBox(" Video Options ", this);
    auto* videoGrid = new QGridLayout(video);
    letterBoxCombo = new QComboBox(video);
    letterBoxCombo->setObjectName("letterBoxCombo");
    aspectRatioCombo = new QComboBox(video);
    aspectRatioCombo->setObjectName("aspectRatioCombo");
    videoGrid->addWidget(new QLabel("Video Zoom : ", video), 0, 0);
    videoGrid->addWidget(letterBoxCombo, 0, 1);
    videoGrid->addWidget(new QLabel("Aspect Ratio : ", video), 1, 0);
    videoGrid->addWidget(aspectRatioCombo, 1, 1);
    hdrCombo = new QComboBox(video);
    hdrCombo->setObjectName("hdrCombo");
    // engineLines() tests for index 1, "Convert to SDR"; a new item placed before it would change
    // what that test means.
    hdrCombo->addItems({"Keep HDR where the format holds it", "Convert to SDR"});
    hdrCombo->setToolTip("HDR10 and HLG sources (what phones record): the HEVC and AV1 formats can keep them HDR; "
                         "every other format converts them to SDR");
    videoGrid->addWidget(new QLabel("HDR Sources : ", video), 2, 0);
    videoGrid->addWidget(hdrCombo, 2, 1);
    videoGrid->setColumnStretch(1, 1);
    column->addWidget(video);

    auto* general = new QGroupBox(" General Options ", this);
    auto* generalGrid = new QGridLayout(general);
    overwriteCheckBox = new QCheckBox("Overwrite Existing File With The Same Name", general);
    overwriteCheckBox->setObjectName("overwriteCheckBox");
    dropDownCountSpin = new QSpinBox(general);
    dropDownCountSpin->setObjectName("dropDownCountSpin");
    dropDownCountSpin->setRange(26, 47);
    // The values set while building are the defaults, which stand wherever readSettings() puts
    // nothing else in their place.
    dropDownCountSpin->setValue(27);
    generalGrid->addWidget(overwriteCheckBox, 0, 0, 1, 2);
    generalGrid->addWidget(new QLabel("Drop Down Items in Output Format List", general), 1, 0);
    generalGrid->addWidget(dropDownCountSpin, 1, 1);
    filesAtOnceSpin = new QSpinBox(general);
    filesAtOnceSpin->setObjectName("filesAtOnceSpin");
    // The range comes before the value because a new QSpinBox stops at 99 and setValue() clamps:
    // on a machine with 128 cores the reverse order would leave 99.
    filesAtOnceSpin->setRange(1, CoreCount());
    filesAtOnceSpin->setValue(CoreCount());
    filesAtOnceSpin->setToolTip("Files converting side by side; each gets its share of the processor's cores");
    generalGrid->addWidget(new QLabel("Files converted at once", general), 2, 0);
    generalGrid->addWidget(filesAtOnceSpin, 2, 1);
    ownProcessCheckBox = new QCheckBox("Convert each file in its own process", general);
    ownProcessCheckBox->setObjectName("ownProcessCheckBox");
    ownProcessCheckBox->setChecked(true);
    ownProcessCheckBox->setToolTip("A crash while converting a file then fails that file only; the window and the "
                                   "other files go on");
    generalGrid->addWidget(ownProcessCheckBox, 3, 0, 1, 2);
    noProgressSpin = new QSpinBox(general);
    noProgressSpin->setObjectName("noProgressSpin");
    // Here too the range has to come first: with the initial maximum of 99, setting 120 would give
    // 99 seconds.
    noProgressSpin->setRange(10, 3600);
    noProgressSpin->setValue(120);
    noProgressSpin->setSuffix(" s");
    noProgressSpin->setToolTip("A file converting in its own process that makes no progress this long fails");
    generalGrid->addWidget(new QLabel("Give up on a file without progress after", general), 4, 0);
    generalGrid->addWidget(noProgressSpin, 4, 1);
    keepLocationCheckBox = new QCheckBox("Keep location in converted files", general);
    keepLocationCheckBox->setObjectName("keepLocationCheckBox");
    keepLocationCheckBox->setToolTip("Where a phone clip was shot: left out of the converted files unless checked");
    generalGrid->addWidget(keepLocationCheckBox, 5, 0, 1, 2);
    column->addWidget(general);

    // Films and series: which of their tracks the files keep.
    auto* tracks = new QGroupBox(" Tracks ", this);
    auto* tracksGrid = new QGridLayout(tracks);
    audioLanguagesEdit = new QLineEdit(tracks);
    audioLanguagesEdit->setObjectName("audioLanguagesEdit");
    audioLanguagesEdit->setPlaceholderText("eng, deu");
    audioLanguagesEdit->setToolTip("Languages in order of preference (ISO 639-2 codes: eng, deu, fra); a file with "
                                   "none of them keeps its default track");
    audioTracksCombo = new QComboBox(tracks);
    audioTracksCombo->setObjectName("audioTracksCombo");
    // audioChoice() reads these by position: 0 leaves the default mode, 1 takes every track but
    // keeps the languages, 2 takes every track and drops them.
    audioTracksCombo->addItems({"The default track, or the first preferred", "Every track in a preferred language",
                                "Every track"});
    subtitlesCombo = new QComboBox(tracks);
    subtitlesCombo->setObjectName("subtitlesCombo");
    // subtitleChoice() maps index 1 to None and 2 to All; the first item is its fallback.
    subtitlesCombo->addItems({"Text subtitles", "None", "All, picture subtitles too"});
    subtitlesCombo->setToolTip("Where the format holds them: MKV as they are, MP4 and MOV as timed text, WebM as "
                               "WebVTT; picture subtitles in MKV only");
    // The buddy makes the letter after the ampersand work as a shortcut that moves the focus to
    // the field: Alt+L, Alt+T and Alt+U here. The letters have to differ within the dialog.
    const auto label = [tracks](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, tracks);
        l->setBuddy(buddy);
        return l;
    };
    tracksGrid->addWidget(label("Audio &Languages : ", audioLanguagesEdit), 0, 0);
    tracksGrid->addWidget(audioLanguagesEdit, 0, 1);
    tracksGrid->addWidget(label("Audio &Tracks : ", audioTracksCombo), 1, 0);
    tracksGrid->addWidget(audioTracksCombo, 1, 1);
    tracksGrid->addWidget(label("S&ubtitles : ", subtitlesCombo), 2, 0);
    tracksGrid->addWidget(subtitlesCombo, 2, 1);
    tracksGrid->setColumnStretch(1, 1);
    column->addWidget(tracks);

    doneButton = new QPushButton("Done", this);
    doneButton->setObjectName("doneButton");
    doneButton->setDefault(true);
    column->addWidget(doneButton, 0, Qt::AlignRight);

    // Filled before the handlers are connected: the first item added to an empty combo box moves
    // its index from -1 to 0, which would otherwise call onAspectRatioChanged() during
    // construction.
    aspectRatioCombo->addItems({"Original", "4:3 (Standard", "16:9 (Wide Screen)"});
    aspectRatioCombo->setCurrentIndex(0);
    letterBoxCombo->addItems({"None", "LetterBox"});
    letterBoxCombo->setCurrentIndex(0);

    connect(dropDownCountSpin, &QSpinBox::valueChanged, this, &AdditionalOptionsDialog::onDropDownCountChanged);
    connect(aspectRatioCombo, &QComboBox::currentIndexChanged, this, &AdditionalOptionsDialog::onAspectRatioChanged);
    connect(letterBoxCombo, &QComboBox::activated, this, &AdditionalOptionsDialog::onLetterBoxChanged);
    connect(doneButton, &QPushButton::clicked, this, &AdditionalOptionsDialog::onDoneClicked);

    // Attached before the settings are read, because a value that changes during the reading fires
    // the handlers connected above, and these call into the main window.
    mainWindow_.attachOptions(this);
    readSettings();
    // What the user changes from here on is kept in the store.
    const auto changed = [this] { mainWindow_.scheduleSave(); };
    // These connections come after readSettings(), so that loading the stored values does not
    // itself schedule a save. Passing this as the context object ends each connection when the
    // dialog is destroyed.
    connect(overwriteCheckBox, &QCheckBox::toggled, this, changed);
    connect(ownProcessCheckBox, &QCheckBox::toggled, this, changed);
    connect(keepLocationCheckBox, &QCheckBox::toggled, this, changed);
    connect(hdrCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(audioTracksCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(subtitlesCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(audioLanguagesEdit, &QLineEdit::textChanged, this, changed);
    connect(letterBoxCombo, &QComboBox::currentIndexChanged, this, changed);
    // dropDownCountSpin now has two receivers; Qt calls them in the order of connection, so the
    // format list's handler runs before the save is scheduled.
    for (QSpinBox* spin : {dropDownCountSpin, filesAtOnceSpin, noProgressSpin})
        connect(spin, &QSpinBox::valueChanged, this, changed);
}

// The new count is not passed on; the main window is only told to go through its output format
// handling again.
void AdditionalOptionsDialog::onDropDownCountChanged() { mainWindow_.onOutputFormatChanged(); }

// The index is handed over as it is, so the items here must stand in the same order as those of
// the profile's list: the third, "16:9 (Wide Screen)", sets index 2.
void AdditionalOptionsDialog::onAspectRatioChanged() {
    mainWindow_.profile.ComboAspectRatio.SetItemIndex(aspectRatioCombo->currentIndex());
}

void AdditionalOptionsDialog::onLetterBoxChanged() {}

// There is nothing to apply or take back. close() only hides a dialog that lacks
// Qt::WA_DeleteOnClose, which the constructor does not set, so the getters can still read the
// controls afterwards.
void AdditionalOptionsDialog::onDoneClicked() { close(); }

int AdditionalOptionsDialog::filesAtOnce() const { return filesAtOnceSpin->value(); }

// Commas, semicolons and white space all separate words, and case does not matter: "eng, DEU; fr"
// gives eng and deu, in that order, while fr is dropped for its length. The order typed is kept as
// the order of preference, and a repeated code stays repeated.
TAudioChoice AdditionalOptionsDialog::audioChoice() const {
    TAudioChoice choice;
    // Three-letter codes only; anything else in the field is passed over.
    for (const QString& word : audioLanguagesEdit->text().split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts))
        if (const QString code = word.toLower(); code.size() == 3 && code.toStdString().find_first_not_of(
                                                                           "abcdefghijklmnopqrstuvwxyz") == std::string::npos)
            choice.Languages.push_back(code.toStdString());
    // The languages collected above stay in the choice; with no valid code typed, the result is
    // the same as for "Every track".
    if (audioTracksCombo->currentIndex() == 1) choice.Mode = TAudioChoice::All;
    // Replaces the whole choice instead of setting its mode, which empties the language list so
    // that no preference narrows the tracks.
    if (audioTracksCombo->currentIndex() == 2) choice = TAudioChoice{.Mode = TAudioChoice::All};
    return choice;
}

TSubtitleChoice AdditionalOptionsDialog::subtitleChoice() const {
    switch (subtitlesCombo->currentIndex()) {
        case 1: return {.Mode = TSubtitleChoice::None};
        case 2: return {.Mode = TSubtitleChoice::All};
        // Covers the first item, and also the index -1 of a combo box with no selection.
        default: return {};
    }
}

// Each option is a key=value line with its own line end, so further lines can be appended
// directly. With both controls set the text holds hdr=sdr and then keep_location=1; with neither
// it is empty.
std::string AdditionalOptionsDialog::engineLines() const {
    std::string lines;
    if (hdrCombo->currentIndex() == 1) lines += "hdr=sdr\n";
    if (keepLocationCheckBox->isChecked()) lines += "keep_location=1\n";
    return lines;
}

}  // namespace vidmorph
