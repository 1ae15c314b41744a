// The window and the command line build one job for one set of choices:
// for a table of rows and choices (a today's row, a classic row with its
// lists changed and the volume moved, a size target with a trim, a preset),
// the window's job and `vidmorph-cli --dry-run`'s compare equal as JSON
// (but for the log level, each front end's own).
#include <QFile>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include "app_test_support.h"
#include "job_options.h"
#include "main_window.h"
#include "presets.h"
#include "row_trim.h"
#include "worker_protocol.h"

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MediaSpec;
using nlohmann::json;

class SameJobTest : public QObject {
    Q_OBJECT

    struct Case {
        const char* what;
        QString format;                                // the format list's entry
        std::vector<std::pair<QString, QString>> lists;  // CLI flag (without --) and entry
        int volumePosition = kUnchangedVolumePosition;
        QString volume = "100";                        // the same, as --volume says it
        std::optional<TTrim> trim{};
        QStringList trimFlags{};
    };

    // The job the CLI would convert AInput with.
    static json CliJob(const QStringList& AArguments) {
        QProcess cli;
        cli.start(VIDMORPH_CLI, AArguments);
        if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
            qWarning("%s", cli.readAllStandardError().constData());
            return {};
        }
        const json line = json::parse(cli.readAllStandardOutput().toStdString());
        return line.contains("job") ? line.at("job") : json();
    }

private slots:
    void windowAndCliBuildOneJob() {
        fixtures::TempDir in, out;
        MakeMediaFile(in.File("clip.mp4"), MediaSpec{.videoCodec = "libx264", .width = 1280, .height = 720,
                                                     .frameRate = {30, 1}, .audioCodec = "aac", .seconds = 2.0});
        const QString input = QString::fromStdString(in.File("clip.mp4"));
        const QString folder = QString::fromStdString(out.Path().string());
        TestApp app;
        // A preset, saved by the command line into the store both read.
        {
            QProcess save;
            save.start(VIDMORPH_CLI, {"-f", "ipod", "--video-quality", "800 Kbps", "--volume", "140", "--save-preset",
                                      "Small iPod"});
            QVERIFY(save.waitForFinished(60000));
            QCOMPARE(save.exitCode(), 0);
        }
        const std::vector<Case> cases = {
            {"a today's row", "Android Phone and Tablet (*.mp4)", {}},
            {"a classic row, lists and volume changed",
             "iPod (*.mp4)",
             {{"video-quality", "1200 Kbps"}, {"video-codec", "H264"}, {"frame-rate", "25.0 fps"},
              {"audio-quality", "96 Kbps"}},
             3,
             "140"},
            {"a size target and a trim",
             "Web and Sharing, Size Limit (*.mp4)",
             {{"video-quality", "fits in 8 MB"}, {"video-size", "854 x 480"}},
             kUnchangedVolumePosition,
             "100",
             TTrim{500, 1500},
             {"--start", "0.5", "--end", "1.5"}},
            {"a preset", QString::fromUtf8("★ Small iPod (*.mp4)"), {}, 3, "140"},
        };
        MainWindow& form = app.Start();
        form.outputFolderEdit->setText(folder);
        form.addFiles({input});
        QCOMPARE(form.rowCount(), 1);
        for (const Case& c : cases) {
            ChooseFormat(form, c.format);
            QCOMPARE(form.outputFormatCombo->currentText(), c.format);
            for (const auto& [flag, entry] : c.lists) {
                QComboBox* combo = flag == "video-quality" ? form.videoBitrateCombo
                                   : flag == "video-codec"  ? form.videoCodecCombo
                                   : flag == "video-size"   ? form.videoSizeCombo
                                   : flag == "frame-rate"   ? form.videoFramerateCombo
                                                            : form.audioBitrateCombo;
                ChooseEntry(*combo, entry);
            }
            form.volumeSlider->setValue(c.volumePosition);
            SetRowTrim(*form.rowAt(0), c.trim.value_or(TTrim{}));
            const TQueuedFile window = MainWindowInternals::rowJob(form, 0);
            QCOMPARE(int(window.Kind), int(TQueuedFile::Convert));

            QStringList arguments{"-f", c.format.startsWith(QString::fromUtf8("★")) ? "Small iPod" : c.format,
                                  "-o", folder, "--volume", c.volume, "--dry-run", input};
            for (const auto& [flag, entry] : c.lists) arguments << "--" + flag << entry;
            arguments << c.trimFlags;
            json cli = CliJob(arguments);
            json own = json::parse(JobLine(window.Job));
            QVERIFY2(!cli.is_null(), c.what);
            // (The window's log level is the user's setting, the CLI's its flag's.)
            cli["run"].erase("log_level");
            own["run"].erase("log_level");
            QVERIFY2(cli == own, (std::string(c.what) + ": from the window's to the CLI's: " +
                                  json::diff(own, cli).dump())
                                     .c_str());
        }
    }
};

QTEST_MAIN(SameJobTest)
#include "same_job_test.moc"
