// The program's start: the application named "Vidmorph", its windows
// created in order, the main window shown, files named on the command line
// added once it shows, then the event loop.
//
//   vidmorph [FILE|FOLDER]...   (with a window open already: its list
//       takes the files, and this start ends)
//   vidmorph --screenshot OUT.png [FILE]...   (hidden: saves the shown
//       window as a picture and ends, for the documentation)
#include <QApplication>
#include <QCommandLineParser>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>

#include "app_icon.h"
#include "app_start.h"
#include "desktop.h"
#include "dialogs.h"
#include "main_window.h"
#include "preview_player.h"
#include "quit_signals.h"
#include "single_instance.h"

namespace {

// Saves the window as it shows and ends the program (1 when saving failed).
void saveScreenshot(QWidget& window, const QString& fileName) {
    const bool saved = window.grab().save(fileName);
    if (!saved) std::fprintf(stderr, "vidmorph: cannot write %s\n", qPrintable(fileName));
    QCoreApplication::exit(saved ? 0 : 1);
}

// Qt's messages as usual, less the sound server's absence: without one the
// preview plays silently, which is no news for the terminal.
QtMessageHandler qtMessageHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("PulseAudioService: pa_context_connect() failed"))) return;
    if (qtMessageHandler) qtMessageHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    // The preview plays through Qt's GStreamer backend (its plugins come
    // with the install): Qt 6.4's FFmpeg backend, a technology preview, ends
    // the program without a sound server and shows 10-bit or 4:4:4 video
    // green (docs/preview-player.md). QT_MEDIA_BACKEND still decides.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qtMessageHandler = qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vidmorph");
    QApplication::setOrganizationName("Zentrovo");
    QApplication::setApplicationVersion("4.0");
    QApplication::setDesktopFileName("vidmorph");
    QApplication::setWindowIcon(vidmorph::appIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription("Converts audio and video files for portable players and phones.");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption screenshot("screenshot", "Save the main window as a picture and quit.", "file");
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
    parser.addPositionalArgument("files", "Media files or folders to add to the list.", "[file...]");
    parser.process(app);

    // A window is open already: it takes the files (and comes to the front).
    const QString screenshotFile = parser.value(screenshot);
    const QStringList files = parser.positionalArguments();
    vidmorph::SingleInstance instance(vidmorph::InstanceKey());
    if (screenshotFile.isEmpty() && instance.handOver(files)) return 0;

    vidmorph::QtDialogs dialogs;
    vidmorph::QtDesktop desktop;
    const vidmorph::AppServices services{dialogs, desktop,
                                         [](QWidget& panel) { return vidmorph::makeMediaPreview(panel); }};
    // A request to end (SIGTERM, SIGHUP, SIGINT) ends as closing the window
    // does, without questions; so does the session manager's quit, and its
    // request to save keeps the state at once.
    vidmorph::QuitSignals quitSignals;
    const std::unique_ptr<vidmorph::MainWindow> form1 = vidmorph::createWindows(services);
    if (!form1) return 1;
    // The list is written once the last run's list is back: a request to end
    // before then must not write an empty list over it.
    form1->setSavesList(false);
    form1->show();
    // Of two windows started at the same moment, only the one that serves
    // keeps the list.
    const bool keepsList =
        screenshotFile.isEmpty() && instance.serve(*form1) != vidmorph::SingleInstance::Serving::AnotherServes;
    if (screenshotFile.isEmpty()) {
        QObject::connect(&quitSignals, &vidmorph::QuitSignals::received, form1.get(), [&form1] {
            form1->endWithoutQuestions();
            QCoreApplication::exit(0);
        });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, form1.get(),
                         [&form1](QSessionManager&) { form1->saveState(); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, form1.get(), [&form1] { form1->endWithoutQuestions(); });
    }

    // After the window has shown: the list of the last run, the command
    // line's files, then the picture.
    QTimer::singleShot(0, form1.get(), [&form1, files, screenshotFile, keepsList] {
        form1->restoreQueue();
        form1->setSavesList(keepsList);
        if (!files.isEmpty()) form1->addFiles(files);
        if (!screenshotFile.isEmpty())
            QTimer::singleShot(300, form1.get(), [&form1, screenshotFile] { saveScreenshot(*form1, screenshotFile); });
    });
    return QApplication::exec();
}
