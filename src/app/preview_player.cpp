#include "preview_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace vidmorph {

namespace {

class MediaPreview final : public IPreviewPlayer {
public:
    MediaPreview(QWidget& videoPanel, const QAudioDevice& audioDevice)
        : video_(new QVideoWidget(&videoPanel)), player_(new QMediaPlayer(&videoPanel)) {
        video_->setObjectName("MoviePlayer1");
        auto* layout = new QVBoxLayout(&videoPanel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(video_);
        player_->setObjectName("PreviewMediaPlayer");
        // Without a device the player gets no output: an output on no device
        // makes the backend try (and warn about) a sound server for every file.
        if (!audioDevice.isNull()) player_->setAudioOutput(new QAudioOutput(audioDevice, player_));
        player_->setVideoOutput(video_);
        QObject::connect(player_, &QMediaPlayer::errorOccurred, player_,
                         [this](QMediaPlayer::Error error, const QString& reason) {
                             if (error != QMediaPlayer::NoError && onError) onError(reason);
                         });
    }
    ~MediaPreview() override {
        if (!player_) return;
        QObject::disconnect(player_, nullptr, player_, nullptr);
        player_->stop();
    }
    MediaPreview(const MediaPreview&) = delete;
    MediaPreview& operator=(const MediaPreview&) = delete;

    void setFileName(const QString& fileName) override {
        if (player_) player_->setSource(QUrl::fromLocalFile(fileName));
    }
    void play() override {
        if (player_) player_->play();
    }
    void pause() override {
        if (player_) player_->pause();
    }
    void stop() override {
        if (player_) player_->stop();
    }

private:
    QVideoWidget* video_;   // owned by the panel
    QPointer<QMediaPlayer> player_;  // owned by the panel, its audio output by the player
};

}  // namespace

std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel, const QAudioDevice& audioDevice) {
    return std::make_unique<MediaPreview>(videoPanel, audioDevice);
}

std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel) {
    return makeMediaPreview(videoPanel, QMediaDevices::defaultAudioOutput());
}

}  // namespace vidmorph
