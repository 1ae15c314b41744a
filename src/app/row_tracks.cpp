/*
 * Turns a row's track choice into text in its item data and back; the saved list stores and
 * restores the same text, so the readers also meet text from an earlier run.
 */
#include "row_tracks.h"

#include <QStringList>
#include <QTreeWidgetItem>

#include "file_list_view.h"

namespace vidmorph {

namespace {

QString Numbers(const std::vector<int>& AStreams) {
    QStringList numbers;
    for (const int stream : AStreams) numbers << QString::number(stream);
    return numbers.join(',');
}

}  // namespace

TAudioChoice RowAudioChoice(const QTreeWidgetItem& ARow) {
    const QString chosen = ARow.data(fcFileName, kAudioChoiceRole).toString();
    if (chosen.isEmpty()) return {};
    // Text that does not parse counts as no choice, the same as an empty one.
    return AudioChoiceOf(chosen.toStdString()).value_or(TAudioChoice{});
}

TSubtitleChoice RowSubtitleChoice(const QTreeWidgetItem& ARow) {
    const QString chosen = ARow.data(fcFileName, kSubtitleChoiceRole).toString();
    if (chosen.isEmpty()) return {};
    return SubtitleChoiceOf(chosen.toStdString()).value_or(TSubtitleChoice{});
}

std::vector<TTrackInfo> RowTracks(const QTreeWidgetItem& ARow) {
    return TracksOfLine(ARow.data(fcFileName, kTracksRole).toString().toStdString());
}

void SetRowTracks(QTreeWidgetItem& ARow, const std::vector<int>& AAudio, const std::vector<int>& ASubtitles) {
    ARow.setData(fcFileName, kAudioChoiceRole, Numbers(AAudio));
    // An empty string would read back as no choice made, hence the word for an empty list.
    ARow.setData(fcFileName, kSubtitleChoiceRole, ASubtitles.empty() ? QString("none") : Numbers(ASubtitles));
}

}  // namespace vidmorph
