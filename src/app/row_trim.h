// The part of a file list row's file to convert. The row keeps its file's
// length and its trim on its caption column; its "Duration" shows the
// trimmed length and that cell's tooltip the range.
#pragma once

#include <cstdint>

#include "trim.h"

class QTreeWidgetItem;

namespace vidmorph {

TTrim RowTrim(const QTreeWidgetItem& ARow);
// The file's own length (kDurationMsRole), 0 when unknown.
int64_t RowSourceMs(const QTreeWidgetItem& ARow);
// Sets the trim (a whole-file trim clears it) with the Duration cell.
void SetRowTrim(QTreeWidgetItem& ARow, const TTrim& ATrim);

}  // namespace vidmorph
