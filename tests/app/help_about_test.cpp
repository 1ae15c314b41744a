// The Help menu and the About window: what each opens with the desktop's
// default programs, and the About window's content and closing.
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "about_form.h"
#include "app_test_support.h"
#include "click_label.h"
#include "help_links.h"

using namespace vidmorph;
using namespace vidmorph::testing;

// Triggers the Help menu actions and clicks the About window's links, then reads back what the
// program asked of its surroundings. TestApp stands in for those: app.desktop.Opened collects the
// addresses handed to the desktop, app.dialogs the messages and the dialogs shown. With
// desktop.CanOpen set to false before Start, the same actions have to end in a help window or in
// messages instead. Lists are compared whole and in order, so an extra or missing request fails a
// test as well as a wrong one.
class HelpAboutTest : public QObject {
    Q_OBJECT

private slots:
    void helpMenu() {
        TestApp app;
        MainWindow& form = app.Start();
        // The help document beside the executable (the test's own folder
        // has none: opening it changes nothing in the window either).
        QCOMPARE(form.helpFile(), QCoreApplication::applicationDirPath() + "/help.html");
        form.openHelpFileAction->trigger();
        form.visitOurWebsiteAction->trigger();
        // The order follows the two triggers above, and the help path has to arrive as a file URL.
        QCOMPARE(app.desktop.Opened,
                 QList<QUrl>({QUrl::fromLocalFile(form.helpFile()), QUrl("https://www.zentrovo.com/vidmorph/")}));
        QVERIFY(app.dialogs.Messages.empty());

        form.aboutAction->trigger();
        // Compares pointers: the menu shows the dialog the form already owns, not a new one.
        QCOMPARE(app.dialogs.Shown, std::vector<QDialog*>{form.aboutDialog.data()});
    }

    // A desktop without a browser or mail program: the help opens in a
    // window of the program, the addresses are given in messages.
    void helpWithoutABrowser() {
        TestApp app;
        app.desktop.CanOpen = false;
        MainWindow& form = app.Start();
        // The checks below need real help text, so the path is moved from the test's own folder to
        // the program's source folder.
        MainWindowInternals::setHelpFile(form, QStringLiteral(VIDMORPH_APP_DIR "/help.html"));
        // No help window exists before the first request, so the one found below was made by the
        // action.
        QVERIFY(!helpWindowOf(&form));
        form.openHelpFileAction->trigger();
        QWidget* window = helpWindowOf(&form);
        QVERIFY(window && window->isVisible());
        const auto* browser = window->findChild<QTextBrowser*>();
        QVERIFY(browser && browser->toPlainText().contains("Adding files"));
        window->close();
        form.openHelpFileAction->trigger();  // the same window, shown again
        // An equal pointer shows that closing only hid the window; a window deleted on closing
        // would leave this pointer dangling.
        QCOMPARE(helpWindowOf(&form), window);
        QVERIFY(window->isVisible());

        form.visitOurWebsiteAction->trigger();
        // The About window is not shown in this test; the click goes straight to the label.
        QTest::mouseClick(form.aboutDialog->supportLink, Qt::LeftButton);
        // Two messages for two addresses: opening the help twice added none.
        QCOMPARE(app.dialogs.Messages.size(), std::size_t{2});
        QCOMPARE(app.dialogs.Messages[0].Text, QString("Visit our website at https://www.zentrovo.com/vidmorph/"));
        QCOMPARE(app.dialogs.Messages[1].Text, QString("Write to our support department at support@zentrovo.com"));
        QCOMPARE(app.dialogs.Messages[0].Caption, QString("Information"));
    }

    void helpDocumentShipsBesideTheProgram() {
        QFile help(QStringLiteral(VIDMORPH_APP_DIR "/help.html"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(help.readAll());
        // QVERIFY2 prints the topic, so a failure names the missing section.
        for (const char* topic : {"Adding files", "Choosing a format", "Additional options", "Where files go"})
            QVERIFY2(text.contains(topic), topic);
    }

    void aboutWindow() {
        TestApp app;
        MainWindow& form = app.Start();
        AboutDialog& about = *form.aboutDialog;
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.parentWidget(), &form);

        for (int showing = 0; showing < 2; ++showing) {  // the same content every time
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            QCOMPARE(about.iconLabel->pixmap().size(), QSize(32, 32));
            QCOMPARE(about.nameLabel->text(), QString("Vidmorph"));
            QVERIFY(about.nameLabel->font().bold());
            QCOMPARE(about.versionLabel->text(), QString("Version 4.0"));
            QCOMPARE(about.webSiteLink->text(), QString("Visit our Website"));
            QCOMPARE(about.supportLink->text(), QString("Contact Support Department"));
            // The casts give both links one pointer type, which the braced list needs.
            for (const QLabel* link :
                 {static_cast<QLabel*>(about.webSiteLink), static_cast<QLabel*>(about.supportLink)}) {
                QVERIFY(link->font().underline());
                QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
                QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            }
            QCOMPARE(about.okButton->text(), QString("OK"));
            QVERIFY(about.okButton->font().bold());
            if (showing == 0)
                about.okButton->click();
            else
                about.close();  // the close box
            QVERIFY(!about.isVisible());
        }

        about.show();
        QTest::mouseClick(about.webSiteLink, Qt::LeftButton);
        QTest::mouseClick(about.supportLink, Qt::LeftButton);
        // Nothing else was opened, so the two rounds of showing and closing above requested no
        // address.
        QCOMPARE(app.desktop.Opened,
                 QList<QUrl>({QUrl("https://www.zentrovo.com/vidmorph/"), QUrl("mailto:support@zentrovo.com")}));
    }
};

QTEST_MAIN(HelpAboutTest)
#include "help_about_test.moc"
