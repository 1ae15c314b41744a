// The file list: adding files through the open dialog (probed, one checked
// row each, with the media columns), the column texts, adding again,
// removing, clearing, checking, and files or folders dropped onto the list.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "app_test_support.h"
#include "dropped_files.h"
#include "file_list_view.h"
#include "media_columns.h"
#include "open_dialog_filter.h"

extern "C" {
#include <libavutil/avutil.h>
}

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MakeMediaFile;
using fixtures::MediaSpec;

namespace {

// The name is only built, not created, so a test can ask for a file such as missing.avi that must
// not exist.
QString Path(const fixtures::TempDir& folder, const char* name) { return QString::fromStdString(folder.File(name)); }

// The stream is a temporary, closed at the end of this statement, so the text is on disk before
// the caller goes on. It makes no folders: the parent must exist already.
void WriteText(const QString& path, const char* text) { std::ofstream(path.toStdString()) << text; }

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table that the
// slot of the same name runs through row by row. Tests share no state: each builds its own window
// and files, scripts the dialogs through app.dialogs, then reads the rows back.
class FileListTest : public QObject {
    Q_OBJECT

private slots:
    // A video file, another at an NTSC rate, an MP3, a missing file and a
    // text file: five checked rows in the dialog's order.
    void addFilesThroughOpenDialog() {
        // The folder is declared before the app here and in the other tests, so it is destroyed
        // after it and the window never outlives its files.
        fixtures::TempDir folder;
        MakeMediaFile(folder.File("clip.avi"),
                      MediaSpec{.container = "avi", .videoCodec = "mpeg4", .audioCodec = "libmp3lame", .seconds = 2.5});
        MakeMediaFile(
            folder.File("ntsc.mp4"),
            MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480, .frameRate = {30000, 1001}, .seconds = 2.5});
        MakeMediaFile(folder.File("tone.mp3"), MediaSpec{.audioCodec = "libmp3lame", .seconds = 2.5});
        WriteText(Path(folder, "notes.txt"), "not a media file\n");
        const QStringList names = {Path(folder, "clip.avi"), Path(folder, "ntsc.mp4"), Path(folder, "tone.mp3"),
                                   Path(folder, "missing.avi"), Path(folder, "notes.txt")};

        TestApp app;
        MainWindow& form = app.Start();
        // The Output column takes its text from this format, not from the input, which is why even
        // the MP3's row shows AVI.
        ChooseFormat(form, "Archos AV700 (*.avi)");
        // The answer must be set before the click, because the dialog opens and returns inside it.
        app.dialogs.FilesToOpen = names;
        form.addFileButton->click();

        QCOMPARE(app.dialogs.OpenCount, 1);
        QCOMPARE(app.dialogs.LastFilter, vidmorph::openDialogFilter());
        // The click returns only when the files have been probed, so the rows can be read without
        // waiting.
        QVERIFY(!form.addingFiles());
        // The 2.5 s files show 00:00:02 because fractions are dropped, and 30000/1001 shows as
        // 29.97. A file without video has a single space for size and rate, while one that does
        // not read has empty texts there.
        const std::vector<QStringList> rows = {{names[0], "320x240", "25", "00:00:02", "AVI", "", "", ""},
                                               {names[1], "640x480", "29.97", "00:00:02", "AVI", "", "", ""},
                                               {names[2], " ", " ", "00:00:02", "AVI", "", "", ""},
                                               {names[3], "", "", "", "", "Error", "", ""},
                                               {names[4], "", "", "", "", "Error", "", ""}};
        // A failed QCOMPARE leaves the test, so a surplus row never indexes past the end of the
        // expected rows below.
        QCOMPARE(form.rowCount(), int(rows.size()));
        for (int i = 0; i < form.rowCount(); ++i) {
            QCOMPARE(RowTexts(form, i), rows[std::size_t(i)]);
            // A file that does not read is not checked: Convert would only fail it.
            QCOMPARE(form.rowAt(i)->checkState(fcFileName), i < 3 ? Qt::Checked : Qt::Unchecked);
        }
    }

    // An "Error" row's tooltip gives the full path and why the file does not
    // read; a good row's the full path.
    void rowToolTips_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");  // how the tooltip's second line starts; empty: a good file
        QTest::newRow("missing") << "missing.avi"
                                 << "No such file";
        QTest::newRow("text") << "notes.mp4"
                              << "Not a media file, or a damaged one: ";
        QTest::newRow("truncated") << "cut.mp4"
                                   << "Not a media file, or a damaged one: ";
        QTest::newRow("folder") << "folder.avi"
                                << "Not a file";
        // An empty reason switches the checks below to those for a good file.
        QTest::newRow("good") << "clip_one.mp4"
                              << "";
    }
    void rowToolTips() {
        QFETCH(QString, name);
        QFETCH(QString, why);
        fixtures::TempDir folder;
        // All the files are made for every table row, and the name picks one. missing.avi is the
        // one that is never made.
        MakeMediaFile(folder.File("clip_one.mp4"), MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac"});
        WriteText(Path(folder, "notes.mp4"), "not a media file\n");
        std::filesystem::copy_file(folder.File("clip_one.mp4"), folder.File("cut.mp4"));
        // Half of a real MP4 keeps a believable name and beginning, so the error has to come from
        // reading it, not from its extension.
        std::filesystem::resize_file(folder.File("cut.mp4"), std::filesystem::file_size(folder.File("cut.mp4")) / 2);
        // A folder named like a video shows that the extension alone does not make a name a file.
        QDir().mkpath(Path(folder, "folder.avi"));

        TestApp app;
        MainWindow& form = app.Start();
        // The UTF-8 bytes are a temporary that lives until the end of this statement, long enough
        // for the call that reads the pointer.
        const QString path = Path(folder, name.toUtf8().constData());
        app.dialogs.FilesToOpen = {path};
        form.addFileButton->click();
        QCOMPARE(form.rowCount(), 1);
        QCOMPARE(form.rowAt(0)->text(fcProgress), QString(why.isEmpty() ? "" : "Error"));
        // The first line is the path, the second the tracks or the reason. The size is compared
        // before the second line is read, since a failed compare leaves the test.
        const QStringList lines = form.rowAt(0)->toolTip(fcFileName).split('\n');
        QCOMPARE(lines[0], path);
        if (why.isEmpty()) {
            // A good file's tooltip names its tracks.
            QCOMPARE(lines.size(), 2);
            // The dash is not ASCII, so the text is decoded from UTF-8 explicitly. Only the start
            // is compared, which leaves the rest of the track line free.
            QVERIFY2(lines[1].startsWith(QString::fromUtf8("audio 1 — AAC 2.0")), qPrintable(lines[1]));
        } else {
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines[1].startsWith(why), qPrintable(lines[1]));
            // A reason ending in a colon must be followed by at least four more characters. One
            // without a colon, such as "No such file", passes as it is.
            QVERIFY2(lines[1].size() > why.size() + 3 || !why.endsWith(": "),
                     qPrintable(lines[1]));  // the library's message
            // The path already stands on the first line, so the reason must not repeat it.
            QVERIFY2(!lines[1].contains(path), qPrintable(lines[1]));
        }
        // The Output column adds the output's estimated size once it is known.
        QTRY_COMPARE(
            form.rowAt(0)->toolTip(fcOutput).startsWith(form.rowAt(0)->toolTip(fcFileName) + "\nOutput about "),
            why.isEmpty());
        // The other columns repeat the file name's tooltip. Output is left out because an estimate
        // may follow there, and Progress is compared only for a row in error.
        for (int column = fcVideoSize; column <= fcFrames; ++column)
            if (column != fcOutput && (column != fcProgress || !why.isEmpty()))
                QCOMPARE(form.rowAt(0)->toolTip(column), form.rowAt(0)->toolTip(fcFileName));
        // For a bad file the wait above expects false and can pass at once, so this checks that
        // its Output tooltip has nothing added.
        if (!why.isEmpty()) QCOMPARE(form.rowAt(0)->toolTip(fcOutput), form.rowAt(0)->toolTip(fcFileName));
    }

    // A row leaves room below a line of text for the grid line: an
    // underscore is not covered.
    void rowsShowUnderscores() {
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/v/h264_aac51.mp4");
        const QRect row = form.fileList->visualItemRect(form.rowAt(0));
        const QFontMetrics metrics(form.fileList->font());
        // Four pixels beyond the font's height are required: a font 17 high needs a row of at
        // least 21.
        QVERIFY2(row.height() >= metrics.height() + 4, qPrintable(QString::number(row.height())));
    }

    void durationText_data() {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("text");
        // 3725 s is 1 h, 2 min and 5 s. The cast comes before the multiplication because
        // 3,725,000,000 does not fit in a 32-bit int.
        QTest::newRow("3725 s") << qint64(3725) * 1000000 << "01:02:05";
        // Hours neither wrap into days nor stop at two digits: 111 h is 399600 s, and the 400 s
        // left are 6 min 40 s.
        QTest::newRow("400000 s") << qint64(400000) * 1000000 << "111:06:40";
        // Rounding would give 60 s and so 00:01:00.
        QTest::newRow("59.6 s drops the fraction") << qint64(59600000) << "00:00:59";
        // Zero is a known length, unlike the two cases below.
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        // AV_NOPTS_VALUE is libav's mark for an unset time. It is the lowest 64-bit value, so it
        // must not reach the arithmetic as a real length.
        QTest::newRow("no duration") << qint64(AV_NOPTS_VALUE) << "Unknown";
        QTest::newRow("negative") << qint64(-61000000) << "Unknown";
    }
    void durationText() {
        QFETCH(qint64, microseconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(DurationText(microseconds)), text);
    }

    void frameRateText_data() {
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::addColumn<QString>("text");
        QTest::newRow("25/1") << 25 << 1 << "25";
        QTest::newRow("30000/1001") << 30000 << 1001 << "29.97";
        // 24000/1001 is 23.976, rounded to two decimals.
        QTest::newRow("24000/1001") << 24000 << 1001 << "23.98";
        // Trailing zeros are dropped: 7.5, not 7.50, and 25 above rather than 25.00.
        QTest::newRow("15/2") << 15 << 2 << "7.5";
        // 1/8 is 0.125, which a double holds exactly, so this is a true tie and goes to the even
        // digit 2. In the next row 0.375 goes up to 8 by the same rule.
        QTest::newRow("half rounds down to even") << 1 << 8 << "0.12";
        QTest::newRow("half rounds up to even") << 3 << 8 << "0.38";
        // A zero denominator must not be divided by. It gives the single space that a file without
        // video shows.
        QTest::newRow("no denominator") << 25 << 0 << " ";
    }
    void frameRateText() {
        QFETCH(int, num);
        QFETCH(int, den);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FrameRateText(num, den)), text);
    }

    // Add File stops the preview and empties the task list before the
    // dialog, and leaves every row's result; a cancelled dialog adds
    // nothing. A row
    // whose file does not read keeps "Error", its reason and its empty
    // Output column through adding, a new format and a new folder.
    void addingAgain() {
        fixtures::TempDir folder;
        MakeMediaFile(folder.File("tone.mp3"), MediaSpec{.audioCodec = "libmp3lame"});
        TestApp app;
        MainWindow& form = app.Start();
        // The missing file becomes row 0 and the readable one row 1, and the checks below rely on
        // that order.
        app.dialogs.FilesToOpen = {Path(folder, "missing.avi"), Path(folder, "tone.mp3")};
        form.addFileButton->click();
        QCOMPARE(form.rowAt(0)->text(fcProgress), QString("Error"));
        const QString reason = form.rowAt(0)->toolTip(fcProgress);
        // Written by hand in place of a conversion's result, to show that a later Add File does
        // not wipe it.
        form.rowAt(1)->setText(fcProgress, "Done");
        // Emptied so that the log holds only what the next click causes.
        app.PlayerLog.clear();

        // An empty answer stands for a cancelled dialog.
        app.dialogs.FilesToOpen.clear();
        form.addFileButton->click();
        QCOMPARE(app.PlayerLog, QStringList{"stop"});
        QCOMPARE(form.rowCount(), 2);
        QCOMPARE(form.rowAt(1)->text(fcProgress), QString("Done"));

        ChooseFormat(form, "Archos AV700 (*.avi)");
        app.dialogs.FolderToPick = QString::fromStdString(folder.Path().string());
        form.browseForFolderButton->click();
        // The good row shows that the new format did reach the list, so the unchanged error row
        // below was kept on purpose and not merely missed.
        QCOMPARE(form.rowAt(1)->text(fcOutput), QString("AVI"));
        QCOMPARE(RowTexts(form, 0).mid(fcOutput), QStringList({"", "Error", "", ""}));
        QCOMPARE(form.rowAt(0)->toolTip(fcProgress), reason);
        QCOMPARE(form.rowAt(0)->checkState(fcFileName), Qt::Unchecked);
    }

    // While files are being added a further Add File opens no second
    // dialog, and nothing is added while a job runs.
    void noSecondDialog() {
        TestApp app;
        MainWindow& form = app.Start();
        // The handler is entered again from within the first click. It is called directly because
        // click() does nothing on a disabled button, and the handler's own check is what matters
        // here.
        app.dialogs.WhileOpenDialog = [&] { form.onAddFileClicked(); };
        app.dialogs.FilesToOpen = {"/no/such/file.avi"};
        form.addFileButton->click();
        QCOMPARE(app.dialogs.OpenCount, 1);
        QCOMPARE(form.rowCount(), 1);

        MainWindowInternals::setJobRunning(form, true);
        form.onAddFileClicked();
        // addFiles is a second way in that bypasses the button, so it has to refuse during a job
        // by itself.
        form.addFiles({"/no/such/other.avi"});
        MainWindowInternals::setJobRunning(form, false);
        QCOMPARE(app.dialogs.OpenCount, 1);
        QCOMPARE(form.rowCount(), 1);
    }

    void removeCheckAndClear() {
        TestApp app;
        MainWindow& form = app.Start();
        for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) AddPlainRow(form, name);

        form.fileList->clearSelection();
        form.removeButton->click();  // nothing selected: nothing goes
        QCOMPARE(form.rowCount(), 3);

        SelectRow(form, 1);
        // Only /v/b.avi goes, and /v/c.avi moves up from index 2 to 1.
        form.removeButton->click();
        QCOMPARE(form.rowCount(), 2);
        QCOMPARE(form.rowAt(1)->text(fcFileName), QString("/v/c.avi"));

        // Unchecking comes first so that checking all has something to change, whatever state the
        // rows started in.
        form.uncheckAllItemsAction->trigger();
        for (int i = 0; i < form.rowCount(); ++i) QCOMPARE(form.rowAt(i)->checkState(fcFileName), Qt::Unchecked);
        form.checkAllItemsAction->trigger();
        for (int i = 0; i < form.rowCount(); ++i) QCOMPARE(form.rowAt(i)->checkState(fcFileName), Qt::Checked);

        MainWindowInternals::setJobRunning(form, true);  // Clear does nothing during a batch
        form.clearButton->click();
        QCOMPARE(form.rowCount(), 2);
        MainWindowInternals::setJobRunning(form, false);

        app.PlayerLog.clear();
        form.clearButton->click();
        QCOMPARE(form.rowCount(), 0);
        QCOMPARE(app.PlayerLog, QStringList{"stop"});
    }

    // A dropped folder stands for the supported files below it; a dropped
    // file for itself, whatever it is.
    void dropFilesAndFolders() {
        fixtures::TempDir folder;
        const std::filesystem::path root = folder.Path() / "videos";
        // The names cover an upper-case extension, an unsupported type, a subfolder, a hidden file
        // and a text file outside the dropped folder.
        for (const char* name : {"videos/b.mp3", "videos/A.AVI", "videos/notes.txt", "videos/sub/c.mp4",
                                 "videos/.hidden.mp4", "readme.txt"}) {
            std::filesystem::create_directories((folder.Path() / name).parent_path());
            WriteText(QString::fromStdString((folder.Path() / name).string()), "x");
        }
        // The link leads from the subfolder back to the top. A walk that followed it would meet
        // the same files again, and the count of four below would fail.
        std::filesystem::create_directory_symlink(root, root / "sub" / "loop");

        TestApp app;
        MainWindow& form = app.Start();
        // The events keep only a pointer to this data, so it must outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root.string())),
                      QUrl::fromLocalFile(Path(folder, "readme.txt"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Item views take drag events through their viewport, so both events are sent there, the
        // enter before the drop as in a real drag.
        QApplication::sendEvent(form.fileList->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.fileList->viewport(), &drop);
        QCOMPARE(form.rowCount(), 0);  // added once the drop has finished
        // Runs the queued adding, probes included, so all the rows are there when it returns.
        QCoreApplication::processEvents();
        // Three files come from the folder and one is readme.txt, dropped by itself. notes.txt and
        // the hidden file are left out.
        QCOMPARE(form.rowCount(), 4);

        const QString videos = QString::fromStdString(root.string());
        // A folder's files come sorted by name, then its subfolder's, and the dropped items keep
        // their own order.
        const QStringList expected = {videos + "/A.AVI", videos + "/b.mp3", videos + "/sub/c.mp4",
                                      Path(folder, "readme.txt")};
        for (int i = 0; i < form.rowCount(); ++i) {
            QCOMPARE(form.rowAt(i)->text(fcFileName), expected[i]);
            QCOMPARE(form.rowAt(i)->text(fcProgress), QString("Error"));  // none is real media
        }
    }

    // A pipe named on the command line is not read (the probe would wait
    // for a writer forever): it gets an "Error" row.
    void pipeIsNotProbed() {
        fixtures::TempDir folder;
        const QString pipe = Path(folder, "pipe.mp4");
        // The pipe has a media extension, so its name cannot rule it out. Nothing ever opens it
        // for writing, so a probe that opened it would hang the test instead of failing it.
        QVERIFY(mkfifo(pipe.toLocal8Bit().constData(), 0600) == 0);
        TestApp app;
        MainWindow& form = app.Start();
        form.addFiles({pipe});
        QCOMPARE(form.rowCount(), 1);
        QCOMPARE(form.rowAt(0)->text(fcProgress), QString("Error"));
    }

    // Names from the command line are made absolute.
    void relativeNames() {
        fixtures::TempDir folder;
        // The current folder belongs to the whole process. It is put back before the compare,
        // because a failed compare leaves the test at once and later tests would start in a
        // deleted folder.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.Path().string()));
        // Neither file exists, nor does sub: the names are cleaned as text, and a path that is not
        // a folder is passed on as it is.
        const QStringList files = expandDroppedPaths({"clip.avi", "./sub/../song.mp3"});
        QDir::setCurrent(previous);
        QCOMPARE(files, QStringList({Path(folder, "clip.avi"), Path(folder, "song.mp3")}));
    }

    // The classic entries as they were always written, between "All Media
    // Files" (first: the dialog opens on it) and "All Files (*)".
    void openDialogFilterEntries() {
        const QString filter = vidmorph::openDialogFilter();
        // Names and patterns alternate between the bars, so field 1 holds the patterns of the
        // first entry. They are put back unchanged into the expected text, which therefore checks
        // everything but them.
        const QString mediaPatterns = filter.section('|', 1, 1);
        QCOMPARE(filter,
                 "All Media Files|" + mediaPatterns + "|" +
                     QString("All Supported Files|*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; "
                             "*.qt;*.3gp;*.3g2;*.mp3;*.mp2;*.ogg;*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; "
                             "*.dat;*.cda;*.dv; *.dif;*.wav; *.au; *.aiff;*.mjpg; *.mjpeg;*.ac3; *.gif; *.swf; *.flv|"
                             "3GPP Files (*.3gp)|*.3gp|3GPP2 Files (*.3g2)|*.3g2|AAC Files (*.aac)|*.aac|"
                             "AC3 Files (*.ac3)|*.ac3|Audio CD Files (*.cda)|*.cda|AVI Files (*.avi)|*.avi|"
                             "DV Video Files (*.dv, *.dif)|*.dv;*.dif|DVD VOB Files (*.vob)|*.vob|"
                             "GIF Animated Files (*.gif)|*.gif|Macromedia Flash Files (*.flv, *.swf)|*.flv; *.swf|"
                             "Monkey Audio Files (*.ape, *.cue)|*.ape;*.cue|"
                             "MJpeg Video Files (*.mjpg, *.mjpeg)|*.mjpg; *.mjpeg|MP2 Files (*.mp2)|*.mp2|"
                             "MP3 Files (*.mp3)|*.mp3|"
                             "MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)|*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2|"
                             "MPEG-4 Files (*.mp4)|*.mp4|MPEG-4 Audio Files (*.m4a, *.mp4)|*.m4a; *.mp4|"
                             "Ogg Vorbis Files (*.ogg)|*.ogg|"
                             "RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)|*.rm; *.rmvb; *.ram; *.ra|"
                             "QuickTime Files (*.mov, *.qt)|*.mov; *.qt|VCD DAT Files (*.dat)|*.dat|"
                             "WAV Files (*.wav, *.au, *.aiff)|*.wav; *.au; *.aiff|"
                             "Windows Media Files(*.wma, *.wmv, *.asf, *.asx)|*.wma;*.wmv;*.asf;*.asx|") +
                     "All Files (*)|*|");

        const QStringList filters = qtNameFilters(filter);
        // The 24 classic entries plus the first and the last. The closing bar adds no empty entry.
        QCOMPARE(filters.size(), 26);
        QVERIFY(filters[0].startsWith("All Media Files (*."));
        // Each pattern is listed in lower and upper case, so a dialog that matches case exactly
        // still shows names like CLIP.AVI.
        QVERIFY(filters[1].startsWith("All Supported Files (*.avi *.AVI *.mpeg *.MPEG "));
        QVERIFY(filters[1].endsWith(" *.flv *.FLV)"));
        QCOMPARE(filters[8], QString("DV Video Files (*.dv, *.dif) (*.dv *.DV *.dif *.DIF)"));
        // The name keeps its own parentheses and the patterns follow in a second pair.
        QCOMPARE(filters[24], QString("Windows Media Files(*.wma, *.wmv, *.asf, *.asx) "
                                      "(*.wma *.WMA *.wmv *.WMV *.asf *.ASF *.asx *.ASX)"));
        QCOMPARE(filters[25], QString("All Files (*) (*)"));
        // Every classic pattern is a media file pattern too.
        for (const QString& pattern : filter.section('|', 3, 3).split(';'))
            QVERIFY2(mediaPatterns.split(';').contains(pattern.trimmed()), qPrintable(pattern));
    }

    // Which files "All Media Files" shows and a dropped folder adds: those
    // the linked demuxers read (in any case), not subtitles or text.
    void mediaFileExtensions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("media");
        for (const char* name : {"clip.mkv", "clip.webm", "song.flac", "tv.ts", "cam.m2ts", "CAM.MTS", "voice.opus",
                                 "clip.m4v", "film.ogv", "song.wv", "old.AVI", "tune.ape", "show.rmvb", "clip.mxf"})
            QTest::newRow(name) << name << true;
        for (const char* name : {"notes.txt", "film.srt", "film.sub", "film.ass", "film.vtt", "readme.nfo", "plain"})
            QTest::newRow(name) << name << false;
    }
    void mediaFileExtensions() {
        QFETCH(QString, name);
        QFETCH(bool, media);
        // A name without a dot has an empty suffix, so "plain" looks for the pattern "*.", which
        // must not be listed.
        const QString pattern = "*." + QFileInfo(name).suffix();
        // Takes what follows the first parenthesis of "All Media Files (*.x *.X)", drops the
        // closing one and splits at the blanks.
        const QStringList patterns = qtNameFilters(openDialogFilter())[0].section('(', 1).chopped(1).split(' ');
        // A media type needs both spellings: CAM.MTS counts only if *.mts and *.MTS are both
        // listed.
        QCOMPARE(patterns.contains(pattern.toLower()) && patterns.contains(pattern.toUpper()), media);

        fixtures::TempDir folder;
        const QString file = Path(folder, "sub");
        QDir().mkpath(file);
        // The content is no media at all, so the extension alone decides what a folder yields.
        WriteText(file + "/" + name, "x");
        // The dropped folder must agree with the dialog's patterns. A type added to only one of
        // the two fails here.
        QCOMPARE(expandDroppedPaths({file}), media ? QStringList{file + "/" + name} : QStringList{});
    }
};

// Supplies main, which creates the application object and runs the slots in the order they are
// declared. The moc file has to be included below because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(FileListTest)
#include "file_list_test.moc"
