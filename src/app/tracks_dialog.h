// "Tracks": which audio and subtitle tracks of a file list row's file its
// conversion keeps. A check box per track (language, codec, channels,
// title and flags); the first audio track checked becomes the output's
// default. At least one audio track stays checked when the file has any.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "media_tracks.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vidmorph {

class TracksDialog final : public QDialog {
    Q_OBJECT
public:
    // ATracks of AFileName, with AAudio and ASubtitles checked.
    TracksDialog(const QString& fileName, const std::vector<TTrackInfo>& tracks, const std::vector<int>& audio,
                 const std::vector<int>& subtitles, QWidget* parent = nullptr);

    // The streams checked, in the file's order.
    std::vector<int> audioStreams() const;
    std::vector<int> subtitleStreams() const;

    std::vector<QCheckBox*> audioBoxes, subtitleBoxes;
    QLabel* hintLabel = nullptr;  // what the format does with them
    QPushButton* okButton = nullptr;

private:
    std::vector<TTrackInfo> tracks_;
    std::vector<int> audioIndexes_, subtitleIndexes_;
};

}  // namespace vidmorph
