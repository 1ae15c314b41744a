// The README's pictures of the rows as a queue: the Trim dialog over a
// clip, and the list after a batch with the device check's mark beside
// "Done". Written by scripts/screenshot-main-window --rows.
//
//   app_rows_pictures FOLDER TRIM.png ROWS.png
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: app_rows_pictures FOLDER TRIM.png ROWS.png\n");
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
    return 0;
}
