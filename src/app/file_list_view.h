// The file list's view: a report-style list with check boxes, grid lines,
// whole-row single selection that stays visible without focus, the seven
// columns and one hidden spare sub-item, and files or folders dropped onto
// it handed on as paths.
#pragma once

#include <QStringList>
#include <QTreeWidget>

namespace vidmorph {

// Column positions; the caption is column 0, sub-item n is column n + 1.
enum FileColumn {
    fcFileName = 0,
    fcVideoSize = 1,
    fcFrameRate = 2,
    fcDuration = 3,
    fcOutput = 4,
    fcProgress = 5,
    fcFrames = 6,
    fcSpare = 7,  // the empty sub-item every row carries; no column shows it
    fcCount = 8
};

// What a row carries beside its texts, on its caption column.
constexpr int kAudioChannelsRole = Qt::UserRole + 1;  // int: the file's audio channels, 0 none
constexpr int kUnreadableRole = Qt::UserRole + 2;     // bool: the file does not read ("Error")
constexpr int kVideoBitDepthRole = Qt::UserRole + 3;  // int: bits of the file's pictures, 0 unknown
constexpr int kBatchItemRole = Qt::UserRole + 4;     // qint64: the batch and place a row was converted with
constexpr int kDurationMsRole = Qt::UserRole + 5;    // qint64: the file's length, 0 unknown (row_trim.h)
constexpr int kTrimStartRole = Qt::UserRole + 6;     // qint64: where the conversion starts, ms (row_trim.h)
constexpr int kTrimEndRole = Qt::UserRole + 7;       // qint64: where it ends, ms; none: the file's end
constexpr int kOutputRole = Qt::UserRole + 8;        // QString: the file the row's last conversion wrote
constexpr int kLogRole = Qt::UserRole + 9;           // QStringList: the last conversion's log lines
constexpr int kFindingsRole = Qt::UserRole + 10;     // QStringList: the device check's findings, once checked
constexpr int kNotesRole = Qt::UserRole + 11;        // QStringList: what the last conversion's result noted
constexpr int kTracksRole = Qt::UserRole + 12;       // QString: the file's tracks (TracksLine)
constexpr int kAudioChoiceRole = Qt::UserRole + 13;  // QString: the audio streams kept ("2,1"); empty: the default (row_tracks.h)
constexpr int kSubtitleChoiceRole = Qt::UserRole + 14;  // QString: the subtitle streams kept, "none"; empty: the default

class FileListView final : public QTreeWidget {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // Appends a checked row: the caption and the texts of sub-items 0 to 4
    // ("Video Size" to "Progress"); "Frames" and the spare sub-item empty.
    // The caption (the file's full path, elided in the middle when the
    // column is narrow) is the tooltip of every column but "Progress",
    // whose tooltip is the conversion's (why a file failed).
    QTreeWidgetItem* addRow(const QString& caption, const QStringList& subItems);
    // The tooltip of every column of the row but "Progress".
    static void setRowToolTip(QTreeWidgetItem* row, const QString& toolTip);
    // True for a row whose file does not read: it keeps "Error", its
    // tooltip and an empty Output column, and is never converted.
    static bool isUnreadable(const QTreeWidgetItem* row);
    // True for a row whose conversion ended: "Done", "Fail" or "Abort".
    static bool hasResult(const QTreeWidgetItem& row);
    // Takes the row's result away: Progress and Frames empty, no tooltip,
    // mark or findings of the device check.
    static void clearResult(QTreeWidgetItem& row);
    // The selected row, nullptr when none is.
    QTreeWidgetItem* selectedRow() const;
    // Moves row FROM to place TO (the list's order is the conversion
    // order); it stays selected.
    void moveRow(int from, int to);
    // Rows can be dragged to another place while this is on.
    void setRowsMovable(bool movable) { rowsMovable_ = movable; }

signals:
    // A row was moved (Move Up/Down or dragged).
    void rowMoved(int from, int to);
    // Local files or folders dropped onto the list, in the drop's order.
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool rowsMovable_ = true;
};

}  // namespace vidmorph
