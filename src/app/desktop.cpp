/*
 * Opens URLs through Qt's desktop services and launches programs detached, with all three standard
 * streams tied to the null device.
 */
#include "desktop.h"

#include <QDesktopServices>
#include <QProcess>

namespace vidmorph {

bool QtDesktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void QtDesktop::startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The detached program does not belong to the local process object, so it keeps running when
    // that is destroyed here.
    process.startDetached();
}

}  // namespace vidmorph
