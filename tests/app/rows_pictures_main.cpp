// The README's pictures of the rows as a queue: the Trim dialog over a
// clip, the list after a batch with the device check's mark beside "Done",
// and the Tracks dialog of a film. Written by scripts/screenshot-main-window --rows.
//
//   app_rows_pictures FOLDER TRIM.png ROWS.png TRACKS.png
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidgetItem>
#include <cstdio>

#include "additional_options.h"
#include "app_test_support.h"
#include "file_list_view.h"
#include "trim_dialog.h"

using namespace vidmorph;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: app_rows_pictures FOLDER TRIM.png ROWS.png TRACKS.png\n");
        return 2;
    }
    const QString folder = argv[1];
    const fixtures::MediaSpec clip{.videoCodec = "mpeg4", .width = 640, .height = 360, .audioCodec = "aac",
                                   .seconds = 20.0};
    QStringList files;
    for (const char* name : {"Holiday at the lake.avi", "Interview, part 1.avi", "Interview, part 2.avi"}) {
        fixtures::MakeMediaFile((folder + "/" + name).toStdString(), clip);
        files << folder + "/" + name;
    }
    testing::TestApp app;
    MainWindow& form = app.Start();
    form.optionsDialog->filesAtOnceSpin->setValue(1);
    form.outputFolderEdit->setText(folder);
    form.addFiles(files);

    // The Trim dialog of the first row, from 0:04 to 0:12.5.
    form.fileList->setCurrentItem(form.rowAt(0));
    app.dialogs.WhileModal = [&](QDialog& dialog) {
        auto& trim = dynamic_cast<TrimDialog&>(dialog);
        trim.show();
        trim.startEdit->setText("0:04");
        trim.endEdit->setText("0:12.5");
        QTest::qWait(200);
        trim.grab().save(argv[2]);
        trim.okButton->click();
    };
    form.trimAction->trigger();

    // The batch, and the marks once the checks are back.
    form.rowAt(2)->setCheckState(fcFileName, Qt::Unchecked);
    form.convertButton->click();
    if (!QTest::qWaitFor([&] { return !form.batchRunning(); }, 120000) ||
        !QTest::qWaitFor([&] { return !form.rowAt(1)->icon(fcProgress).isNull(); }, 30000)) {
        std::fprintf(stderr, "app_rows_pictures: the batch or its checks did not end\n");
        return 1;
    }
    form.fileList->setCurrentItem(form.rowAt(1));
    QTest::qWait(300);
    form.grab().save(argv[3]);

    // The Tracks dialog of a film of two languages and subtitles.
    const std::string film = (folder + "/A film.mkv").toStdString();
    fixtures::MakeMediaFile(
        film, {.videoCodec = "mpeg4", .width = 320, .height = 180, .audioCodec = "flac", .audioLanguage = "eng",
               .audioDefault = true,
               .moreAudio = {{.channels = 6, .language = "deu", .title = "Deutsch 5.1"},
                             {.channels = 2, .language = "eng", .title = "Director's commentary", .commentary = true}},
               .seconds = 2.0,
               .subtitles = {{.codec = "subrip", .language = "eng", .cues = {{0.2, 1.0, "Hello"}}},
                             {.codec = "ass", .language = "deu", .forced = true, .cues = {{0.2, 1.0, "Hallo"}}},
                             {.codec = "dvd_subtitle", .language = "fra", .cues = {{0.2, 1.0, "x"}}}}});
    form.addFiles({QString::fromStdString(film)});
    form.fileList->setCurrentItem(form.rowAt(form.rowCount() - 1));
    app.dialogs.WhileModal = [&](QDialog& dialog) {
        dialog.show();
        QTest::qWait(200);
        dialog.grab().save(argv[4]);
        dialog.reject();
    };
    form.tracksAction->trigger();
    return 0;
}
