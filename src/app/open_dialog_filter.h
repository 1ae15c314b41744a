// The open-file dialog's filter and what follows from it: the Qt name
// filters the dialog shows and the extensions a dropped folder contributes.
#pragma once

#include <QString>
#include <QStringList>

namespace vidmorph {

// Description and pattern pairs separated by "|", the text the dialog is
// given: "All Media Files" (every extension of mediaFileExtensions), then the
// entries from "All Supported Files" to "Windows Media Files" as they were
// always written, then "All Files (*)".
QString openDialogFilter();

// AFilter's pairs as Qt name filters: each description followed by its
// patterns in parentheses, blank-separated, every pattern in its written
// and its upper-case form (file names differ by case on Linux).
QStringList qtNameFilters(const QString& filter);

// Lower-case extensions, without the dot, sorted: those of the files the
// linked demuxers read and those of "All Supported Files". A folder dropped
// onto the list or named on the command line contributes its files with
// these.
QStringList mediaFileExtensions();

}  // namespace vidmorph
