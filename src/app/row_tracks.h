// The tracks a file list row's conversion keeps, as its "Tracks…" dialog
// chose them: on its caption column, as stream numbers ("2,1") or "none"
// for subtitles; nothing kept: the defaults (TAudioChoice, TSubtitleChoice).
#pragma once

#include <vector>

#include "track_choice.h"

class QTreeWidgetItem;

namespace vidmorph {

TAudioChoice RowAudioChoice(const QTreeWidgetItem& ARow);
TSubtitleChoice RowSubtitleChoice(const QTreeWidgetItem& ARow);
// The row's file's tracks (kTracksRole).
std::vector<TTrackInfo> RowTracks(const QTreeWidgetItem& ARow);
// Keeps the streams chosen (audio in the order given; an empty subtitle
// list keeps none).
void SetRowTracks(QTreeWidgetItem& ARow, const std::vector<int>& AAudio, const std::vector<int>& ASubtitles);

}  // namespace vidmorph
