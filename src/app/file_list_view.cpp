/*
 * Sets up a flat tree widget as the file table, fills and clears its rows, and takes in two kinds
 * of drop. One column table drives the titles, widths and alignments, with the spare column
 * handled apart. The drag handlers tell the list's own rows from outside files by the event's
 * source: a row drag ends in moveRow and the rowMoved signal, an outside drop in filesDropped. The
 * view adds no rows for dropped files itself; that is left to whoever receives the signal.
 */
#include "file_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

namespace vidmorph {

namespace {

constexpr int kRowPadding = 6;  // pixels above and below a line of text, together

struct ColumnSpec {
    const char* Title;
    int Width;
    Qt::Alignment Alignment;
};

// Indexed by FileColumn, so the entries must stay in that enum's order. The spare column has no
// entry, and reading kColumns[fcSpare] would run past the end.
constexpr ColumnSpec kColumns[fcSpare] = {
    {"File Name", 245, Qt::AlignLeft | Qt::AlignVCenter},
    {"Video Size", 100, Qt::AlignCenter},
    {"Frame Rate", 100, Qt::AlignCenter},
    {"Duration", 70, Qt::AlignCenter},
    {"Output", 70, Qt::AlignCenter},
    {"Progress", 80, Qt::AlignCenter},
    {"Frames", 70, Qt::AlignCenter},
};

// Draws each cell as usual, then its right and bottom grid lines. Rows are
// a few pixels taller than a line of text, so the bottom line does not
// cover underscores ("h264_aac.mp4" read as "h264 aac.mp4").
class GridDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A font 16 pixels high gives rows of at least 22; a taller hint from the style wins.
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + kRowPadding));
        return size;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        // The painter is shared with the cells drawn next, so the grid pen must not leak out.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

// Web addresses and other non-local URLs are dropped. An empty result makes the drag handlers
// refuse the event.
QStringList localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(fcCount);
    QStringList titles;
    for (const ColumnSpec& column : kColumns) titles << column.Title;
    titles << QString();
    setHeaderLabels(titles);
    for (int i = 0; i < fcSpare; ++i) {
        setColumnWidth(i, kColumns[i].Width);
        headerItem()->setTextAlignment(i, kColumns[i].Alignment);
    }
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    setColumnWidth(fcSpare, 0);
    setColumnHidden(fcSpare, true);
    header()->setSectionsMovable(false);

    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and uses its height for all, which holds as long as each row stays
    // a single line in the same font.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideMiddle);  // long paths keep their file names in sight
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    setItemDelegate(new GridDelegate(this));

    // The selection looks the same with and without focus.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    // Files are dropped in from outside; rows are dragged within.
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

QTreeWidgetItem* FileListView::addRow(const QString& caption, const QStringList& subItems) {
    auto* row = new QTreeWidgetItem(this);
    // Rows lack ItemIsDropEnabled, so none can take another as its child and the list stays flat.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    row->setCheckState(fcFileName, Qt::Checked);
    row->setText(fcFileName, caption);
    setRowToolTip(row, caption);
    // Column i takes subItems[i - 1]. Given five texts, columns 1 to 5 are filled, while columns 6
    // and 7 look for entries 5 and 6, past the end, and stay empty. The spare column borrows the
    // alignment of Frames, having none of its own.
    for (int i = fcVideoSize; i < fcCount; ++i) {
        row->setTextAlignment(i, kColumns[i < fcSpare ? i : fcFrames].Alignment);
        row->setText(i, i - 1 < subItems.size() ? subItems[i - 1] : QString());
    }
    return row;
}

void FileListView::setRowToolTip(QTreeWidgetItem* row, const QString& toolTip) {
    for (int i = 0; i < fcSpare; ++i)
        if (i != fcProgress) row->setToolTip(i, toolTip);
}

// The Progress text itself is the state, so whatever writes a result must use exactly these words.
bool FileListView::hasResult(const QTreeWidgetItem& row) {
    const QString result = row.text(fcProgress);
    return result == "Done" || result == "Fail" || result == "Abort";
}

// Afterwards hasResult is false. An invalid QVariant removes the findings, but the row's output,
// log and notes roles keep their values.
void FileListView::clearResult(QTreeWidgetItem& row) {
    row.setText(fcProgress, "");
    row.setText(fcFrames, "");
    row.setToolTip(fcProgress, "");
    row.setIcon(fcProgress, QIcon());
    row.setData(fcFileName, kFindingsRole, QVariant());
}

// A null row, or one on which the role was never set, counts as readable.
bool FileListView::isUnreadable(const QTreeWidgetItem* row) {
    return row && row->data(fcFileName, kUnreadableRole).toBool();
}

QTreeWidgetItem* FileListView::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void FileListView::moveRow(int from, int to) {
    // A move to the same place or outside the list does nothing and emits no signal.
    if (from == to || from < 0 || to < 0 || from >= topLevelItemCount() || to >= topLevelItemCount()) return;
    QTreeWidgetItem* row = takeTopLevelItem(from);
    // TO is the row's final place, counted with the row already taken out: moving 0 to 2 in A B C
    // D leaves B C D, then gives B C A D.
    insertTopLevelItem(to, row);
    // Taking the row out dropped its selection, so it is made current and selected again before
    // listeners hear of the move.
    setCurrentItem(row);
    row->setSelected(true);
    emit rowMoved(from, to);
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // With moving switched off, a row drag falls through to the path test and is refused, as the
    // rows' own data carries no URLs.
    if (event->source() == this && rowsMovable_) return event->accept();
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this && rowsMovable_) {
        // The base class keeps auto-scrolling and the drop indicator going. It may refuse a
        // position over a row, which takes no drops, so the event is accepted afterwards.
        QTreeWidget::dragMoveEvent(event);
        return event->accept();
    }
    if (localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event) {
    if (event->source() == this) {
        // A row dragged within the list goes where it was dropped (below
        // the last row: to the end). Copy as the action, so that the drag
        // does not remove the row it moved.
        QTreeWidgetItem* row = selectedRow();
        if (rowsMovable_ && row) {
            // The dragged row takes the place of the row under the pointer, whichever half of it
            // was hit.
            QTreeWidgetItem* target = itemAt(event->position().toPoint());
            const int to = target ? indexOfTopLevelItem(target) : topLevelItemCount() - 1;
            moveRow(indexOfTopLevelItem(row), to);
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit filesDropped(paths);
}

}  // namespace vidmorph
