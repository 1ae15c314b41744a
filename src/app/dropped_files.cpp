/*
 * Flattens a mix of file and folder paths into one list of absolute file paths, walking each
 * folder depth first.
 */
#include "dropped_files.h"

#include <QDir>
#include <QFileInfo>

#include "open_dialog_filter.h"

namespace vidmorph {

namespace {

// Appends to the caller's list, which keeps the order across folders. Suffixes are lowered before
// the lookup, so the extensions must be lower case and without a dot.
void collectMediaFiles(const QDir& folder, const QStringList& extensions, QStringList& files) {
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, order))
        if (extensions.contains(file.suffix().toLower())) files << file.absoluteFilePath();
    for (const QFileInfo& subfolder : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, order))
        collectMediaFiles(QDir(subfolder.absoluteFilePath()), extensions, files);
}

}  // namespace

QStringList expandDroppedPaths(const QStringList& paths) {
    const QStringList extensions = mediaFileExtensions();
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // isDir follows links, so a linked folder named directly is walked, while one met inside a
        // folder is not.
        if (info.isDir())
            collectMediaFiles(QDir(info.absoluteFilePath()), extensions, files);
        else
            files << QDir::cleanPath(info.absoluteFilePath());
    }
    return files;
}

}  // namespace vidmorph
