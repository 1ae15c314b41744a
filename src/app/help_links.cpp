/*
 * Hands the help document, the web site and a mail to support to the desktop, and shows something
 * itself when openUrl returns false. For the two addresses that is a message with the address as
 * text; for the help it is a dialog owned by its parent. No pointer to that dialog is kept: it is
 * found again by its object name.
 */
#include "help_links.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "desktop.h"
#include "dialogs.h"

namespace vidmorph {

namespace {

constexpr const char* kHelpWindowName = "helpWindow";

// The help document in a window of the program: links inside it work, links
// to elsewhere go to the desktop (and do nothing without a browser).
QWidget* showHelpWindow(const QString& helpFile, QWidget* parent) {
    // Closing the dialog only hides it, so a later call finds it here and skips the building.
    auto* window = qobject_cast<QDialog*>(helpWindowOf(parent));
    if (!window) {
        window = new QDialog(parent, Qt::Window);
        window->setObjectName(kHelpWindowName);
        window->setWindowTitle("Vidmorph Help");
        window->resize(720, 560);
        auto* browser = new QTextBrowser(window);
        browser->setObjectName("helpBrowser");
        browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
    }
    auto* browser = window->findChild<QTextBrowser*>("helpBrowser");
    // Checked on every call, so a reused window also follows the file's present state.
    if (QFile::exists(helpFile))
        browser->setSource(QUrl::fromLocalFile(helpFile));
    else
        browser->setPlainText("The help document " + helpFile + " is missing. Please re-install this software.");
    window->show();
    // A window already open may lie behind others, where show alone would leave it.
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

QString helpFilePath() { return QCoreApplication::applicationDirPath() + "/" + HelpFileName; }

void openHelpFile(IDesktop& desktop, const QString& helpFile, QWidget* parent) {
    if (!desktop.openUrl(QUrl::fromLocalFile(helpFile))) showHelpWindow(helpFile, parent);
}

void openWebSite(IDesktop& desktop, IDialogs& dialogs, QWidget* parent) {
    if (!desktop.openUrl(QUrl(WebSiteAddress)))
        dialogs.showMessage(parent, QString("Visit our website at ") + WebSiteAddress, "Information");
}

void writeToSupport(IDesktop& desktop, IDialogs& dialogs, QWidget* parent) {
    if (!desktop.openUrl(QUrl(QString("mailto:") + SupportAddress)))
        dialogs.showMessage(parent, QString("Write to our support department at ") + SupportAddress, "Information");
}


// Hidden windows count too; only the parent's direct children are searched.
QWidget* helpWindowOf(const QWidget* parent) {
    return parent ? parent->findChild<QDialog*>(kHelpWindowName, Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace vidmorph
