#include "help_links.h"

#include <QCoreApplication>

#include "desktop.h"

namespace vidmorph {

QString helpFilePath() { return QCoreApplication::applicationDirPath() + "/" + HelpFileName; }

void openHelpFile(IDesktop& desktop, const QString& helpFile) { desktop.openUrl(QUrl::fromLocalFile(helpFile)); }

void openWebSite(IDesktop& desktop) { desktop.openUrl(QUrl(WebSiteAddress)); }

void writeToSupport(IDesktop& desktop) { desktop.openUrl(QUrl(QString("mailto:") + SupportAddress)); }

}  // namespace vidmorph
