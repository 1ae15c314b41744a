// The preview player: plays one file by name. The window uses four
// operations and hears of files that cannot be played; the real player is
// QMediaPlayer showing its picture in a QVideoWidget, tests use a
// replacement that records the calls.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QAudioDevice;
class QWidget;

namespace vidmorph {

class IPreviewPlayer {
public:
    virtual ~IPreviewPlayer() = default;
    virtual void setFileName(const QString& fileName) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

    // Called on the GUI thread with the player's reason when the file set
    // last cannot be played.
    std::function<void(const QString& reason)> onError;
};

// A QMediaPlayer (object name "PreviewMediaPlayer", a child of AVideoPanel)
// whose picture fills AVideoPanel (the video widget is named
// "MoviePlayer1"). Its sound goes to AAudioDevice; a null device (no sound
// server, no sound card) gives it no audio output at all, so the picture
// plays silently.
std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel, const QAudioDevice& audioDevice);
// The same on the desktop's default audio output.
std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel);

}  // namespace vidmorph
