// The rows as a queue, with real conversions: a trimmed row converts its
// part, Preview Result plays ten seconds and removes them, Convert Again
// retries a failed row, Stop After Current Files lets the running file end
// and starts no other, moved rows convert in their new order and keep it
// across a restart, and the device check's findings reach the row.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <filesystem>

#include "additional_options.h"
#include "app_test_support.h"
#include "file_list_view.h"
#include "media_check.h"
#include "row_trim.h"

#include <QImage>
#include <QUrl>
#include <QPlainTextEdit>
#include "additional_options.h"
#include "output_format.h"
#include "row_tracks.h"
#include "tracks_dialog.h"

#include <QCheckBox>
#include "trim_dialog.h"

using namespace vidmorph;
using namespace vidmorph::testing;
using fixtures::MakeMediaFile;
using fixtures::MediaSpec;

namespace {

namespace fs = std::filesystem;

const MediaSpec kClip{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac", .seconds = 1.0};

// The window with these files listed, the output folder set, one file at a time.
struct Rows {
    fixtures::TempDir in, out;
    TestApp app;
    MainWindow* form = nullptr;

    explicit Rows(const std::vector<std::pair<const char*, MediaSpec>>& files) {
        for (const auto& [name, spec] : files) MakeMediaFile(in.File(name), spec);
        Open();
        QStringList paths;
        for (const auto& [name, spec] : files) paths << Path(name);
        form->addFiles(paths);
    }
    void Open() {
        form = &app.Start();
        form->optionsDialog->filesAtOnceSpin->setValue(1);
        MainWindowInternals::setProgressInterval(*form, 100);
        form->outputFolderEdit->setText(QString::fromStdString(out.Path().string()));
    }
    QString Path(const char* name) const { return QString::fromStdString(in.File(name)); }
    bool WaitUntilIdle() { return WaitUntilBatchEnded(*form); }
    bool Run() {
        form->convertButton->click();
        return WaitUntilIdle();
    }
    QString Column(int row, int column) const { return form->rowAt(row)->text(column); }
    QStringList Outputs() const { return FileNames(out); }
    // The rows' file names in the order their conversions ended "Done".
    QStringList DoneOrder() {
        auto order = std::make_shared<QStringList>();
        QObject::connect(form->fileList, &QTreeWidget::itemChanged, form, [order](QTreeWidgetItem* item, int column) {
            const QString name = QFileInfo(item->text(fcFileName)).fileName();
            if (column == fcProgress && item->text(fcProgress) == "Done" && !order->contains(name)) *order << name;
        });
        if (!Run()) return {"(batch did not end)"};
        return *order;
    }
};

double SecondsOf(const std::string& path) {
    const fixtures::FileInfo info = fixtures::ProbeMediaFile(path);
    const auto* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
    return video ? video->seconds : -1;
}

}  // namespace

class QueueRowsTest : public QObject {
    Q_OBJECT
private slots:
    // "Tracks…": a check box per track with the job's choice checked; what
    // is checked becomes the row's job, its output's tracks, and stays
    // across a restart.
    void tracksDialogChoosesTheRowsTracks() {
        const MediaSpec film{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "flac",
                             .audioLanguage = "eng", .audioDefault = true,
                             .moreAudio = {{.language = "deu", .toneHz = 880}},
                             .subtitles = {{.codec = "subrip", .language = "eng", .cues = {{0.1, 0.5, "Hi"}}},
                                           {.codec = "dvd_subtitle", .language = "fra", .cues = {{0.2, 0.6, "x"}}}}};
        Rows rows({{"film.mkv", film}});
        ChooseFormat(*rows.form, FindAVCodecByKey("mkv-hevc")->DisplayName.c_str());
        rows.form->fileList->setCurrentItem(rows.form->rowAt(0));
        emit rows.form->fileListMenu->aboutToShow();  // the menu's entries follow the row
        QVERIFY(rows.form->tracksAction->isEnabled());
        QStringList shown;
        bool kept = false;
        rows.app.dialogs.WhileModal = [&](QDialog& dialog) {
            auto& tracks = dynamic_cast<TracksDialog&>(dialog);
            for (QCheckBox* box : tracks.audioBoxes) shown << box->text() + (box->isChecked() ? " [x]" : "");
            for (QCheckBox* box : tracks.subtitleBoxes) shown << box->text() + (box->isChecked() ? " [x]" : "");
            tracks.audioBoxes[0]->setChecked(false);
            kept = !tracks.okButton->isEnabled();  // no audio track checked
            tracks.audioBoxes[1]->setChecked(true);
            tracks.subtitleBoxes[0]->setChecked(false);
            tracks.subtitleBoxes[1]->setChecked(true);
            tracks.okButton->click();
        };
        rows.form->tracksAction->trigger();
        QCOMPARE(shown, (QStringList{"#1  eng FLAC 2.0 (default) [x]", "#2  deu FLAC 2.0", "#3  eng SRT [x]",
                                     "#4  fra DVD  (picture subtitles)"}));
        QVERIFY(kept);
        const TQueuedFile job = MainWindowInternals::rowJob(*rows.form, 0);
        QCOMPARE(job.Job.Output.AudioStreams, std::vector<int>{2});
        QCOMPARE(job.Job.Output.SubtitleStreams, std::vector<int>{4});
        QVERIFY(rows.Run());
        // The row's check mark covers its tracks: as chosen, so it plays there.
        QTRY_VERIFY(!rows.form->rowAt(0)->icon(fcProgress).isNull());
        QVERIFY2(rows.form->rowAt(0)->toolTip(fcProgress).contains("plays there"),
                 qPrintable(rows.form->rowAt(0)->toolTip(fcProgress)));
        const fixtures::FileInfo info = fixtures::ProbeMediaFile((rows.out.Path() / "film.mkv").string());
        QCOMPARE(int(info.streams.size()), 3);
        QCOMPARE(info.streams[1].language, std::string("deu"));
        QCOMPARE(info.streams[2].codec, AV_CODEC_ID_DVD_SUBTITLE);

        // After a restart the row keeps its choice.
        QVERIFY(rows.app.Close());
        rows.Open();
        rows.form->restoreQueue();
        QCOMPARE(rows.form->rowCount(), 1);
        QCOMPARE(MainWindowInternals::rowJob(*rows.form, 0).Job.Output.AudioStreams, std::vector<int>{2});
    }

    // The Additional Options' tracks: preferred languages and subtitles for
    // every row without a choice of its own, kept across a restart.
    void additionalOptionsChooseTracksForEveryRow() {
        const MediaSpec film{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "flac",
                             .audioLanguage = "eng", .audioDefault = true, .moreAudio = {{.language = "deu"}},
                             .subtitles = {{.codec = "subrip", .language = "eng", .cues = {{0.1, 0.5, "Hi"}}}}};
        Rows rows({{"film.mkv", film}});
        ChooseFormat(*rows.form, FindAVCodecByKey("mkv-hevc")->DisplayName.c_str());
        const auto job = [&] { return MainWindowInternals::rowJob(*rows.form, 0).Job.Output; };
        QCOMPARE(job().AudioStreams, std::vector<int>{});  // the default track, the engine's own choice
        QCOMPARE(job().SubtitleStreams, std::vector<int>{3});
        rows.form->optionsDialog->audioLanguagesEdit->setText("ita, DEU");
        rows.form->optionsDialog->subtitlesCombo->setCurrentIndex(1);  // None
        QCOMPARE(job().AudioStreams, std::vector<int>{2});
        QVERIFY(job().DisableSubtitle);
        rows.form->optionsDialog->audioTracksCombo->setCurrentIndex(2);  // every track
        QCOMPARE(job().AudioStreams, (std::vector<int>{1, 2}));
        // A row's own choice wins.
        SetRowTracks(*rows.form->rowAt(0), {1}, {3});
        QCOMPARE(job().AudioStreams, std::vector<int>{});
        QCOMPARE(job().SubtitleStreams, std::vector<int>{3});

        QVERIFY(rows.app.Close());
        rows.Open();
        QCOMPARE(rows.form->optionsDialog->audioLanguagesEdit->text(), QString("ita, DEU"));
        QCOMPARE(rows.form->optionsDialog->audioTracksCombo->currentIndex(), 2);
        QCOMPARE(rows.form->optionsDialog->subtitlesCombo->currentIndex(), 1);
    }

    // The dialog's fields, its picture and its refusal of a range the file
    // cannot give; the row's Duration and tooltip; the output's length.
    void trimmedRowConvertsItsPart() {
        Rows rows({{"long.avi", MediaSpec{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac",
                                          .seconds = 12.0}}});
        rows.form->fileList->setCurrentItem(rows.form->rowAt(0));
        bool refused = false, pictured = false;
        rows.app.dialogs.WhileModal = [&](QDialog& dialog) {
            auto& trim = dynamic_cast<TrimDialog&>(dialog);
            const QImage first = trim.pictureLabel->pixmap().toImage();  // at 0:00
            trim.startEdit->setText("20");
            refused = !trim.okButton->isEnabled() && trim.lengthLabel->text().contains("past the end of the file");
            trim.startEdit->setText("2");
            trim.endEdit->setText("0:05.5");
            // The picture follows to 0:02 (the clip's picture moves).
            pictured = !first.isNull() &&
                       QTest::qWaitFor([&] { return trim.pictureLabel->pixmap().toImage() != first; }, 5000);
            QCOMPARE(trim.lengthLabel->text(), QString("Length: 0:03.500"));
            trim.okButton->click();
        };
        rows.form->trimAction->trigger();
        QVERIFY(refused);
        QVERIFY(pictured);
        QCOMPARE(rows.Column(0, fcDuration), QString("00:00:03"));
        QVERIFY2(rows.form->rowAt(0)->toolTip(fcDuration).startsWith("From 0:02 to 0:05.500 of 0:12"),
                 qPrintable(rows.form->rowAt(0)->toolTip(fcDuration)));

        QVERIFY(rows.Run());
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QVERIFY(std::abs(SecondsOf(rows.out.File("long.mp4")) - 3.5) <= 0.1);
        // The conversion's own lines, from the row's menu.
        QString log;
        rows.app.dialogs.WhileModal = [&](QDialog& dialog) {
            log = dialog.findChild<QPlainTextEdit*>("logText")->toPlainText();
        };
        rows.form->showLogAction->trigger();
        QVERIFY2(log.contains("Stream mapping"), qPrintable(log));

        // Whole File takes the trim away again.
        rows.app.dialogs.WhileModal = [](QDialog& dialog) {
            auto& trim = dynamic_cast<TrimDialog&>(dialog);
            trim.wholeFileButton->click();
            trim.okButton->click();
        };
        rows.form->trimAction->trigger();
        QCOMPARE(rows.Column(0, fcDuration), QString("00:00:12"));
    }

    void previewResultPlaysAndIsRemoved() {
        Rows rows({{"talk.avi", MediaSpec{.videoCodec = "mpeg4", .width = 160, .height = 120, .audioCodec = "aac",
                                          .seconds = 30.0}}});
        rows.form->fileList->setCurrentItem(rows.form->rowAt(0));
        rows.form->previewResultAction->trigger();
        QVERIFY(MainWindowInternals::previewRunning(*rows.form));
        QTRY_VERIFY_WITH_TIMEOUT(rows.app.PlayerLog.contains("play"), 60000);
        const QStringList files = rows.app.PlayerLog.filter("file:");
        QCOMPARE(files.size(), 1);
        const QString preview = files.first().mid(5);
        QVERIFY2(preview.contains("vidmorph-preview-") && QFileInfo::exists(preview), qPrintable(preview));
        QVERIFY(std::abs(SecondsOf(preview.toStdString()) - 10.0) <= 0.1);
        QVERIFY2(rows.form->fileSizePanel->text().contains("the whole file about"),
                 qPrintable(rows.form->fileSizePanel->text()));
        QCOMPARE(rows.Outputs(), QStringList());  // nothing in the output folder

        // Convert takes the preview away (as do Clear and closing).
        rows.form->rowAt(0)->setCheckState(fcFileName, Qt::Unchecked);
        rows.form->convertButton->click();
        QVERIFY(!QFileInfo::exists(preview));
        QVERIFY(!QFileInfo::exists(QFileInfo(preview).absolutePath()));
    }

    void convertAgainAfterAFix() {
        Rows rows({{"a.avi", kClip}});
        const QString file = rows.Path("a.avi");
        QVERIFY(QFile::rename(file, file + ".away"));
        QVERIFY(rows.Run());
        QCOMPARE(rows.Column(0, fcProgress), QString("Fail"));

        QVERIFY(QFile::rename(file + ".away", file));
        rows.form->rowAt(0)->setCheckState(fcFileName, Qt::Unchecked);
        rows.form->fileList->setCurrentItem(rows.form->rowAt(0));
        emit rows.form->fileListMenu->aboutToShow();
        QVERIFY(rows.form->convertAgainAction->isEnabled());
        rows.form->convertAgainAction->trigger();
        QCOMPARE(rows.Column(0, fcProgress), QString());
        QCOMPARE(rows.form->rowAt(0)->checkState(fcFileName), Qt::Checked);
        QVERIFY(rows.Run());
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QCOMPARE(rows.Outputs(), QStringList{"a.mp4"});
    }

    // A file written whole leaves its row unchecked, so Convert pressed
    // again asks for checked files instead of writing "-1" copies; a failed
    // row stays checked for the next try.
    void finishedRowsAreUncheckedWhenTheyEnd() {
        Rows rows({{"a.avi", kClip}, {"b.avi", kClip}});
        const QString gone = rows.Path("gone.avi");
        MakeMediaFile(gone.toStdString(), kClip);
        rows.form->addFiles({gone});
        QVERIFY(QFile::remove(gone));
        QVERIFY(rows.Run());
        QCOMPARE(QStringList({rows.Column(0, fcProgress), rows.Column(1, fcProgress), rows.Column(2, fcProgress)}),
                 QStringList({"Done", "Done", "Fail"}));
        QCOMPARE(rows.form->rowAt(0)->checkState(fcFileName), Qt::Unchecked);
        QCOMPARE(rows.form->rowAt(1)->checkState(fcFileName), Qt::Unchecked);
        QCOMPARE(rows.form->rowAt(2)->checkState(fcFileName), Qt::Checked);

        rows.form->rowAt(2)->setCheckState(fcFileName, Qt::Unchecked);
        rows.app.dialogs.Messages.clear();
        rows.form->convertButton->click();
        QVERIFY(rows.WaitUntilIdle());
        QCOMPARE(rows.app.dialogs.Messages.size(), size_t{1});
        QCOMPARE(rows.app.dialogs.Messages[0].Text, QString("Please Check Files To Convert!"));
        QCOMPARE(rows.Outputs(), QStringList({"a.mp4", "b.mp4"}));
    }

    // A row's result stays until that row converts again or the user takes
    // it away: another row's batch, Add Folder and a drop leave a "Done" row
    // as it was (result, device check mark, Convert Again, Remove Converted
    // Items).
    void resultsStayUntilTheRowConvertsAgain() {
        Rows rows({{"a.avi", kClip}, {"b.avi", kClip}});
        rows.form->rowAt(1)->setCheckState(fcFileName, Qt::Unchecked);
        QVERIFY(rows.Run());
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QTRY_VERIFY(!rows.form->rowAt(0)->icon(fcProgress).isNull());  // the device check's mark
        const auto keptAsDone = [&rows](const char* step) {
            QTreeWidgetItem* row = rows.form->rowAt(0);
            rows.form->fileList->setCurrentItem(row);
            emit rows.form->fileListMenu->aboutToShow();
            const bool kept = row->text(fcProgress) == "Done" && !row->icon(fcProgress).isNull() &&
                              rows.form->convertAgainAction->isEnabled();
            if (!kept) qWarning("%s: \"%s\"", step, qPrintable(row->text(fcProgress)));
            return kept;
        };

        rows.form->rowAt(0)->setCheckState(fcFileName, Qt::Unchecked);
        rows.form->rowAt(1)->setCheckState(fcFileName, Qt::Checked);
        QVERIFY(rows.Run());
        QCOMPARE(rows.Column(1, fcProgress), QString("Done"));
        QVERIFY(keptAsDone("another row converted"));

        fs::create_directories(rows.in.File("more"));
        MakeMediaFile(rows.in.File("more/c.avi"), kClip);
        rows.app.dialogs.FolderToPick = QString::fromStdString(rows.in.File("more"));
        rows.form->addFolderAction->trigger();
        QCOMPARE(rows.form->rowCount(), 3);
        QVERIFY(keptAsDone("Add Folder"));

        MakeMediaFile(rows.in.File("d.avi"), kClip);
        emit rows.form->fileList->filesDropped({rows.Path("d.avi")});
        QTRY_COMPARE(rows.form->rowCount(), 4);
        QVERIFY(keptAsDone("a drop"));

        rows.form->removeConvertedItemsAction->trigger();
        QStringList left;
        for (int i = 0; i < rows.form->rowCount(); ++i) left << QFileInfo(rows.Column(i, fcFileName)).fileName();
        QCOMPARE(left, QStringList({"c.avi", "d.avi"}));
        QCOMPARE(rows.Outputs(), QStringList({"a.mp4", "b.mp4"}));
    }

    void stopAfterTheRunningFile() {
        Rows rows({{"long.avi", MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480, .audioCodec = "aac",
                                          .seconds = 6.0}},
                   {"b.avi", kClip},
                   {"c.avi", kClip}});
        rows.form->convertButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(rows.Column(0, fcProgress).endsWith("%"), 30000);
        QVERIFY(rows.form->stopConvertButton->menu()->actions().contains(rows.form->stopAfterCurrentAction));
        rows.form->stopAfterCurrentAction->trigger();
        QVERIFY(rows.WaitUntilIdle());
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QCOMPARE(rows.Column(1, fcProgress), QString());
        QCOMPARE(rows.Column(2, fcProgress), QString());
        QCOMPARE(rows.Outputs(), QStringList{"long.mp4"});
        QVERIFY(rows.app.dialogs.Messages.empty());  // not "All Conversions Completed"
        QVERIFY(rows.form->convertButton->isEnabled());
        // The next Convert takes the rest, not the file written (no long-1.mp4).
        QCOMPARE(rows.form->rowAt(0)->checkState(fcFileName), Qt::Unchecked);
        QVERIFY(rows.Run());
        QCOMPARE(rows.Outputs(), QStringList({"b.mp4", "c.mp4", "long.mp4"}));
    }

    // Ctrl+Up and Move Down change the order of conversion; the order, a
    // trim and the results come back after a restart, a "Done" row unchecked.
    void movedRowsConvertInTheirOrderAndKeepIt() {
        Rows rows({{"a.avi", kClip}, {"b.avi", kClip}, {"c.avi", kClip}});
        // A row can be picked up and dragged (a view only starts a drag on
        // rows that allow it).
        QVERIFY(rows.form->fileList->dragEnabled());
        QVERIFY(rows.form->rowAt(0)->flags().testFlag(Qt::ItemIsDragEnabled));
        rows.form->fileList->setFocus();
        rows.form->fileList->setCurrentItem(rows.form->rowAt(2));
        QTest::keyClick(rows.form->fileList, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(rows.form->fileList, Qt::Key_Up, Qt::ControlModifier);
        rows.form->fileList->setCurrentItem(rows.form->rowAt(1));
        rows.form->moveDownAction->trigger();
        QCOMPARE(rows.DoneOrder(), QStringList({"c.avi", "b.avi", "a.avi"}));
        SetRowTrim(*rows.form->rowAt(1), TTrim{500, 60000});
        rows.form->rowAt(2)->setCheckState(fcFileName, Qt::Unchecked);
        rows.form->rowAt(2)->setText(fcProgress, "Fail");
        rows.form->rowAt(2)->setToolTip(fcProgress, "why it failed");

        QVERIFY(rows.app.Close());
        rows.Open();
        rows.form->restoreQueue();
        QCOMPARE(rows.form->rowCount(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i) names << QFileInfo(rows.Column(i, fcFileName)).fileName();
        QCOMPARE(names, QStringList({"c.avi", "b.avi", "a.avi"}));
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QCOMPARE(rows.form->rowAt(0)->checkState(fcFileName), Qt::Unchecked);
        QVERIFY2(rows.form->rowAt(1)->toolTip(fcDuration).startsWith("From 0:00.500 to 0:01"),
                 qPrintable(rows.form->rowAt(1)->toolTip(fcDuration)));
        QCOMPARE(rows.Column(2, fcProgress), QString("Fail"));
        QCOMPARE(rows.form->rowAt(2)->toolTip(fcProgress), QString("why it failed"));
        // A file already listed is not added twice.
        rows.form->addFiles({rows.Path("a.avi")});
        QCOMPARE(rows.form->rowCount(), 3);
    }

    // After "Done" the device check marks the row; a file beyond the device
    // names what is wrong in the tooltip, the cell still "Done".
    void deviceCheckFindingsInTheTooltip() {
        Rows rows({{"a.avi", kClip}});
        QVERIFY(rows.Run());
        QTRY_VERIFY(!rows.form->rowAt(0)->icon(fcProgress).isNull());
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QCOMPARE(rows.form->rowAt(0)->toolTip(fcProgress), QString("Checked for iPod (*.mp4): plays there"));
        // A double click plays the output; its folder opens from the menu.
        emit rows.form->fileList->itemDoubleClicked(rows.form->rowAt(0), fcFileName);
        rows.form->fileList->setCurrentItem(rows.form->rowAt(0));
        rows.form->openOutputFolderAction->trigger();
        QCOMPARE(rows.app.desktop.Opened,
                 QList<QUrl>({QUrl::fromLocalFile(QString::fromStdString(rows.out.File("a.mp4"))),
                              QUrl::fromLocalFile(QString::fromStdString(rows.out.Path().string()))}));

        MakeMediaFile(rows.in.File("big.mp4"),
                      MediaSpec{.videoCodec = "mpeg4", .width = 1280, .height = 720, .audioCodec = "aac"});
        MainWindowInternals::checkOutput(*rows.form, 0, rows.Path("big.mp4"), "ipod");
        QTRY_VERIFY(rows.form->rowAt(0)->toolTip(fcProgress).contains("video size 1280x720 beyond the device's"));
        QCOMPARE(rows.Column(0, fcProgress), QString("Done"));
        QVERIFY(rows.form->rowAt(0)->data(fcFileName, kFindingsRole).toStringList().size() >= 1);
    }
};

QTEST_MAIN(QueueRowsTest)
#include "queue_rows_test.moc"
