// The preview player: plays one file by name. The window uses four
// operations; the real player is QMediaPlayer showing its picture in a
// QVideoWidget, tests use a replacement that records the calls.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace vidmorph {

class IPreviewPlayer {
public:
    virtual ~IPreviewPlayer() = default;
    virtual void setFileName(const QString& fileName) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
};

// A QMediaPlayer with sound output whose picture fills AVideoPanel (the
// video widget is named "MoviePlayer1").
std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel);

}  // namespace vidmorph
