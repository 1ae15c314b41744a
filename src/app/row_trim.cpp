/*
 * Keeps a trim in the row's own item data, where RowTrim reads back what SetRowTrim stored; the
 * text and tooltip of the Duration cell are derived from it for display.
 */
#include "row_trim.h"

#include <QTreeWidgetItem>

#include "file_list_view.h"
#include "media_info_text.h"

namespace vidmorph {

TTrim RowTrim(const QTreeWidgetItem& ARow) {
    TTrim trim;
    trim.StartMs = ARow.data(fcFileName, kTrimStartRole).toLongLong();
    // No end is stored as an invalid QVariant, which toLongLong would turn into an end at 0. A
    // missing start may read as 0, so it needs no such test.
    if (const QVariant end = ARow.data(fcFileName, kTrimEndRole); end.isValid()) trim.EndMs = end.toLongLong();
    return trim;
}

int64_t RowSourceMs(const QTreeWidgetItem& ARow) { return ARow.data(fcFileName, kDurationMsRole).toLongLong(); }

void SetRowTrim(QTreeWidgetItem& ARow, const TTrim& ATrim) {
    const int64_t sourceMs = RowSourceMs(ARow);
    if (ATrim.Whole()) {
        ARow.setData(fcFileName, kTrimStartRole, QVariant());
        ARow.setData(fcFileName, kTrimEndRole, QVariant());
        if (sourceMs > 0) ARow.setText(fcDuration, QString::fromStdString(DurationText(sourceMs * 1000)));
        ARow.setToolTip(fcDuration, ARow.toolTip(fcFileName));
        return;
    }
    ARow.setData(fcFileName, kTrimStartRole, qint64{ATrim.StartMs});
    ARow.setData(fcFileName, kTrimEndRole, ATrim.EndMs ? QVariant(qint64{*ATrim.EndMs}) : QVariant());
    const int64_t lengthMs = TrimmedLengthMs(ATrim, sourceMs);
    if (lengthMs > 0) ARow.setText(fcDuration, QString::fromStdString(DurationText(lengthMs * 1000)));
    // An end past the file shows as the file's end: 90000 in a file of 60000 ms gives 60000. With
    // the length unknown 90000 stays, and no end at all gives 0, worded below as "the end".
    const int64_t endMs = ATrim.EndMs && (sourceMs <= 0 || *ATrim.EndMs < sourceMs) ? *ATrim.EndMs : sourceMs;
    QString range = "From " + QString::fromStdString(TimeText(ATrim.StartMs)) + " to " +
                    (endMs > 0 ? QString::fromStdString(TimeText(endMs)) : QString("the end"));
    if (sourceMs > 0) range += " of " + QString::fromStdString(TimeText(sourceMs));
    ARow.setToolTip(fcDuration, range);
}

}  // namespace vidmorph
