/*
 * Shows a check box for each audio and subtitle track and reports the checked ones as stream
 * numbers. The constructor fills a vector of boxes and one of stream numbers for each kind, in
 * step, and the two getters walk each pair by position. The OK button's state comes from the same
 * audio getter.
 */
#include "tracks_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vidmorph {

TracksDialog::TracksDialog(const QString& fileName, const std::vector<TTrackInfo>& tracks,
                           const std::vector<int>& audio, const std::vector<int>& subtitles, QWidget* parent)
    : QDialog(parent), tracks_(tracks) {
    setObjectName("TracksDialog");
    setWindowTitle("Tracks");
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(fileName, this);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(name);
    // Serves both kinds of track. The box and its stream number are appended together, so entry i
    // of one vector belongs to entry i of the other; a track skipped for its kind adds to neither.
    const auto group = [&](const QString& title, TTrackKind kind, const std::vector<int>& checked,
                           std::vector<QCheckBox*>& boxes, std::vector<int>& indexes) {
        auto* box = new QGroupBox(title, this);
        auto* inner = new QVBoxLayout(box);
        for (const TTrackInfo& t : tracks_) {
            if (t.Kind != kind) continue;
            const QString text = QString("#%1  %2%3")
                                     .arg(t.Index)
                                     .arg(QString::fromStdString(TrackText(t)))
                                     .arg(t.Bitmap ? "  (picture subtitles)" : "");
            auto* check = new QCheckBox(text, box);
            // A number in the given choice that no listed track of this kind has checks nothing,
            // and so is not reported back.
            check->setChecked(std::find(checked.begin(), checked.end(), t.Index) != checked.end());
            check->setAccessibleName(text);
            inner->addWidget(check);
            boxes.push_back(check);
            indexes.push_back(t.Index);
        }
        if (boxes.empty()) inner->addWidget(new QLabel("None", box));
        layout->addWidget(box);
    };
    group("&Audio", TTrackKind::Audio, audio, audioBoxes, audioIndexes_);
    group("&Subtitles", TTrackKind::Subtitle, subtitles, subtitleBoxes, subtitleIndexes_);
    hintLabel = new QLabel(
        "The first audio track checked is the output's default. Today's video formats keep every track checked "
        "(subtitles in the format's own kind, picture subtitles in MKV only); formats for a device keep the first "
        "audio track and no subtitles.",
        this);
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TracksDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TracksDialog::reject);
    // A file with sound keeps at least one audio track.
    const auto check = [this] { okButton->setEnabled(audioBoxes.empty() || !audioStreams().empty()); };
    for (QCheckBox* box : audioBoxes) connect(box, &QCheckBox::toggled, this, check);
    // The toggled signal comes only with a change, so the opening state is set here: with audio
    // tracks listed but none checked, OK starts disabled.
    check();
}

// The result follows the order of the track list, not that of the choice passed in: with tracks 1
// and 2 listed, a choice of 2,1 comes back as 1,2.
std::vector<int> TracksDialog::audioStreams() const {
    std::vector<int> streams;
    for (std::size_t i = 0; i < audioBoxes.size(); ++i)
        if (audioBoxes[i]->isChecked()) streams.push_back(audioIndexes_[i]);
    return streams;
}

// May be empty even when the file has subtitles, as no check holds OK back for them.
std::vector<int> TracksDialog::subtitleStreams() const {
    std::vector<int> streams;
    for (std::size_t i = 0; i < subtitleBoxes.size(); ++i)
        if (subtitleBoxes[i]->isChecked()) streams.push_back(subtitleIndexes_[i]);
    return streams;
}

}  // namespace vidmorph
