// The user's presets in the window: the last group of the format list,
// saved, chosen, renamed, deleted, imported and exported; broken files
// named at start.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "additional_options.h"
#include "app_test_support.h"
#include "catalogue.h"
#include "job_options.h"
#include "presets.h"
#include "vector_profile_lists.h"

using namespace vidmorph;
using namespace vidmorph::testing;
namespace fs = std::filesystem;

namespace {

const QString k3gp = "3GP - Mobile Video Format (*.3gp)";
const QString kIpod = "iPod (*.mp4)";
const QString kMp3 = "MP3 - Mpeg Layer3 Audio (*.mp3)";
const QString kSeparator = QString(14, ' ') + QString(41, '-');

// The format list's entries after the catalogue's, and the first of them.
int PresetGroup() { return static_cast<int>(Catalogue().FormatList.size()); }
QStringList PresetEntries(const MainWindow& form) { return Entries(*form.outputFormatCombo).mid(PresetGroup()); }

std::string ReadAll(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A preset file written straight into the folder, as another program would.
void PutPreset(const SettingsSandbox& sandbox, const std::string& file, const std::string& text) {
    fs::create_directories(sandbox.PresetFolder());
    std::ofstream(fs::path(sandbox.PresetFolder()) / file) << text;
}

std::vector<std::string> FolderFiles(const SettingsSandbox& sandbox) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sandbox.PresetFolder(), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class PresetsTest : public QObject {
    Q_OBJECT

private slots:
    // A preset saved in the window is its own entry after a restart; chosen,
    // it brings its row, choices, volume and aspect, and what converts and
    // the Output column see is its row, as the profiles apply the preset.
    void savedPresetSurvivesRestart() {
        TestApp app;
        {
            MainWindow& form = app.Start();
            ChooseFormat(form, k3gp);
            ChooseEntry(*form.videoCodecCombo, "H263");
            ChooseEntry(*form.videoSizeCombo, "320 x 240 (VGA)");
            ChooseEntry(*form.audioChannelsCombo, "Stereo");
            form.volumeSlider->setValue(3);                            // 140 %
            form.optionsDialog->aspectRatioCombo->setCurrentIndex(2);  // the hidden list's "16:9"
            app.dialogs.TextsToEnter = {"  Small phone "};
            form.savePresetAction->trigger();
            QVERIFY(app.dialogs.Messages.empty());
            QCOMPARE(PresetEntries(form), QStringList({kSeparator, "★ Small phone (*.3gp)"}));
            QCOMPARE(form.outputFormatCombo->currentText(), QString("★ Small phone (*.3gp)"));
            QVERIFY(app.Close());
        }
        const TPresetShelf shelf = LoadPresets(app.Settings.PresetFolder());
        QCOMPARE(int(shelf.Presets.size()), 1);
        const TPreset saved = shelf.Presets[0];
        QCOMPARE(saved.Volume, 140);
        QCOMPARE(saved.Aspect, std::string("16:9"));

        // Another program's preset, named to come first, moves the entries.
        PutPreset(app.Settings, "aardvark.preset", "name = \"Aardvark\"\nformat = \"mp3\"\n");
        MainWindow& form = app.Start();
        QVERIFY(app.dialogs.Messages.empty());
        QCOMPARE(form.outputFormatCombo->currentText(), QString("★ Small phone (*.3gp)"));  // shown when it closed
        ChooseFormat(form, kIpod);
        form.volumeSlider->setValue(5);
        AddPlainRow(form, "/videos/a.avi");
        ChooseFormat(form, "★ Small phone (*.3gp)");
        QCOMPARE(form.outputFormatCombo->currentText(), QString("★ Small phone (*.3gp)"));
        QCOMPARE(form.videoCodecCombo->currentText(), QString("H263"));
        QCOMPARE(form.videoSizeCombo->currentText(), QString("320 x 240 (VGA)"));
        QCOMPARE(form.audioChannelsCombo->currentText(), QString("Stereo"));
        QCOMPARE(form.aspectRatioCombo->currentText(), QString("16:9"));
        QCOMPARE(form.volumeLabel->text(), QString("140%"));
        QCOMPARE(form.rowAt(0)->text(fcOutput), QString("3GP"));

        TVectorProfileLists expected;
        QCOMPARE(ApplyPreset(saved, expected.lists), std::string());
        const TJobRequest job{.InputFile = "/videos/a.avi", .OutputFolder = "/out", .VolumePosition = 3};
        TOutputOptions shown, applied;
        QCOMPARE(FillJobOutputOptions(form.profile, job, shown), std::string("/out/a.3gp"));
        FillJobOutputOptions(expected.lists, job, applied);
        QCOMPARE(shown.VideoCodec, applied.VideoCodec);
        QCOMPARE(shown.FrameSize, applied.FrameSize);
        QCOMPARE(shown.VideoBitrate, applied.VideoBitrate);
        QCOMPARE(shown.AudioChannels, applied.AudioChannels);
        QCOMPARE(shown.AspectRatio, applied.AspectRatio);

        // A separator goes back to the preset, not to a row.
        ChooseFormat(form, PresetGroup());
        QCOMPARE(form.outputFormatCombo->currentText(), QString("★ Small phone (*.3gp)"));
        // A list changed while the preset shows is not remembered for its row.
        ChooseEntry(*form.videoFramerateCombo, "15 fps");
        ChooseFormat(form, k3gp);
        QCOMPARE(form.videoFramerateCombo->currentText(), QString("Auto"));
    }

    // What a name given to Save As Preset leads to: a bad name is said and
    // nothing saved; a name taken asks, and only Yes replaces.
    void savingNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("savedVolume");  // of the preset "Loud" afterwards
        QTest::newRow("empty") << " " << false << "The preset cannot be saved: a preset needs a name" << 200;
        QTest::newRow("a format's name") << "iPod (*.mp4)" << false
                                         << "The preset cannot be saved: \"iPod (*.mp4)\" is a format's name already"
                                         << 200;
        QTest::newRow("taken, kept") << "LOUD" << false << "" << 200;
        QTest::newRow("taken, replaced") << "LOUD" << true << "" << 100;
    }
    void savingNames() {
        QFETCH(QString, name);
        QFETCH(bool, answer);
        QFETCH(QString, message);
        QFETCH(int, savedVolume);
        TestApp app;
        PutPreset(app.Settings, "loud.preset", "name = \"Loud\"\nformat = \"mp3\"\nvolume = 200\n");
        MainWindow& form = app.Start();
        app.dialogs.TextsToEnter = {name};
        app.dialogs.Answer = answer;
        form.savePresetAction->trigger();

        QCOMPARE(app.dialogs.Messages.empty() ? QString() : app.dialogs.Messages[0].Text, message);
        QCOMPARE(app.dialogs.Questions.size(), message.isEmpty() ? 1 : 0);
        const TPresetShelf shelf = LoadPresets(app.Settings.PresetFolder());
        QCOMPARE(int(shelf.Presets.size()), 1);
        QCOMPARE(shelf.Presets[0].Volume, savedVolume);
        QCOMPARE(PresetEntries(form).size(), 2);
    }

    void renameAndDelete() {
        TestApp app;
        PutPreset(app.Settings, "a.preset", "name = \"Alpha\"\nformat = \"3gp\"\nvideo-codec = \"H264\"\n");
        PutPreset(app.Settings, "b.preset", "name = \"Beta\"\nformat = \"mp3\"\n");
        MainWindow& form = app.Start();
        QVERIFY(!form.renamePresetAction->isVisible() && !form.exportPresetAction->isEnabled());  // a row shows
        ChooseFormat(form, "★ Alpha (*.3gp)");
        QVERIFY(form.renamePresetAction->isVisible() && form.deletePresetAction->isVisible());
        QVERIFY(form.exportPresetAction->isEnabled());
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5),
                                     form.outputFormatCombo->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(form.outputFormatCombo, &rightClick);
        QTRY_VERIFY(form.formatListMenu->isVisible());
        form.formatListMenu->hide();

        app.dialogs.TextsToEnter = {"beta"};  // another preset's name
        form.renamePresetAction->trigger();
        QCOMPARE(app.dialogs.Messages.at(0).Text,
                 QString("The preset cannot be renamed: a preset named \"Beta\" exists already"));
        app.dialogs.TextsToEnter = {"Gamma"};
        form.renamePresetAction->trigger();
        QCOMPARE(app.dialogs.TextQuestions.last(), QString("Rename Preset|New name of the preset:|Alpha"));
        QCOMPARE(PresetEntries(form), QStringList({kSeparator, "★ Beta (*.mp3)", "★ Gamma (*.3gp)"}));
        QCOMPARE(form.outputFormatCombo->currentText(), QString("★ Gamma (*.3gp)"));
        QVERIFY(FindPreset(LoadPresets(app.Settings.PresetFolder()), "Gamma"));

        app.dialogs.Answer = false;
        form.deletePresetAction->trigger();
        QCOMPARE(app.dialogs.Questions, QStringList{"Delete the preset \"Gamma\"?"});
        QCOMPARE(PresetEntries(form).size(), 3);
        app.dialogs.Answer = true;
        form.deletePresetAction->trigger();
        QCOMPARE(PresetEntries(form), QStringList({kSeparator, "★ Beta (*.mp3)"}));
        QCOMPARE(form.outputFormatCombo->currentText(), k3gp);  // its row, the lists as they were
        QCOMPARE(form.videoCodecCombo->currentText(), QString("H264"));
        QVERIFY(!form.renamePresetAction->isVisible());
        QCOMPARE(FolderFiles(app.Settings), std::vector<std::string>{"b.preset"});
    }

    // Preset files that cannot be read, or that a newer version wrote, hold
    // up no start: the window shows with the others (a newer one with what
    // this version knows), the status bar says files were not read in
    // full, and the format list's menu says which and why when asked.
    void presetProblemsAtStart_data() {
        QTest::addColumn<bool>("newer");
        QTest::newRow("a broken file") << false;
        QTest::newRow("a broken file and a newer version's") << true;
    }
    void presetProblemsAtStart() {
        QFETCH(bool, newer);
        TestApp app;
        PutPreset(app.Settings, "good.preset", "name = \"Good\"\nformat = \"flac\"\n");
        PutPreset(app.Settings, "gone.preset", "name = \"Gone\"\nformat = \"walkman\"\n");
        if (newer)
            PutPreset(app.Settings, "newer.preset",
                      "preset-version = 2\nname = \"Newer\"\nformat = \"mp3\"\nvolume = 60\n[filters]\ncrop = auto\n");
        MainWindow& form = app.Start();
        QVERIFY(app.dialogs.Messages.empty());
        QCOMPARE(PresetEntries(form), newer ? QStringList({kSeparator, "★ Good (*.flac)", "★ Newer (*.mp3)"})
                                            : QStringList({kSeparator, "★ Good (*.flac)"}));
        const QString status = form.mainStatusBar->currentMessage();
        QVERIFY2(newer ? status.startsWith("2 preset files are not read in full")
                       : status.contains("gone.preset") && status.contains("there is no format \"walkman\""),
                 qPrintable(status));

        QVERIFY(form.formatListMenu->actions().contains(form.presetProblemsAction));
        QVERIFY(form.presetProblemsAction->isVisible());
        form.presetProblemsAction->trigger();
        QCOMPARE(int(app.dialogs.Messages.size()), 1);
        const QString text = app.dialogs.Messages[0].Text;
        QVERIFY2(text.contains("gone.preset") && !text.contains("good.preset") &&
                     text.contains("newer.preset") == newer &&
                     text.contains("ignored what this version does not know: preset-version, [filters] crop") == newer,
                 qPrintable(text));
        if (newer) {
            ChooseFormat(form, "★ Newer (*.mp3)");
            QCOMPARE(form.volumeLabel->text(), QString("60%"));
        }
    }

    // Import takes only a file that reads as a preset of this catalogue;
    // export writes the shown preset's file where the user chooses.
    void importAndExport() {
        TestApp app;
        fixtures::TempDir elsewhere;
        const std::string broken = elsewhere.File("broken.preset");
        std::ofstream(broken) << "name = \"Odd\"\nformat = \"web\"\nvideo-quality = \"fits in 9 MB\"\n";
        const std::string good = elsewhere.File("good.preset");
        std::ofstream(good) << "# from a friend\nname = \"Friend\"\nformat = \"opus\"\nvolume = 80\n";
        MainWindow& form = app.Start();
        ChooseFormat(form, kMp3);

        app.dialogs.FileToOpen = QString::fromStdString(broken);
        form.importPresetAction->trigger();
        QCOMPARE(int(app.dialogs.Messages.size()), 1);
        QVERIFY2(app.dialogs.Messages[0].Text.contains("cannot be imported") &&
                     app.dialogs.Messages[0].Text.contains("\"fits in 9 MB\" is not an entry"),
                 qPrintable(app.dialogs.Messages[0].Text));
        QVERIFY(FolderFiles(app.Settings).empty());
        QVERIFY(PresetEntries(form).isEmpty());

        app.dialogs.FileToOpen = QString::fromStdString(good);
        form.importPresetAction->trigger();
        QCOMPARE(PresetEntries(form), QStringList({kSeparator, "★ Friend (*.opus)"}));
        // A newer version's preset is taken with what this version knows,
        // and the status bar says what was ignored.
        const std::string newer = elsewhere.File("newer.preset");
        std::ofstream(newer) << "name = \"Newer\"\nformat = \"mp3\"\nloudness = -16\n";
        app.dialogs.FileToOpen = QString::fromStdString(newer);
        form.importPresetAction->trigger();
        QCOMPARE(int(app.dialogs.Messages.size()), 1);
        QCOMPARE(PresetEntries(form), QStringList({kSeparator, "★ Friend (*.opus)", "★ Newer (*.mp3)"}));
        QVERIFY2(form.mainStatusBar->currentMessage().contains("ignored what this version does not know: loudness"),
                 qPrintable(form.mainStatusBar->currentMessage()));
        QCOMPARE(form.outputFormatCombo->currentText(), kMp3);  // the list keeps what it shows

        ChooseFormat(form, "★ Friend (*.opus)");
        QCOMPARE(form.volumeLabel->text(), QString("80%"));
        app.dialogs.FileToSave = QString::fromStdString(elsewhere.File("shared.preset"));
        form.exportPresetAction->trigger();
        const TPresetShelf shelf = LoadPresets(app.Settings.PresetFolder());
        const TPreset* imported = FindPreset(shelf, "Friend");
        QVERIFY(imported);
        QCOMPARE(ReadAll(elsewhere.File("shared.preset")), ReadAll(imported->File));
        QCOMPARE(ReadPreset(elsewhere.File("shared.preset")).Name, std::string("Friend"));
    }
};

QTEST_MAIN(PresetsTest)
#include "presets_test.moc"
