// The conversion queue with real conversions: Convert hands every checked
// row to the component in turn, each row shows its progress and result, the
// batch ends with one "All Conversions Completed"; failures, Stop (answered
// No and Yes, during a file and between files), closing, overwriting, and
// Stop pressed at random moments over many batches.
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <signal.h>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "additional_options.h"
#include "app_test_support.h"
#include "file_list_view.h"
#include "media_check.h"
#include "process_check.h"
#include "row_trim.h"

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MakeMediaFile;
using fixtures::MediaSpec;

namespace {

namespace fs = std::filesystem;

// Small clips that convert in a blink (the batch tests), and one that takes
// long enough to be stopped mid-way (the Stop tests).
const MediaSpec kClip{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac", .seconds = 1.0};
const MediaSpec kLongClip{.videoCodec = "mpeg4", .width = 640, .height = 480, .audioCodec = "aac", .seconds = 6.0};

// Every text a row's column took, in order: "ROW:COLUMN:TEXT".
class RowLog {
public:
    explicit RowLog(MainWindow& form) {
        QObject::connect(form.fileList, &QTreeWidget::itemChanged, &context_,
                         [this, &form](QTreeWidgetItem* item, int column) {
                             if (column == fcProgress || column == fcFrames)
                                 entries_ << QString("%1:%2:%3")
                                                 .arg(form.fileList->indexOfTopLevelItem(item))
                                                 .arg(column)
                                                 .arg(item->text(column));
                         });
    }
    // The "Progress" texts a row showed, repeats folded.
    QStringList Progress(int row) const {
        QStringList texts;
        const QString prefix = QString("%1:%2:").arg(row).arg(fcProgress);
        for (const QString& entry : entries_)
            if (entry.startsWith(prefix) && (texts.isEmpty() || texts.last() != entry.mid(prefix.size())))
                texts << entry.mid(prefix.size());
        return texts;
    }
    const QStringList& Entries() const { return entries_; }

private:
    QObject context_;
    QStringList entries_;
};

struct Batch {
    fixtures::TempDir in, out;
    TestApp app;
    MainWindow* form = nullptr;

    // The window with these files added (as named on the command line) and
    // the output folder set; iPod is the format the window starts with. One
    // file at a time unless AFilesAtOnce says otherwise.
    explicit Batch(const std::vector<std::pair<const char*, MediaSpec>>& files, int filesAtOnce = 1) {
        QStringList paths;
        for (const auto& [name, spec] : files) {
            MakeMediaFile(in.File(name), spec);
            paths << QString::fromStdString(in.File(name));
        }
        form = &app.Start();
        form->optionsDialog->filesAtOnceSpin->setValue(filesAtOnce);
        MainWindowInternals::setProgressInterval(*form, 100);
        form->addFiles(paths);
        form->outputFolderEdit->setText(QString::fromStdString(out.Path().string()));
    }
    // Adds a row for a file that is not made here (missing, unreadable, ...).
    void AddRowFor(const QString& path) { form->addFiles({path}); }

    bool WaitUntilIdle(int timeoutMs = 60000) { return WaitUntilBatchEnded(*form, timeoutMs); }
    bool Run(int timeoutMs = 60000) {
        form->convertButton->click();
        return WaitUntilIdle(timeoutMs);
    }
    // Converts with H.264 (slow enough to be caught); once row 0 shows its
    // first percentage, tries to close the window and presses Stop, the
    // question answered AYes. False when the batch did not end or the window
    // agreed to close while a file converted.
    bool RunStoppedDuringFirstFile(bool yes) {
        form->videoCodecCombo->setCurrentIndex(1);
        app.dialogs.Answer = yes;
        bool closed = true;
        OnProgressText(
            0, [](const QString& text) { return text.endsWith('%') && text != "100%"; },
            [&] {
                closed = form->close();
                form->stopConvertButton->click();
            });
        return Run() && !closed;
    }
    // The output folder's files, by name.
    QStringList Outputs() const { return FileNames(out); }
    QStringList Messages() const {
        QStringList texts;
        for (const auto& message : app.dialogs.Messages) texts << message.Text;
        return texts;
    }
    QString Column(int row, int column) const { return form->rowAt(row)->text(column); }
    // Runs AAction once, just after a row's "Progress" column first shows a
    // text AWhen accepts (from the event loop, as a user's click would).
    // AAtOnce: the action runs as the text is set (inside the window's
    // handling of the event), not once the event loop is free.
    void OnProgressText(int row, std::function<bool(const QString&)> when, std::function<void()> action,
                        bool atOnce = false) {
        auto fired = std::make_shared<bool>(false);
        QObject::connect(form->fileList, &QTreeWidget::itemChanged, form, [=, this](QTreeWidgetItem* item, int column) {
            if (*fired || column != fcProgress || form->fileList->indexOfTopLevelItem(item) != row ||
                !when(item->text(fcProgress)))
                return;
            *fired = true;
            if (atOnce)
                action();
            else
                QTimer::singleShot(0, form, action);
        });
    }
};

// A file the libraries read back fully: its streams and decoded content.
fixtures::FileInfo ReadBack(const fixtures::TempDir& folder, const char* name) {
    return fixtures::ProbeMediaFile(folder.File(name));
}

bool HasStream(const fixtures::TempDir& folder, const char* name, AVMediaType type) {
    const fixtures::FileInfo info = ReadBack(folder, name);
    return fixtures::FindStream(info, type) != nullptr;
}

bool ControlsEnabled(const MainWindow& form) {
    return form.convertButton->isEnabled() && form.addFileButton->isEnabled() && form.outputFormatCombo->isEnabled();
}

}  // namespace

class ConversionQueueTest : public QObject {
    Q_OBJECT

private slots:
    // Three checked rows convert one after another: each counts up to
    // "100%" and ends "Done" before the next starts; one completion message;
    // the controls come back and the bar reads 0; the desktop is kept awake
    // meanwhile.
    void threeRowsAllDone() {
        Batch batch({{"one.avi", kClip}, {"two.mkv", kClip}, {"three.mov", kClip}});
        RowLog log(*batch.form);
        QVERIFY(batch.Run());

        for (int row = 0; row < 3; ++row) {
            const QStringList progress = log.Progress(row);
            QVERIFY2(progress.size() >= 2, qPrintable(progress.join(' ')));
            QCOMPARE(progress.mid(progress.size() - 2), QStringList({"100%", "Done"}));
            QVERIFY(batch.Column(row, fcFrames).toInt() >= 24);
        }
        // One file at a time, in list order: a row's first percentage comes
        // after the row before it ended.
        const QStringList& entries = log.Entries();
        for (int row = 1; row < 3; ++row) {
            const auto done = entries.indexOf(QString("%1:%2:Done").arg(row - 1).arg(fcProgress));
            const auto first = std::find_if(entries.begin(), entries.end(), [row](const QString& entry) {
                return entry.startsWith(QString("%1:%2:").arg(row).arg(fcProgress)) && entry.endsWith('%');
            });
            QVERIFY(done >= 0 && first != entries.end() && done < first - entries.begin());
        }
        QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed"});
        QCOMPARE(batch.app.dialogs.Messages[0].Caption, QString("Information"));
        QVERIFY(ControlsEnabled(*batch.form));
        QCOMPARE(batch.form->progressBar->value(), 0);
        QVERIFY(batch.form->fileSizePanel->text().startsWith("File Size : "));
        QCOMPARE(batch.app.desktop.Session.value(0), QString("inhibit:Converting media files"));
        QVERIFY(batch.app.desktop.Session.contains("allow"));

        QCOMPARE(batch.Outputs(), QStringList({"one.mp4", "three.mp4", "two.mp4"}));
        for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
            const fixtures::FileInfo info = ReadBack(batch.out, name);
            const fixtures::StreamInfo* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
            QVERIFY(video && fixtures::FindStream(info, AVMEDIA_TYPE_AUDIO));
            QCOMPARE(video->width, 320);  // the iPod row's size
            QVERIFY(video->frames >= 24);
        }
    }

    // Unchecked rows are skipped and keep empty columns, wherever they are;
    // with nothing checked Convert says so and nothing starts.
    void checkedRowsOnly_data() {
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("rows 0 and 2") << QList<bool>{true, false, true};
        QTest::newRow("last row unchecked") << QList<bool>{true, true, false};
        QTest::newRow("nothing checked") << QList<bool>{false, false, false};
    }
    void checkedRowsOnly() {
        QFETCH(QList<bool>, checked);
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}});
        QStringList expected;
        for (int row = 0; row < 3; ++row) {
            batch.form->rowAt(row)->setCheckState(fcFileName, checked[row] ? Qt::Checked : Qt::Unchecked);
            if (checked[row]) expected << QString("abc"[row]) + ".mp4";
        }
        QVERIFY(batch.Run());
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(batch.Column(row, fcProgress), checked[row] ? QString("Done") : QString());
            QCOMPARE(batch.Column(row, fcFrames).isEmpty(), !checked[row]);
        }
        QCOMPARE(batch.Outputs(), expected);
        QCOMPARE(batch.Messages(), QStringList{expected.isEmpty() ? "Please Check Files To Convert!"
                                                                  : "All Conversions Completed"});
        QVERIFY(ControlsEnabled(*batch.form));
    }

    // Files that cannot be converted fail with their reason as the row's
    // tooltip; a row whose file never read (a pipe, which would block a
    // reader) keeps "Error" and why, and is skipped. The batch
    // goes on, and its end says how many failed, as does a desktop
    // notification when the window is not the active one.
    void failuresDoNotStopTheBatch() {
        Batch batch({{"good1.avi", kClip}});
        const QString unreadable = QString::fromStdString(batch.in.File("broken.avi"));
        std::ofstream(unreadable.toStdString()) << "RIFF....AVI LIST this is not a real file";
        batch.AddRowFor(unreadable);
        MakeMediaFile(batch.in.File("good2.mp3"), MediaSpec{.audioCodec = "libmp3lame", .seconds = 1.0});
        batch.AddRowFor(QString::fromStdString(batch.in.File("good2.mp3")));
        const QString gone = QString::fromStdString(batch.in.File("gone.avi"));
        MakeMediaFile(gone.toStdString(), kClip);
        batch.AddRowFor(gone);
        fs::remove(gone.toStdString());  // deleted after it was added
        const QString fifo = QString::fromStdString(batch.in.File("pipe.avi"));
        QCOMPARE(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);  // would block a reader forever
        batch.AddRowFor(fifo);

        QWidget other;  // the user works in another window meanwhile
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(batch.Run());

        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Fail"));
        QVERIFY(!batch.form->rowAt(1)->toolTip(fcProgress).isEmpty());
        QCOMPARE(batch.Column(2, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(3, fcProgress), QString("Fail"));
        QVERIFY2(batch.form->rowAt(3)->toolTip(fcProgress).contains("gone.avi"),
                 qPrintable(batch.form->rowAt(3)->toolTip(fcProgress)));
        // A Done row's tooltip is only the device check's.
        const QString doneTip = batch.form->rowAt(0)->toolTip(fcProgress);
        QVERIFY2(doneTip.isEmpty() || doneTip.startsWith("Checked for "), qPrintable(doneTip));
        QCOMPARE(batch.Column(4, fcProgress), QString("Error"));
        QVERIFY(batch.form->rowAt(4)->toolTip(fcProgress).contains("Not a file (a folder, a pipe or a device)"));
        QCOMPARE(batch.Outputs(), QStringList({"good1.mp4", "good2.mp4"}));
        QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed\n2 done, 2 failed, 0 aborted"});
        QVERIFY(batch.app.desktop.Session.contains("notify:Vidmorph|2 files converted, 2 failed"));
    }

    // Overwriting replaces only a regular file: a folder (or a FIFO, a
    // device) standing where the file would go is left alone and the row
    // writes the next free name.
    void overwritingPassesOverWhatIsNoFile() {
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}});
        batch.form->optionsDialog->overwriteCheckBox->setChecked(true);
        fs::create_directory(batch.out.Path() / "a.mp4");
        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Done"));
        QVERIFY(fs::is_directory(batch.out.Path() / "a.mp4"));
        QVERIFY(fs::is_regular_file(batch.out.Path() / "a-1.mp4"));
        QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed"});
        // The row says so, in its result's tooltip and its log.
        const QString note = QString::fromStdString((batch.out.Path() / "a.mp4").string()) +
                             " is a folder, not a regular file: left as it is, written to " +
                             QString::fromStdString((batch.out.Path() / "a-1.mp4").string());
        QVERIFY2(batch.form->rowAt(0)->toolTip(fcProgress).contains(note),
                 qPrintable(batch.form->rowAt(0)->toolTip(fcProgress)));
        QVERIFY(batch.form->rowAt(0)->data(fcFileName, kLogRole).toStringList().contains(note));
        QVERIFY(batch.form->rowAt(1)->data(fcFileName, kNotesRole).toStringList().isEmpty());
    }

    // Options that cannot be built fail their row with "Fail to add file to
    // list!" and why as its reason, while the other files go on converting;
    // the message box comes once, after the batch, never during it.
    void optionsThatCannotBeBuilt_data() {
        QTest::addColumn<bool>("everyRow");  // a list without a choice; else one row's trim the file cannot give
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("completion");
        QTest::newRow("a list without a choice") << true << QStringList({"Fail", "Fail", "Fail"})
                                                 << "All Conversions Completed\n0 done, 3 failed, 0 aborted";
        QTest::newRow("one row's trim") << false << QStringList({"Done", "Fail", "Done"})
                                        << "All Conversions Completed\n2 done, 1 failed, 0 aborted";
    }
    void optionsThatCannotBeBuilt() {
        QFETCH(bool, everyRow);
        QFETCH(QStringList, results);
        QFETCH(QString, completion);
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}}, 2);
        if (everyRow)
            batch.form->samplingRateCombo->setCurrentIndex(-1);
        else
            SetRowTrim(*batch.form->rowAt(1), TTrim{5000, 6000});  // the file lasts 1 s
        bool shownDuringBatch = false;
        batch.app.dialogs.WhileMessage = [&] { shownDuringBatch = shownDuringBatch || batch.form->batchRunning(); };
        QVERIFY(batch.Run());
        QVERIFY(!shownDuringBatch);
        QCOMPARE(batch.Messages(), QStringList({"Fail to add file to list!", completion}));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(batch.Column(row, fcProgress), results[row]);
            if (results[row] == "Fail")
                QVERIFY2(batch.form->rowAt(row)->toolTip(fcProgress).startsWith("Fail to add file to list!\n"),
                         qPrintable(batch.form->rowAt(row)->toolTip(fcProgress)));
        }
        QCOMPARE(batch.Outputs(), everyRow ? QStringList() : QStringList({"a.mp4", "c.mp4"}));
    }

    // Stop answered No: the file goes on from where it waited, counting up
    // to 100%, and the batch ends as usual. Answered Yes: "Abort", later rows
    // untouched, no completion message. Stop is pressed once the file shows
    // its first percentage; closing is refused then.
    void stopDuringFile_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void stopDuringFile() {
        QFETCH(bool, yes);
        Batch batch({{"long.mp4", kLongClip}, {"next.avi", kClip}});
        RowLog log(*batch.form);
        QVERIFY(batch.RunStoppedDuringFirstFile(yes));
        QVERIFY(batch.form->isVisible());
        QCOMPARE(batch.app.dialogs.Questions, QStringList{"Stop all conversions?"});

        if (yes) {
            QCOMPARE(batch.Column(0, fcProgress), QString("Abort"));
            QCOMPARE(batch.Column(1, fcProgress), QString());
            QCOMPARE(batch.Column(1, fcFrames), QString());
            QCOMPARE(batch.Messages(), QStringList());
            QCOMPARE(batch.Outputs(), QStringList{"long.mp4"});  // what was written so far, playable
            QVERIFY(HasStream(batch.out, "long.mp4", AVMEDIA_TYPE_VIDEO));
        } else {
            const QStringList progress = log.Progress(0);
            QCOMPARE(progress.mid(progress.size() - 2), QStringList({"100%", "Done"}));
            for (int i = 1; i + 2 < progress.size(); ++i)  // counting up
                QVERIFY2(
                    progress[i - 1].isEmpty() || progress[i - 1].chopped(1).toInt() <= progress[i].chopped(1).toInt(),
                    qPrintable(progress.join(' ')));
            QCOMPARE(batch.Column(1, fcProgress), QString("Done"));
            QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed"});
            QVERIFY(ReadBack(batch.out, "long.mp4").streams.size() == 2);
        }
        QVERIFY(ControlsEnabled(*batch.form));
        QCOMPARE(batch.form->progressBar->value(), 0);
        QVERIFY(batch.form->timePanel->text().isEmpty());
        QCOMPARE(batch.app.desktop.Session.last(), QString("allow"));
    }

    // Stop between two files (the first has ended, the next not started)
    // asks nothing and ends the batch there.
    void stopBetweenFiles() {
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}});
        batch.OnProgressText(
            0, [](const QString& text) { return text == "Done"; }, [&] { batch.form->stopConvertButton->click(); },
            true);
        QVERIFY(batch.Run());
        QVERIFY(batch.app.dialogs.Questions.isEmpty());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString());
        QCOMPARE(batch.Column(2, fcProgress), QString());
        QCOMPARE(batch.Messages(), QStringList());
        QCOMPARE(batch.Outputs(), QStringList{"a.mp4"});
        QVERIFY(ControlsEnabled(*batch.form));
    }

    // The answer comes after the file was already written to its end: it
    // stays "Done"; a file cut short is "Abort"; a failure is "Fail" with
    // its reason.
    void resultOfTheRunningFile_data() {
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("result");
        QTest::newRow("finished") << false << true << false << "Done";
        QTest::newRow("finished, then stopped") << true << true << false << "Done";
        QTest::newRow("stopped") << true << false << false << "Abort";
        QTest::newRow("failed") << false << false << true << "Fail";
        QTest::newRow("failed, then stopped") << true << false << true << "Fail";
    }
    void resultOfTheRunningFile() {
        QFETCH(bool, aborted);
        QFETCH(bool, finished);
        QFETCH(bool, failed);
        QFETCH(QString, result);
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/v/a.avi");
        MainWindowInternals::startFile(form, 0);
        MainWindowInternals::terminated(form, aborted, finished, failed, failed ? "Video encoding failed" : "");
        QCOMPARE(form.rowAt(0)->text(fcProgress), result);
        QCOMPARE(form.rowAt(0)->toolTip(fcProgress), QString(failed ? "Video encoding failed" : ""));
        QVERIFY(!form.jobRunning());
    }

    // Without overwriting, an existing output keeps its bytes and the file
    // gets the next free numbered name; with it, the file that was there
    // before the batch is replaced, but a name given earlier in the batch is
    // not: two inputs of one name keep both outputs.
    void overwriting_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("off") << false << QStringList({"clip-1.mp4", "clip-2.mp4", "clip.mp4"});
        QTest::newRow("on") << true << QStringList({"clip-1.mp4", "clip.mp4"});
    }
    void overwriting() {
        QFETCH(bool, overwrite);
        QFETCH(QStringList, outputs);
        Batch batch({{"clip.avi", kClip}, {"clip.mov", kLongClip}});
        std::ofstream(batch.out.File("clip.mp4")) << "keep me";
        batch.form->optionsDialog->overwriteCheckBox->setChecked(overwrite);
        QVERIFY(batch.Run());
        QCOMPARE(batch.Outputs(), outputs);
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Done"));
        if (overwrite) {
            QVERIFY(ReadBack(batch.out, "clip.mp4").seconds < 2);    // the first input replaced the old file
            QVERIFY(ReadBack(batch.out, "clip-1.mp4").seconds > 5);  // the second did not replace the first
        } else {
            std::ifstream kept(batch.out.File("clip.mp4"));
            QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), std::string("keep me"));
            QVERIFY(ReadBack(batch.out, "clip-1.mp4").seconds < 2);
            QVERIFY(ReadBack(batch.out, "clip-2.mp4").seconds > 5);
        }
    }

    // Overwriting never writes over a file of the list: with the output
    // folder the input folder, clip.avi's output would have replaced the
    // row clip.mp4's source.
    void overwritingNeverTakesAListedFile() {
        Batch batch({{"clip.avi", kClip}, {"clip.mp4", kLongClip}});
        batch.form->outputFolderEdit->setText(QString::fromStdString(batch.in.Path().string()));
        batch.form->optionsDialog->overwriteCheckBox->setChecked(true);
        const double source = ReadBack(batch.in, "clip.mp4").seconds;
        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Done"));
        QCOMPARE(ReadBack(batch.in, "clip.mp4").seconds, source);
        QVERIFY(ReadBack(batch.in, "clip-1.mp4").seconds < 2);
        QVERIFY(ReadBack(batch.in, "clip-2.mp4").seconds > 5);
    }

    // Two files at once: both start with Convert, never more than two run,
    // each shares the cores; every row counts up and ends "Done", one
    // completion message; the time panel shows the batch's time left.
    void twoFilesAtOnce() {
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}, {"d.avi", kClip}, {"e.avi", kClip}}, 2);
        int mostRunning = 0;
        QStringList times;
        QObject::connect(batch.form->fileList, &QTreeWidget::itemChanged, batch.form, [&] {
            mostRunning = std::max(mostRunning, MainWindowInternals::busySlots(*batch.form));
            if (!batch.form->timePanel->text().isEmpty()) times << batch.form->timePanel->text();
        });
        batch.form->convertButton->click();
        QCOMPARE(MainWindowInternals::busySlots(*batch.form), 2);
        for (const int threads : MainWindowInternals::codecThreads(*batch.form))
            QCOMPARE(threads, std::max(1, CoreCount() / 2));
        QVERIFY(batch.WaitUntilIdle());

        QCOMPARE(mostRunning, 2);
        for (int row = 0; row < 5; ++row) QCOMPARE(batch.Column(row, fcProgress), QString("Done"));
        QCOMPARE(batch.Outputs(), QStringList({"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}));
        for (const char* name : {"a.mp4", "c.mp4", "e.mp4"}) QVERIFY(ReadBack(batch.out, name).seconds > 0.9);
        QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed"});
        QVERIFY(ControlsEnabled(*batch.form));
        QVERIFY2(std::any_of(times.begin(), times.end(), [](const QString& t) { return t.endsWith(" left"); }),
                 qPrintable(times.join(" | ")));
        QCOMPARE(batch.app.desktop.Session.count("allow"), 1);
    }

    // The cores follow the files converting: a file alone gets every core
    // (CodecThreads 0) though two could run; beside another, a long file
    // (10 s or more) keeps every core and a short clip gets its share.
    void coresFollowTheFiles() {
        {
            Batch batch({{"a.avi", kClip}}, 2);
            batch.form->convertButton->click();
            QCOMPARE(MainWindowInternals::codecThreads(*batch.form).at(0), 0);
            QVERIFY(batch.WaitUntilIdle());
        }
        {
            const MediaSpec longClip{.videoCodec = "mpeg4", .width = 64, .height = 48, .seconds = 12.0};
            Batch batch({{"long.avi", longClip}, {"b.avi", kClip}}, 2);
            batch.form->convertButton->click();
            QCOMPARE(MainWindowInternals::busySlots(*batch.form), 2);
            const auto threads = MainWindowInternals::codecThreads(*batch.form);
            QCOMPARE(threads.at(0), 0);
            QCOMPARE(threads.at(1), std::max(1, CoreCount() / 2));
            QVERIFY(batch.WaitUntilIdle());
            QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        }
    }

    // Stop while two files run: one question, both "Abort", nothing further
    // starts, no completion message; closing is refused meanwhile.
    void stopWhileTwoFilesRun() {
        Batch batch({{"a.mp4", kLongClip}, {"b.mp4", kLongClip}, {"c.avi", kClip}}, 2);
        QVERIFY(batch.RunStoppedDuringFirstFile(true));
        QCOMPARE(batch.app.dialogs.Questions, QStringList{"Stop all conversions?"});
        QCOMPARE(batch.Column(0, fcProgress), QString("Abort"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Abort"));
        QCOMPARE(batch.Column(2, fcProgress), QString());
        QCOMPARE(batch.Messages(), QStringList());
        QCOMPARE(batch.Outputs(), QStringList({"a.mp4", "b.mp4"}));
        QVERIFY(ControlsEnabled(*batch.form));
        QCOMPARE(MainWindowInternals::busySlots(*batch.form), 0);
    }

    // The size estimate before starting: each row's Output tooltip, the
    // total with the free space in the status bar; the estimate of a known
    // duration and bit rates comes within 10 % of the file written.
    void sizeEstimate() {
        const MediaSpec grainy{.videoCodec = "mpeg4", .audioCodec = "aac", .seconds = 6.0, .noise = true};
        Batch batch({{"clip.avi", grainy}});
        QTRY_VERIFY2(batch.form->fileSizePanel->text().contains(QRegularExpression("^Output about .+, .+ free$")),
                     qPrintable(batch.form->fileSizePanel->text()));
        QVERIFY(batch.form->rowAt(0)->toolTip(fcOutput).contains("\nOutput about "));
        const int64_t estimate = MainWindowInternals::estimatedBytes(*batch.form, 0);
        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        const auto written = static_cast<double>(fs::file_size(batch.out.Path() / "clip.mp4"));
        QVERIFY2(std::abs(estimate - written) <= 0.1 * written,
                 qPrintable(QString("estimate %1, written %2").arg(estimate).arg(written)));

        // A size to fit in is the estimate: 8 MB over the clip's 6 s is
        // within the device's rate.
        ChooseFormat(*batch.form, "Web and Sharing, Size Limit (*.mp4)");
        batch.form->videoBitrateCombo->setCurrentIndex(batch.form->videoBitrateCombo->findText("fits in 8 MB"));
        QTRY_VERIFY(std::abs(MainWindowInternals::estimatedBytes(*batch.form, 0) - 8e6) <= 0.03 * 8e6);

        // Unchecked rows do not count; nothing checked, no total.
        batch.form->rowAt(0)->setCheckState(fcFileName, Qt::Unchecked);
        QTRY_VERIFY(batch.form->fileSizePanel->text().isEmpty());
    }

    // A constant quality has no bit rate: its estimate is what its encoder
    // writes for the row's pictures (a 10 s 1080p clip to android
    // "Standard" was estimated from its sound: 159 KB for 10.2 MB), within
    // half and twice the file written. A Preview Result of the row with the
    // same choices gives its rate instead. A folder that cannot hold what
    // the files may take at most (the device's ceiling) is asked about,
    // with both figures.
    void constantQualityEstimate() {
        const MediaSpec camera{.videoCodec = "ffv1", .width = 640, .height = 360, .frameRate = {30, 1},
                               .audioCodec = "aac", .seconds = 3.0, .scene = true};
        Batch batch({{"clip.mkv", camera}});
        ChooseFormat(*batch.form, "Android Phone and Tablet (*.mp4)");
        QCOMPARE(batch.form->videoBitrateCombo->currentText(), QString("Standard"));
        QTRY_VERIFY(MainWindowInternals::estimatedBytes(*batch.form, 0) > 200000);
        const auto estimate = static_cast<double>(MainWindowInternals::estimatedBytes(*batch.form, 0));
        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        const auto written = static_cast<double>(fs::file_size(batch.out.Path() / "clip.mp4"));
        QVERIFY2(written / estimate > 0.5 && written / estimate < 2,
                 qPrintable(QString("estimate %1, written %2").arg(estimate).arg(written)));

        // What a Preview Result wrote a second stands for the row's estimate.
        batch.form->rowAt(0)->setCheckState(fcFileName, Qt::Checked);
        SelectRow(*batch.form, 0);
        batch.form->previewResultAction->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(batch.form->fileSizePanel->text().startsWith("Preview of clip.mkv: "), 60000);
        QTRY_VERIFY(std::abs(MainWindowInternals::estimatedBytes(*batch.form, 0) - written) <= 0.1 * written);
        ChooseEntry(*batch.form->videoBitrateCombo, "Small");  // other choices: the measured figure again
        QTRY_VERIFY(MainWindowInternals::estimatedBytes(*batch.form, 0) < 0.7 * written);

        batch.form->rowAt(0)->setText(fcDuration, "99:00:00");
        batch.app.dialogs.Answer = false;
        batch.form->convertButton->click();
        QCOMPARE(batch.app.dialogs.Questions.size(), 1);
        QVERIFY2(batch.app.dialogs.Questions[0].contains(QRegularExpression(
                     "^The converted files may take about .+ \\(up to .+\\), but only .+ are free")),
                 qPrintable(batch.app.dialogs.Questions[0]));
    }

    // An estimate beyond the output folder's free space: Convert asks; No
    // starts nothing, Yes goes on.
    void estimateBeyondFreeSpace_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void estimateBeyondFreeSpace() {
        QFETCH(bool, yes);
        Batch batch({{"clip.avi", kClip}});
        batch.form->rowAt(0)->setText(fcDuration, "9999999:00:00");  // as if it lasted 1100 years
        batch.app.dialogs.Answer = yes;
        QVERIFY(batch.Run());
        QCOMPARE(batch.app.dialogs.Questions.size(), 1);
        QVERIFY2(batch.app.dialogs.Questions[0].startsWith("The converted files may take about "),
                 qPrintable(batch.app.dialogs.Questions[0]));
        QCOMPARE(batch.Column(0, fcProgress), yes ? QString("Done") : QString());
        QCOMPARE(batch.Messages(), yes ? QStringList{"All Conversions Completed"} : QStringList());
        QVERIFY(ControlsEnabled(*batch.form));
    }

    // The list survives closing the window: files and check marks come back
    // at the next start, probed again; a file deleted meanwhile shows
    // "Missing", unchecked. After a batch, the rows that ended "Done" leave
    // with one menu entry.
    void listSurvivesRestart() {
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}});
        batch.form->rowAt(1)->setCheckState(fcFileName, Qt::Unchecked);
        const QStringList files = {QString::fromStdString(batch.in.File("a.avi")),
                                   QString::fromStdString(batch.in.File("b.avi")),
                                   QString::fromStdString(batch.in.File("c.avi"))};
        QVERIFY(batch.app.Close());
        fs::remove(batch.in.File("c.avi"));

        batch.form = &batch.app.Start();
        batch.form->optionsDialog->filesAtOnceSpin->setValue(1);
        batch.form->restoreQueue();
        QCOMPARE(batch.form->rowCount(), 3);
        for (int row = 0; row < 3; ++row) QCOMPARE(batch.Column(row, fcFileName), files[row]);
        QCOMPARE(RowTexts(*batch.form, 0).mid(1, 3), QStringList({"160x120", "25", "00:00:01"}));
        QCOMPARE(batch.form->rowAt(0)->checkState(fcFileName), Qt::Checked);
        QCOMPARE(batch.form->rowAt(1)->checkState(fcFileName), Qt::Unchecked);
        QCOMPARE(batch.Column(2, fcProgress), QString("Missing"));
        QCOMPARE(batch.form->rowAt(2)->checkState(fcFileName), Qt::Unchecked);

        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Outputs(), QStringList{"a.mp4"});
        batch.form->removeConvertedItemsAction->trigger();
        QCOMPARE(batch.form->rowCount(), 2);
        QCOMPARE(batch.Column(0, fcFileName), files[1]);
        QCOMPARE(batch.Column(1, fcFileName), files[2]);

        // An empty list leaves nothing behind in the store.
        batch.form->removeAllItemsAction->trigger();
        QVERIFY(batch.app.Close());
        for (const QString& key : batch.app.Settings.Stored().keys()) QVERIFY2(!key.startsWith("Queue"), qPrintable(key));
    }

    // An output without video (MP3 from a video file): the "Frames" column
    // shows a single blank.
    void audioOnlyOutputShowsNoFrames() {
        Batch batch({{"clip.avi", kClip}});
        RowLog log(*batch.form);
        ChooseFormat(*batch.form, "MP3 - Mpeg Layer3 Audio (*.mp3)");
        QVERIFY(batch.Run());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(0, fcFrames), QString(" "));
        QCOMPARE(batch.Outputs(), QStringList{"clip.mp3"});
        QVERIFY(!HasStream(batch.out, "clip.mp3", AVMEDIA_TYPE_VIDEO));
    }

    // Each file converts in a worker process: one killed from outside with
    // SIGSEGV fails its row with the reason in its tooltip; the window lives
    // and the other files are written.
    void aWorkerKilledFromOutside() {
        // The fault ends the worker as it would without the sanitizers.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + ":handle_segv=0");
        Batch batch({{"a.avi", kClip}, {"b.mp4", kLongClip}, {"c.avi", kClip}});
        batch.form->videoCodecCombo->setCurrentIndex(1);  // H.264: slow enough to be caught
        std::vector<pid_t> killed;
        batch.OnProgressText(
            1, [](const QString& text) { return text.endsWith('%'); },
            [&] {
                killed = MainWindowInternals::workers(*batch.form);
                for (const pid_t pid : killed) kill(pid, SIGSEGV);
            });
        QVERIFY(batch.Run());
        QCOMPARE(killed.size(), size_t{1});
        QVERIFY(batch.form->isVisible());
        QCOMPARE(batch.Column(0, fcProgress), QString("Done"));
        QCOMPARE(batch.Column(1, fcProgress), QString("Fail"));
        QCOMPARE(batch.form->rowAt(1)->toolTip(fcProgress),
                 QString("The conversion stopped unexpectedly (segmentation fault)"));
        QCOMPARE(batch.Column(2, fcProgress), QString("Done"));
        QCOMPARE(batch.Outputs(), QStringList({"a.mp4", "c.mp4"}));
        QCOMPARE(batch.Messages(), QStringList{"All Conversions Completed\n2 done, 1 failed, 0 aborted"});
    }

    // File > Exit while two files convert: the window goes and every file
    // stops as a stop stops it (what was written kept), in its own process
    // or in the window's; no worker is left.
    void exitWhileFilesConvert_data() {
        QTest::addColumn<bool>("ownProcess");
        QTest::newRow("each file in its own process") << true;
        QTest::newRow("in process") << false;
    }
    void exitWhileFilesConvert() {
        QFETCH(bool, ownProcess);
        Batch batch({{"a.mp4", kLongClip}, {"b.mp4", kLongClip}}, 2);
        batch.form->optionsDialog->ownProcessCheckBox->setChecked(ownProcess);
        batch.form->videoCodecCombo->setCurrentIndex(1);
        batch.form->convertButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(batch.Column(0, fcProgress).endsWith('%') && batch.Column(1, fcProgress).endsWith('%'),
                                 60000);
        const std::vector<pid_t> workers = MainWindowInternals::workers(*batch.form);
        QCOMPARE(workers.size(), size_t(ownProcess ? 2 : 0));
        batch.form->exitAction->trigger();
        batch.app.Form1.reset();  // as the program ends after its event loop
        for (const pid_t pid : workers) QVERIFY(!fixtures::ProcessRunning(pid));
        QCOMPARE(batch.Outputs(), QStringList({"a.mp4", "b.mp4"}));
    }

    // An output of unknown length: the row shows "…" and the bar is busy,
    // with nothing divided by the total; a known one brings the bar back.
    void unknownTotalDuration() {
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/v/stream.ts");
        MainWindowInternals::startFile(form, 0);
        for (int total : {0, -1}) {
            MainWindowInternals::progress(form, 12, 480, 4096, total);
            QCOMPARE(form.rowAt(0)->text(fcProgress), QString::fromUtf8("\u2026"));
            QCOMPARE(form.progressBar->maximum(), 0);  // busy
            QCOMPARE(form.rowAt(0)->text(fcFrames), QString("12"));
            QCOMPARE(form.fileSizePanel->text(), QString("File Size : 4096"));
        }
        MainWindowInternals::progress(form, 30, 1500, 8192, 1000);  // past the end: capped
        QCOMPARE(form.rowAt(0)->text(fcProgress), QString("100%"));
        QCOMPARE(form.progressBar->maximum(), 100);
        QCOMPARE(form.progressBar->value(), 100);
        // Six hours in, the percentage does not overflow.
        MainWindowInternals::progress(form, 30, 25'000'000, 8192, 30'000'000);
        QCOMPARE(form.rowAt(0)->text(fcProgress), QString("83%"));
        MainWindowInternals::setJobRunning(form, false);
    }

    // The same batch twenty times, Stop pressed at a random moment (before,
    // during or between files, answered Yes or No): every batch ends, every
    // row ends in a result or untouched, nothing hangs.
    void stopAtRandomMoments() {
        Batch batch({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}});
        QRandomGenerator random(20261212);
        for (int run = 0; run < 20; ++run) {
            batch.app.dialogs.Answer = random.bounded(3) != 0;
            batch.app.dialogs.Messages.clear();
            batch.form->convertButton->click();
            QTest::qWait(static_cast<int>(random.bounded(400)));
            batch.form->stopConvertButton->click();
            if (!batch.WaitUntilIdle(30000)) {
                QString state = QString("run %1 did not end: running %2, active %3, job %4, timer %5, workers")
                                    .arg(run)
                                    .arg(MainWindowInternals::busySlots(*batch.form))
                                    .arg(MainWindowInternals::queueActive(*batch.form))
                                    .arg(batch.form->jobRunning())
                                    .arg(batch.form->nextFileTimer->isActive());
                for (const pid_t pid : MainWindowInternals::workers(*batch.form))
                    state += QString(" %1:%2").arg(pid).arg(fixtures::ProcessState(pid));
                QFAIL(qPrintable(state));
            }
            for (int row = 0; row < 3; ++row) {
                const QString result = batch.Column(row, fcProgress);
                QVERIFY2(QStringList({"", "Done", "Abort"}).contains(result),
                         qPrintable(QString("run %1 row %2: %3").arg(run).arg(row).arg(result)));
            }
            QVERIFY(ControlsEnabled(*batch.form));
            QVERIFY(batch.Messages().size() <= 1);
        }
    }
};

QTEST_MAIN(ConversionQueueTest)
#include "conversion_queue_test.moc"
