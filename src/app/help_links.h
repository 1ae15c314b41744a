// The help document and the maker's addresses the Help menu and the About
// window open with the desktop's default programs, and what they do on a
// desktop without one: the help in a window of the program, an address in a
// message.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace vidmorph {

class IDesktop;
class IDialogs;

// The help document's name; it lies beside the executable.
inline constexpr const char* HelpFileName = "help.html";
// The maker's web site and support mail address.
inline constexpr const char* WebSiteAddress = "https://www.zentrovo.com/vidmorph/";
inline constexpr const char* SupportAddress = "support@zentrovo.com";

// The executable's folder followed by the help document's name.
QString helpFilePath();

// The help document in the desktop's browser; without one, in the help
// window (a child of parent, made once and shown again).
void openHelpFile(IDesktop& desktop, const QString& helpFile, QWidget* parent);
// The web site in the desktop's browser; without one, its address in a message.
void openWebSite(IDesktop& desktop, IDialogs& dialogs, QWidget* parent);
// A new message to the support address in the default mail program; without
// one, the address in a message.
void writeToSupport(IDesktop& desktop, IDialogs& dialogs, QWidget* parent);

// The help window of parent, or nullptr when none has been shown.
QWidget* helpWindowOf(const QWidget* parent);

}  // namespace vidmorph
