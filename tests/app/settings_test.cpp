// The settings: read into the windows before the main window first shows
// (then the saved format is selected), written back after a failed read and
// when the main window closes; each row's remembered choices; the
// Additional Options dialog, its aspect ratio mirror, and the font switch
// for newer systems.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <signal.h>

#include "about_form.h"
#include "additional_options.h"
#include "app_test_support.h"
#include "output_format.h"
#include "vista_font.h"

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MakeMediaFile;

namespace {

const fixtures::MediaSpec kClip{
    .videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac", .seconds = 1.0};

QVariantMap Five(const QVariant& folder, const QVariant& format, const QVariant& overwrite, const QVariant& dropDown,
                 const QVariant& letterBox) {
    return {{"Output Folder", folder},
            {"ComboOutputFormat", format},
            {"Overwrite", overwrite},
            {"DropDownItems", dropDown},
            {"LetterBox", letterBox}};
}

// The values a write stores: the five, the files converted at once, the
// worker settings, the HDR choice, the location box and the tracks (their defaults).
QVariantMap Written(QVariantMap five, const QVariant& filesAtOnce = CoreCount()) {
    five["FilesAtOnce"] = filesAtOnce;
    five["OwnProcess"] = 1;
    five["NoProgressLimit"] = 120;
    five["HdrToSdr"] = 0;
    five["KeepLocation"] = 0;
    five["AudioLanguages"] = "";
    five["AudioTracks"] = 0;
    five["Subtitles"] = 0;
    return five;
}

// Stored values compared as the texts the store keeps.
QMap<QString, QString> Texts(const QVariantMap& values) {
    QMap<QString, QString> texts;
    for (auto value = values.begin(); value != values.end(); ++value) texts[value.key()] = value.value().toString();
    return texts;
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void readSettings_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("dropDown");
        QTest::addColumn<int>("letterBox");
        QTest::addColumn<QString>("extension");  // after the first showing
        QTest::addColumn<QVariantMap>("storedAfter");

        QTest::newRow("first start") << QVariantMap() << "" << 0 << false << 27 << 0 << "MP4"
                                     << Written(Five("", 0, 0, 27, 0));
        QTest::newRow("only the output folder")
            << QVariantMap{{"Output Folder", "/videos/out"}} << "/videos/out" << 0 << false << 27 << 0 << "MP4"
            << Written(Five("/videos/out", 0, 0, 27, 0));
        QTest::newRow("all five") << Five("/videos/out", 10, 1, 30, 1) << "/videos/out" << 10 << true << 30 << 1
                                  << "MP3" << Five("/videos/out", 10, 1, 30, 1);
        QTest::newRow("unreadable drop-down count")
            << Five("/videos/out", 11, 1, "many", 1) << "/videos/out" << 11 << true << 27 << 0 << "WAV"
            << Written(Five("/videos/out", 11, 1, 27, 0));
        // A format index past the list falls back to the first format (a
        // blank list failed every file); the store keeps what it held.
        QTest::newRow("values beyond the lists") << Five("/videos/out", 99, 0, 100, 5) << "/videos/out" << 0 << false
                                                 << 47 << -1 << "MP4" << Five("/videos/out", 99, 0, 100, 5);
    }
    void readSettings() {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, folder);
        QFETCH(int, format);
        QFETCH(bool, overwrite);
        QFETCH(int, dropDown);
        QFETCH(int, letterBox);
        QFETCH(QString, extension);
        QFETCH(QVariantMap, storedAfter);
        TestApp app;
        app.Settings.Store(stored);
        MainWindow& form = app.Start(false);

        // Loaded before the window shows.
        QCOMPARE(form.outputFolderEdit->text(), folder);
        QCOMPARE(form.outputFormatCombo->currentIndex(), format);
        QCOMPARE(form.optionsDialog->overwriteCheckBox->isChecked(), overwrite);
        QCOMPARE(form.optionsDialog->dropDownCountSpin->value(), dropDown);
        QCOMPARE(form.optionsDialog->letterBoxCombo->currentIndex(), letterBox);
        QCOMPARE(Texts(app.Settings.Stored()), Texts(storedAfter));

        form.show();  // the saved format's lists are loaded on show
        QCOMPARE(QString::fromStdString(form.profile.OutputExtension), extension);
    }

    // A settings file as the system writes it, and one written under the
    // misspelt name of an earlier version: every value reads (none fails,
    // so the LetterBox choice stays), and the file is then under the
    // system's names only, at once for the misspelt one and after closing
    // for both.
    void storedSettingsFile_data() {
        QTest::addColumn<QString>("dropDownName");
        QTest::newRow("the system's names") << "DropDownItems";
        QTest::newRow("misspelt by an earlier version") << "dropDownItems";
    }
    void storedSettingsFile() {
        QFETCH(QString, dropDownName);
        TestApp app;
        const QString fileName = QSettings(SettingsOrganisation, SettingsApplication).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(fileName).path()));
        const QString stored = "[General]\nOutput%20Folder=/videos/out\nComboOutputFormat=10\nOverwrite=1\n" +
                               dropDownName + "=30\nLetterBox=1\n";
        const auto fileText = [&fileName] {
            QFile file(fileName);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const auto underSystemNames = [&fileText] {
            const QString text = fileText();
            return text.contains("\nDropDownItems=30\n") && text.contains("\nLetterBox=1\n") &&
                   !text.contains("dropDownItems");
        };
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stored.toUtf8());
        }
        {
            MainWindow& form = app.Start(false);
            QCOMPARE(form.optionsDialog->dropDownCountSpin->value(), 30);
            QCOMPARE(form.optionsDialog->letterBoxCombo->currentText(), QString("LetterBox"));
            QVERIFY(form.optionsDialog->overwriteCheckBox->isChecked());
            QCOMPARE(form.outputFormatCombo->currentIndex(), 10);
            if (dropDownName == "DropDownItems")
                QCOMPARE(fileText(), stored);  // nothing failed: not rewritten
            else
                QVERIFY2(underSystemNames(), qPrintable(fileText()));
            form.show();
            QVERIFY(app.Close());
        }
        QVERIFY2(underSystemNames(), qPrintable(fileText()));
        MainWindow& form = app.Start(false);
        QCOMPARE(form.optionsDialog->dropDownCountSpin->value(), 30);
        QCOMPARE(form.optionsDialog->letterBoxCombo->currentIndex(), 1);
    }

    // What the user changes is in the store soon after, with no close: the
    // list (files and check marks), the format, a row's choice, the output
    // folder and an option.
    void changesKeptWithoutAClose() {
        fixtures::TempDir in;
        MakeMediaFile(in.File("clip.avi"), kClip);
        const QString clip = QString::fromStdString(in.File("clip.avi"));
        TestApp app;
        MainWindow& form = app.Start();
        form.addFiles({clip, "/no/such/file.avi"});
        const QString wav = "WAV - Waveform Audio (*.wav)";
        ChooseFormat(form, wav);
        const int rate = (form.samplingRateCombo->currentIndex() + 1) % form.samplingRateCombo->count();
        ChooseEntry(*form.samplingRateCombo, form.samplingRateCombo->itemText(rate));
        app.dialogs.FolderToPick = QString::fromStdString(in.Path().string());
        form.browseForFolderButton->click();
        form.optionsDialog->overwriteCheckBox->setChecked(true);

        const QString rateKey = QString("RowChoices/%1/sampling-rate").arg(FindAVCodec(wav.toStdString())->Key.c_str());
        const QVariantMap expected{{"Queue/size", 2},
                                   {"Queue/1/File", clip},
                                   {"Queue/1/Checked", true},
                                   {"Queue/2/File", "/no/such/file.avi"},
                                   {"Queue/2/Checked", false},
                                   {"ComboOutputFormat", form.outputFormatCombo->findText(wav)},
                                   {rateKey, form.samplingRateCombo->itemText(rate)},
                                   {"Output Folder", app.dialogs.FolderToPick},
                                   {"Overwrite", 1}};
        const auto kept = [&] {
            const QMap<QString, QString> stored = Texts(app.Settings.Stored());
            for (auto value = expected.begin(); value != expected.end(); ++value)
                if (stored.value(value.key()) != value.value().toString()) return false;
            return true;
        };
        QVERIFY(QTest::qWaitFor(kept, 30000));
        QVERIFY(form.isVisible());  // not closed
    }

    // The program ended by SIGTERM (a logout or a shutdown) or SIGHUP ends
    // as a close does: exit status 0, and the list and the settings are in
    // the store for the next start.
    void endedBySignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }
    void endedBySignal() {
        QFETCH(int, signal);
        fixtures::TempDir home;
        MakeMediaFile(home.File("clip.avi"), kClip);
        const QString clip = QString::fromStdString(home.File("clip.avi"));
        const QString folder = QString::fromStdString(home.Path().string());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", folder + "/config");
        environment.insert("XDG_DATA_HOME", folder + "/data");
        environment.insert("XDG_RUNTIME_DIR", folder);
        environment.insert("TMPDIR", folder);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Under the sanitizers the exit status is the test's subject, not
        // the leak check: a window ended by a signal exits with one window's
        // paint buffers (Qt's offscreen backing store) still held.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VIDMORPH_APP_DIR "/vidmorph"), {clip});
        QVERIFY(program.waitForStarted());
        // The store's text as the program wrote it (no QSettings of this
        // process between: it would cache and lock the file).
        const auto listed = [store = folder + "/config/Zentrovo/Vidmorph.conf", &clip] {
            QFile file(store);
            const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return text.contains("\n1\\File=" + clip + "\n") && text.contains("\nDropDownItems=");
        };
        QVERIFY(QTest::qWaitFor([&] { return listed() || program.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(program.state(), QProcess::Running);
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(listed());
    }

    void settingsAfterChange() {
        TestApp app;
        {
            MainWindow& form = app.Start();
            app.dialogs.FolderToPick = "/videos/converted";
            form.browseForFolderButton->click();
            ChooseFormat(form, "WAV - Waveform Audio (*.wav)");
            form.optionsDialog->overwriteCheckBox->setChecked(true);
            form.optionsDialog->dropDownCountSpin->setValue(33);
            form.optionsDialog->letterBoxCombo->setCurrentIndex(1);
            form.optionsDialog->aspectRatioCombo->setCurrentIndex(2);
            form.optionsDialog->filesAtOnceSpin->setValue(1);
            QVERIFY(app.Close());
        }
        QCOMPARE(Texts(app.Settings.Stored()), Texts(Written(Five("/videos/converted", 11, 1, 33, 1), 1)));

        MainWindow& form = app.Start();
        QCOMPARE(form.outputFolderEdit->text(), QString("/videos/converted"));
        QCOMPARE(form.outputFormatCombo->currentText(), QString("WAV - Waveform Audio (*.wav)"));
        QCOMPARE(form.profile.OutputExtension, std::string("WAV"));
        QVERIFY(form.optionsDialog->overwriteCheckBox->isChecked());
        QCOMPARE(form.optionsDialog->dropDownCountSpin->value(), 33);
        QCOMPARE(form.optionsDialog->filesAtOnce(), 1);
        QCOMPARE(form.optionsDialog->letterBoxCombo->currentText(), QString("LetterBox"));
        // The aspect ratio is not kept: every run starts with "Original".
        QCOMPARE(form.optionsDialog->aspectRatioCombo->currentText(), QString("Original"));
        QCOMPARE(form.aspectRatioCombo->currentText(), QString("Original"));
    }

    // Each row keeps its own choices: back on a row, and after a restart,
    // it shows what the user chose for it, and never another row's.
    void rowChoicesPerRow() {
        TestApp app;
        {
            MainWindow& form = app.Start();
            ChooseEntry(*form.videoCodecCombo, "H264");  // the iPod row, shown first
            ChooseFormat(form, "3GP - Mobile Video Format (*.3gp)");
            ChooseEntry(*form.audioChannelsCombo, "Mono");
            ChooseFormat(form, "iPod (*.mp4)");
            QCOMPARE(form.videoCodecCombo->currentText(), QString("H264"));
            QCOMPARE(form.audioChannelsCombo->currentText(), QString("Stereo"));
            QVERIFY(app.Close());
        }
        QCOMPARE(app.Settings.Stored().value("RowChoices/ipod/video-codec").toString(), QString("H264"));
        MainWindow& form = app.Start();
        QCOMPARE(form.outputFormatCombo->currentText(), QString("iPod (*.mp4)"));
        QCOMPARE(form.videoCodecCombo->currentText(), QString("H264"));
        QCOMPARE(form.audioChannelsCombo->currentText(), QString("Stereo"));
        ChooseFormat(form, "3GP - Mobile Video Format (*.3gp)");
        QCOMPARE(form.audioChannelsCombo->currentText(), QString("Mono"));
        QCOMPARE(form.videoCodecCombo->currentText(), QString("MPEG4"));  // 3GP's own default
    }

    // Picking the entry already shown brings its row's defaults back and
    // forgets what was remembered for it, after a restart too; the other
    // rows keep theirs.
    void pickingTheShownRowAgainResetsIt() {
        const QString ipod = "iPod (*.mp4)", phone = "3GP - Mobile Video Format (*.3gp)";
        TestApp app;
        {
            MainWindow& form = app.Start();
            ChooseFormat(form, phone);
            ChooseEntry(*form.audioChannelsCombo, "Mono");
            ChooseFormat(form, ipod);
            ChooseEntry(*form.videoCodecCombo, "H264");
            ChooseFormat(form, phone);
            ChooseFormat(form, ipod);
            QCOMPARE(form.videoCodecCombo->currentText(), QString("H264"));  // back on the row: its choice
            ChooseFormat(form, ipod);
            QCOMPARE(form.videoCodecCombo->currentText(), QString("MPEG4"));  // the same entry again: defaults
            ChooseFormat(form, phone);
            QCOMPARE(form.audioChannelsCombo->currentText(), QString("Mono"));
            ChooseFormat(form, ipod);
            QCOMPARE(form.videoCodecCombo->currentText(), QString("MPEG4"));
            QVERIFY(app.Close());
        }
        const QVariantMap stored = app.Settings.Stored();
        QVERIFY(!stored.contains("RowChoices/ipod/video-codec"));
        QCOMPARE(stored.value("RowChoices/3gp/audio-channels").toString(), QString("Mono"));
        MainWindow& form = app.Start();
        QCOMPARE(form.outputFormatCombo->currentText(), ipod);
        QCOMPARE(form.videoCodecCombo->currentText(), QString("MPEG4"));
    }

    // A remembered choice the row no longer offers is passed over; the
    // others still apply.
    void rowChoicesNoLongerOffered() {
        TestApp app;
        app.Settings.Store({{"ComboOutputFormat", 0},
                            {"RowChoices/ipod/video-codec", "VP9"},
                            {"RowChoices/ipod/video-quality", "800 Kbps"}});
        MainWindow& form = app.Start();
        QCOMPARE(form.videoCodecCombo->currentText(), QString("MPEG4"));
        QCOMPARE(form.videoBitrateCombo->currentText(), QString("800 Kbps"));
    }

    // "FilesAtOnce" comes after the five: a store without it (or with a
    // number out of range) keeps the default, the number of cores, and is
    // not rewritten for it.
    void filesAtOnceSetting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("value");
        QTest::newRow("missing") << QVariant() << CoreCount();
        QTest::newRow("one") << QVariant(1) << 1;
        QTest::newRow("zero") << QVariant(0) << CoreCount();
        QTest::newRow("more than the cores") << QVariant(CoreCount() + 1) << CoreCount();
        QTest::newRow("not a number") << QVariant("two") << CoreCount();
    }
    void filesAtOnceSetting() {
        QFETCH(QVariant, stored);
        QFETCH(int, value);
        TestApp app;
        QVariantMap values = Five("/videos/out", 10, 1, 30, 1);
        if (stored.isValid()) values["FilesAtOnce"] = stored;
        app.Settings.Store(values);
        MainWindow& form = app.Start(false);
        QCOMPARE(form.optionsDialog->filesAtOnce(), value);
        QCOMPARE(form.optionsDialog->filesAtOnceSpin->minimum(), 1);
        QCOMPARE(form.optionsDialog->filesAtOnceSpin->maximum(), CoreCount());
        QCOMPARE(Texts(app.Settings.Stored()), Texts(values));
    }

    void additionalOptionsDialog() {
        TestApp app;
        MainWindow& form = app.Start();
        AdditionalOptionsDialog& options = *form.optionsDialog;
        QCOMPARE(options.windowTitle(), QString("Additional Options"));
        QCOMPARE(options.parentWidget(), &form);
        QVERIFY(options.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(Entries(*options.letterBoxCombo), QStringList({"None", "LetterBox"}));
        QCOMPARE(Entries(*options.aspectRatioCombo), QStringList({"Original", "4:3 (Standard", "16:9 (Wide Screen)"}));
        QCOMPARE(options.overwriteCheckBox->text(), QString("Overwrite Existing File With The Same Name"));
        QCOMPARE(options.dropDownCountSpin->minimum(), 26);
        QCOMPARE(options.dropDownCountSpin->maximum(), 47);
        QCOMPARE(options.doneButton->text(), QString("Done"));

        form.setAdditionalOptionsAction->trigger();
        QCOMPARE(app.dialogs.Shown, std::vector<QDialog*>{&options});
        options.show();
        options.doneButton->click();
        QVERIFY(!options.isVisible());
    }

    // The dialog's aspect list sets the main window's hidden list; a profile
    // that selects "Original" resets only the hidden one.
    void aspectMirror() {
        TestApp app;
        MainWindow& form = app.Start();
        AdditionalOptionsDialog& options = *form.optionsDialog;
        for (int index : {1, 2, 0, 2}) {
            options.aspectRatioCombo->setCurrentIndex(index);
            QCOMPARE(form.aspectRatioCombo->currentIndex(), index);
        }
        ChooseFormat(form, "PSP Video (*.mp4)");
        QCOMPARE(form.aspectRatioCombo->currentText(), QString("Original"));
        QCOMPARE(options.aspectRatioCombo->currentText(), QString("16:9 (Wide Screen)"));
    }

    void vistaFont_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("familyAfter");
        QTest::addColumn<int>("sizeAfter");
        QTest::newRow("Segoe UI installed") << "Tahoma" << 8 << true << "Segoe UI" << 9;
        QTest::newRow("Segoe UI missing") << "Tahoma" << 8 << false << "Tahoma" << 8;
        QTest::newRow("already Segoe UI") << "segoe ui" << 9 << true << "segoe ui" << 9;
    }
    void vistaFont() {
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(bool, installed);
        QFETCH(QString, familyAfter);
        QFETCH(int, sizeAfter);
        QWidget window;
        window.setFont(QFont(family, size));
        QStringList asked;
        useVistaFont(window, [&](const QString& name) {
            asked << name;
            return installed;
        });
        QCOMPARE(window.font().family(), familyAfter);
        QCOMPARE(window.font().pointSize(), sizeAfter);
        QVERIFY(asked.isEmpty() || asked == QStringList{"Segoe UI"});
    }

    // The three windows follow the rule with the fonts this system has.
    void windowsFonts() {
        TestApp app;
        MainWindow& form = app.Start();
        const bool segoe = systemHasFont("Segoe UI");
        for (QWidget* window : std::initializer_list<QWidget*>{&form, form.optionsDialog, form.aboutDialog}) {
            QCOMPARE(window->font().family(), segoe ? QString("Segoe UI") : QString("Tahoma"));
            QCOMPARE(window->font().pointSize(), segoe ? 9 : 8);
        }
    }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
