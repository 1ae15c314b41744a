#include "preview_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace vidmorph {

namespace {

class MediaPreview final : public IPreviewPlayer {
public:
    explicit MediaPreview(QWidget& videoPanel) : video_(new QVideoWidget(&videoPanel)) {
        video_->setObjectName("MoviePlayer1");
        auto* layout = new QVBoxLayout(&videoPanel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(video_);
        player_.setAudioOutput(&audio_);
        player_.setVideoOutput(video_);
    }
    ~MediaPreview() override { player_.stop(); }

    void setFileName(const QString& fileName) override { player_.setSource(QUrl::fromLocalFile(fileName)); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }

private:
    QVideoWidget* video_;  // owned by the panel
    QAudioOutput audio_;   // outlives the player that plays into it
    QMediaPlayer player_;
};

}  // namespace

std::unique_ptr<IPreviewPlayer> makeMediaPreview(QWidget& videoPanel) {
    return std::make_unique<MediaPreview>(videoPanel);
}

}  // namespace vidmorph
