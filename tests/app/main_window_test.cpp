// The main window as a user meets it: its controls, menus, list columns and
// status bar; the output format list driving the eight setting lists and
// the "Output" column; the volume slider; the preview rules; the checks
// before a batch; the controls a batch disables; shortcuts; closing.
#include <QAbstractButton>
#include <QAudioDevice>
#include <QMediaPlayer>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <fstream>

#include "additional_options.h"
#include "app_test_support.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "vector_profile_lists.h"

using namespace vidmorph;
using namespace vidmorph::testing;

namespace {

// What a control shows: a button's or label's text, a group's title.
QString Shown(const QWidget& control) {
    // The casts are tried in turn and the first match gives the text. A control of none of the
    // three kinds gives a null QString, which compares equal to "", so an empty expected caption
    // does not prove the kind of control.
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(&control)) return group->title();
    return {};
}

// A menu text as it reads: a mnemonic's "&" shows as an underline.
QString Visible(QString text) { return text.replace(QRegularExpression("&(.)"), "\\1"); }

// The entries of a menu as they read, a separator as "-".
QStringList MenuEntries(const QMenu& menu) {
    // Separators are tested first, so a separator gives "-" whatever text its action holds, and
    // its position in the menu is compared along with the entries.
    QStringList entries;
    for (const QAction* action : menu.actions()) entries << (action->isSeparator() ? "-" : Visible(action->text()));
    return entries;
}

// A setting list as entries and the selected one, for comparing.
struct ListState {
    // Both forms of StateOf below fill this type, so a combo box on the window and a list without
    // widgets can be compared with one ==. The defaulted operator needs the same entries in the
    // same order and the same selected index.
    QStringList Entries;
    int Selected;
    bool operator==(const ListState&) const = default;
};

ListState StateOf(const QComboBox& combo) { return {testing::Entries(combo), combo.currentIndex()}; }

// The item strings are std::string here and are converted, so that the result compares directly
// with that of a combo box.
ListState StateOf(const TSettingList& list) {
    QStringList entries;
    for (int i = 0; i < list.Count(); ++i) entries << QString::fromStdString(list.Item(i));
    return {entries, list.ItemIndex()};
}

// The order is a contract: formatChoiceDrivesLists pairs these combos by index with its own vector
// of expected lists. A combo added or moved here must be added or moved there too. The aspect
// ratio list is included although the window does not show it.
std::vector<QComboBox*> ProfileCombos(const MainWindow& form) {
    return {form.videoBitrateCombo,   form.videoCodecCombo,   form.videoSizeCombo,
            form.videoFramerateCombo, form.audioBitrateCombo, form.audioCodecCombo,
            form.audioChannelsCombo,  form.samplingRateCombo, form.aspectRatioCombo};
}

// A copy of entries and selections, not of pointers, so a state taken before an action stays as it
// was and can be compared with one taken after it.
std::vector<ListState> ProfileState(const MainWindow& form) {
    std::vector<ListState> states;
    for (const QComboBox* combo : ProfileCombos(form)) states.push_back(StateOf(*combo));
    return states;
}

// One text per row, from the top row down. With two rows whose format is MP4, the fcOutput column
// gives {"MP4", "MP4"}.
QStringList Column(const MainWindow& form, int column) {
    QStringList texts;
    for (int i = 0; i < form.rowCount(); ++i) texts << form.rowAt(i)->text(column);
    return texts;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in "_data" supplies the table rows
// for the slot of the same name, which then runs once per row. Tests that need the main window
// build their own TestApp, so rows, settings and recorded calls do not pass from one test to the
// next. A failing QCOMPARE or QVERIFY returns from the slot at once, so cleanup that must happen
// cannot simply stand at the end.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowAsDesigned() {
        TestApp app;
        MainWindow& form = app.Start();
        QCOMPARE(form.windowTitle(), QString("Vidmorph"));
        QCOMPARE(form.width(), 762);
        // The sum covers the central widget and the status bar only; the menu bar's height is not
        // part of the 516.
        QCOMPARE(form.centralWidget()->height() + form.statusBar()->height(), 516);
        QCOMPARE(form.minimumSize(), form.maximumSize());  // not resizable
        QVERIFY(!form.windowIcon().isNull());

        // The first member of each pair is the Qt object name that findChild looks up, so renaming
        // a control's objectName fails here even when the window looks the same.
        const std::vector<std::pair<const char*, QString>> captions = {{"addFileButton", "Add File"},
                                                                       {"removeButton", "Remove"},
                                                                       {"clearButton", "Clear"},
                                                                       {"stopConvertButton", "Stop"},
                                                                       {"convertButton", "Convert"},
                                                                       {"LabelOutputFormat", "Output Format :"},
                                                                       {"LabelOutputFolder", "Output Folder :"},
                                                                       {"volumeLabel", "100%"},
                                                                       {"LabelVolumeCaption", "Volume"},
                                                                       {"readyPanel", "Ready"},
                                                                       {"fileSizePanel", ""}};
        for (const auto& [name, caption] : captions) {
            const auto* control = form.findChild<QWidget*>(name);
            // A missing control ends the test here with its name, before the next line would
            // dereference a null pointer.
            QVERIFY2(control, name);
            QCOMPARE(Shown(*control), caption);
        }
        for (QToolButton* button :
             {form.addFileButton, form.removeButton, form.clearButton, form.stopConvertButton, form.convertButton}) {
            QCOMPARE(button->size(), QSize(65, 65));
            QVERIFY(button->font().bold());
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
        const std::vector<std::pair<QWidget*, QString>> hints = {{form.browseForFolderButton, "Choose Output Folder"},
                                                                 {form.outputFolderEdit, "Output Folder"},
                                                                 {form.outputFormatCombo, "Choose Output Format"},
                                                                 {form.playButton, "Play"},
                                                                 {form.pauseButton, "Pause"},
                                                                 {form.stopButton, "Stop"}};
        // The duration is compared in milliseconds, so each hint stays for up to 30 seconds.
        for (const auto& [control, hint] : hints) {
            QCOMPARE(control->toolTip(), hint);
            QCOMPARE(control->toolTipDuration(), 30000);
        }
        QVERIFY(form.outputFolderEdit->isReadOnly());

        // The two setting groups with their labelled lists, in order.
        QStringList groups;
        // Each group becomes one string, its title, "=" and its label texts joined by "|", so a
        // label that moved, vanished or landed in the other group shows up in a single comparison.
        // The blanks inside the titles and labels are part of the expected text.
        for (const QGroupBox* group : form.centralWidget()->findChildren<QGroupBox*>()) {
            QStringList labels;
            for (const QLabel* label : group->findChildren<QLabel*>()) labels << label->text();
            groups << group->title() + "=" + labels.join('|');
        }
        QCOMPARE(groups,
                 QStringList({" Video Settings =Video Quality :|Video Codec :|Video Size :|Framerate :",
                              " Audio Settings =Audio  Quality : |Audio Codec :|Audio Channels :|Sampling Rate :"}));
        // This list has no place in the visible window, yet its entries matter, because choosing a
        // format fills it together with the other lists.
        QVERIFY(!form.aspectRatioCombo->isVisible());
        QCOMPARE(testing::Entries(*form.aspectRatioCombo), QStringList({"Original", "4:3", "16:9"}));
        QCOMPARE(testing::Entries(*form.audioChannelsCombo), QStringList({"Stereo", "Mono"}));

        // The file list's columns; the spare sub-item has none.
        const QTreeWidgetItem* header = form.fileList->headerItem();
        // The position in this table is the column number, so the order of the entries is checked
        // as well as title, width and alignment.
        const std::vector<std::tuple<QString, int, Qt::Alignment>> columns = {
            {"File Name", 245, Qt::AlignLeft},     {"Video Size", 100, Qt::AlignHCenter},
            {"Frame Rate", 100, Qt::AlignHCenter}, {"Duration", 70, Qt::AlignHCenter},
            {"Output", 70, Qt::AlignHCenter},      {"Progress", 80, Qt::AlignHCenter},
            {"Frames", 70, Qt::AlignHCenter}};
        for (int i = 0; i < int(columns.size()); ++i) {
            const auto& [title, width, alignment] = columns[std::size_t(i)];
            QCOMPARE(header->text(i), title);
            QCOMPARE(form.fileList->columnWidth(i), width);
            // The header stores horizontal and vertical alignment in one value. The mask drops the
            // vertical part, so only left or centred is compared.
            QCOMPARE(Qt::Alignment(header->textAlignment(i)) & Qt::AlignHorizontal_Mask, alignment);
        }
        // The seven titled columns plus the spare one make eight. The spare column has to exist,
        // since rows hold a text for it, but stays hidden.
        QCOMPARE(form.fileList->columnCount(), int(columns.size()) + 1);
        QVERIFY(form.fileList->isColumnHidden(fcSpare));
        QCOMPARE(form.fileList->height(), 235);
        QCOMPARE(form.fileList->selectionMode(), QAbstractItemView::SingleSelection);

        // Status bar: panels 60, 230 and 350 wide, the progress bar filling the last.
        QCOMPARE(form.readyPanel->width(), 60);
        QCOMPARE(form.fileSizePanel->width(), 230);
        QCOMPARE(form.progressPanel->width(), 350);
        QCOMPARE(form.progressBar->parentWidget(), form.progressPanel);
        QCOMPARE(form.progressBar->geometry(), form.progressPanel->rect());
        QCOMPARE(form.progressBar->minimum(), 0);
        QCOMPARE(form.progressBar->maximum(), 100);
        QCOMPARE(form.progressBar->value(), 0);

        QVERIFY(!form.nextFileTimer->isActive());
        QCOMPARE(form.nextFileTimer->interval(), 50);
        // The slider counts downwards from the loudest setting: position 5 is the middle of 0 to
        // 10 and stands for 100%, which gives the value 255.
        QCOMPARE(form.volumeSlider->value(), 5);
        QCOMPARE(form.volumeValue(), 255);
    }

    void menus() {
        TestApp app;
        MainWindow& form = app.Start();
        QStringList titles;
        QList<QKeySequence> mnemonics;
        for (const QAction* action : form.menuBar()->actions()) {
            titles << Visible(action->text());
            // QKeySequence::mnemonic turns the letter after "&" into an Alt combination, so
            // "&File" gives Alt+F. A text without "&" gives an empty sequence.
            mnemonics << QKeySequence::mnemonic(action->text());
        }
        QCOMPARE(titles, QStringList({"File", "Options", "Help"}));
        // Keyboard access: Alt+F, Alt+O, Alt+H open the menus, F1 the help.
        QCOMPARE(mnemonics, QList<QKeySequence>({QKeySequence("Alt+F"), QKeySequence("Alt+O"), QKeySequence("Alt+H")}));
        QCOMPARE(form.openHelpFileAction->shortcut(), QKeySequence(Qt::Key_F1));
        for (const QMenu* menu : {form.fileMenu, form.optionsMenu, form.helpMenu}) {
            QSet<QKeySequence> keys;  // no two entries of a menu share a mnemonic
            for (const QAction* action : menu->actions())
                if (!action->isSeparator()) {
                    const QKeySequence key = QKeySequence::mnemonic(action->text());
                    // An empty key means that the entry has no mnemonic at all, which fails as
                    // well as a repeated one. The keys are collected per menu, so two different
                    // menus may use the same letter.
                    QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(action->text()));
                    keys << key;
                }
        }
        QCOMPARE(MenuEntries(*form.fileMenu), QStringList({"Add File", "Go Convert", "-", "Add Folder…", "-", "Save As Preset…",
                                                           "Import Preset…", "Export Preset…", "-", "Exit"}));
        QCOMPARE(MenuEntries(*form.optionsMenu), QStringList({"Set Additional Options"}));
        QCOMPARE(MenuEntries(*form.helpMenu), QStringList({"Open HelpFile", "-", "Visit Our Website", "-", "About"}));
        QCOMPARE(MenuEntries(*form.fileListMenu),
                 QStringList({"Check All Items", "Uncheck All Items", "-", "Remove Selected Items", "Remove All Items",
                              "Remove Converted Items", "-", "Play Selected File", "-", "Trim…", "Tracks…",
                              "Preview Result", "Convert Again", "-", "Move Up", "Move Down", "-",
                              "Open Output Folder", "Show Log…"}));

        form.setAdditionalOptionsAction->trigger();
        // The recorded list must hold exactly this one dialog: opening it twice, or opening a new
        // dialog in place of the window's own, would fail.
        QCOMPARE(app.dialogs.Shown, std::vector<QDialog*>{form.optionsDialog.data()});
    }

    void formatListEntries() {
        TestApp app;
        MainWindow& form = app.Start();
        const QStringList entries = testing::Entries(*form.outputFormatCombo);
        // The catalogue's 27 entries, a separator, today's 10 rows.
        QCOMPARE(entries.size(), 38);
        // Separator rows are ordinary entries of the combo box, told apart only by this text of 14
        // blanks and 41 hyphens. They therefore take up an index: rows 2, 5, 8 and 13 count among
        // the catalogue's 27 entries, and row 27 divides those from the 10 that follow, 27 + 1 +
        // 10 = 38.
        const QString separator = QString(14, ' ') + QString(41, '-');
        // Comparing two booleans checks both directions: a separator must stand at each of these
        // five indexes and at no other.
        for (int i = 0; i < entries.size(); ++i)
            QCOMPARE(entries[i] == separator, i == 2 || i == 5 || i == 8 || i == 13 || i == 27);
        QCOMPARE(entries.first(), QString("iPod (*.mp4)"));
        QCOMPARE(entries[26], QString("Zune WMV Windows Media Video (*.wmv)"));
        QCOMPARE(entries[28], QString("Android Phone and Tablet (*.mp4)"));
        QCOMPARE(entries.last(), QString("Ogg Vorbis Audio (*.ogg)"));
        QCOMPARE(form.outputFormatCombo->currentIndex(), 0);
        QCOMPARE(form.profile.OutputExtension, std::string("MP4"));  // the first selection ran on show
    }

    // Choosing an entry loads exactly what the profiles load for it (the
    // same lists driven without widgets), shows its extension in every row,
    // and choosing it again after the user changed the lists does what the
    // profiles do then: refills what the profile fills, keeps the rest.
    void formatChoiceDrivesLists_data() {
        // The second column is the extension expected at the end, written out here so that the
        // result is also checked against a fixed value and not only against the lists driven
        // alongside.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("extension");
        QTest::newRow("iPod Extra") << "iPod Extra (640 x 480) (*.mp4)"
                                    << "MP4";
        QTest::newRow("Archos AV700") << "Archos AV700 (*.avi)"
                                      << "AVI";
        QTest::newRow("M4A") << "M4A - Mpeg4 Audio File (*.m4a)"
                             << "M4A";
        QTest::newRow("PSP") << "PSP Video (*.mp4)"
                             << "MP4";
        QTest::newRow("3GP") << "3GP - Mobile Video Format (*.3gp)"
                             << "3GP";
        QTest::newRow("Zune WMV") << "Zune WMV Windows Media Video (*.wmv)"
                                  << "WMV";
    }
    void formatChoiceDrivesLists() {
        QFETCH(QString, entry);
        QFETCH(QString, extension);
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/videos/a.avi");
        AddPlainRow(form, "/videos/b.mov");
        // These lists go through the same steps as the window, with no widgets involved. After
        // each step the two sides must agree, so the test holds whatever entries a profile
        // contains.
        TVectorProfileLists expected;
        // Same order as ProfileCombos, since the loops below use one index for both vectors.
        const std::vector<TSettingList*> lists = {
            &expected.videoBitrate,   &expected.videoCodec,   &expected.videoSize,
            &expected.videoFramerate, &expected.audioBitrate, &expected.audioCodec,
            &expected.audioChannels,  &expected.samplingRate, &expected.aspectRatio};
        const std::vector<QComboBox*> combos = ProfileCombos(form);

        // The audio format comes first, so the entry under test is loaded over lists that another
        // profile filled and the user then changed. The third pass repeats the entry after a
        // further round of changes and so covers choosing the same format again.
        for (const QString& choice : {QString("MP3 - Mpeg Layer3 Audio (*.mp3)"), entry, entry}) {
            ChooseFormat(form, choice);
            // The index is looked up by text in the list without widgets. The selection has to be
            // set before ComboOutputFormatChange runs, since the call is given no other word of
            // which format was chosen.
            expected.format.SetItemIndex(IndexOfText(expected.format, choice.toStdString()));
            ComboOutputFormatChange(expected.lists, 27);
            // Each row shows its own channels: one whose format leaves them
            // shows Stereo, not the channels of the row before.
            if (FindAVCodec(choice.toStdString())->Fill.Channels.empty()) SelectText(expected.audioChannels, "Stereo");
            for (std::size_t i = 0; i < combos.size(); ++i)
                QVERIFY2(StateOf(*combos[i]) == StateOf(*lists[i]),
                         qPrintable(choice + ": " + combos[i]->objectName()));
            QCOMPARE(form.profile.OutputExtension, expected.lists.OutputExtension);
            // Two rows were added, so the expected column is the same extension twice.
            QCOMPARE(Column(form, fcOutput), QStringList(2, QString::fromStdString(form.profile.OutputExtension)));
            // The user picks another entry in every list.
            for (std::size_t i = 0; i < combos.size(); ++i)
                if (combos[i]->count() > 1) {
                    // Steps to the following entry and wraps at the end: with three entries and
                    // index 2 selected, (2 + 1) % 3 gives 0. Lists with fewer than two entries are
                    // skipped above, which also keeps an empty list from dividing by zero.
                    const int next = (combos[i]->currentIndex() + 1) % combos[i]->count();
                    combos[i]->setCurrentIndex(next);
                    // The same change is made on the other side, so a setting that the next
                    // profile does not fill must keep this value in both.
                    lists[i]->SetItemIndex(next);
                }
        }
        QCOMPARE(form.profile.OutputExtension, extension.toStdString());
    }

    void separatorRestoresPrevious() {
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/videos/a.avi");
        ChooseFormat(form, "iPod Extra (640 x 480) (*.mp4)");
        form.videoSizeCombo->setCurrentIndex(0);  // a user's change that a refill would undo
        // Taken after the user's change, so a handler that merely reselected the earlier format
        // and filled its lists again would put the video size back and fail the comparison.
        const std::vector<ListState> before = ProfileState(form);
        // A marker that no format produces. Had the choice below run the normal selection, this
        // cell would hold the extension again.
        form.rowAt(0)->setText(fcOutput, "untouched");

        // Index 2 is a separator row. The list has to return to index 1, the entry chosen before
        // it, without loading anything.
        ChooseFormat(form, 2);
        QCOMPARE(form.outputFormatCombo->currentIndex(), 1);
        QCOMPARE(form.profile.PreviousFormatIndex, 1);
        QVERIFY(ProfileState(form) == before);
        QCOMPARE(form.rowAt(0)->text(fcOutput), QString("untouched"));
    }

    void dropDownCount() {
        TestApp app;
        MainWindow& form = app.Start();
        QCOMPARE(form.outputFormatCombo->maxVisibleItems(), 27);  // from the Additional Options on show
        ChooseFormat(form, "PSP Video (*.mp4)");
        const int defaultSize = form.videoSizeCombo->currentIndex();
        // Picks an entry that differs from the default in either case: index 1 when the default is
        // 0, otherwise 0. Without a real difference, the check after the rerun would pass even if
        // nothing had been refilled.
        form.videoSizeCombo->setCurrentIndex(defaultSize == 0 ? 1 : 0);

        form.optionsDialog->dropDownCountSpin->setValue(30);  // reruns the selection
        QCOMPARE(form.outputFormatCombo->maxVisibleItems(), 30);
        // The video size is back at the profile's default, which shows that the selection really
        // ran again and not just that the count was copied.
        QCOMPARE(form.videoSizeCombo->currentIndex(), defaultSize);

        // Sets the count behind the dialog's back, so that only showPopup can bring the 30 back.
        form.outputFormatCombo->setMaxVisibleItems(5);
        form.outputFormatCombo->showPopup();  // the count is set again before every drop-down
        QCOMPARE(form.outputFormatCombo->maxVisibleItems(), 30);
        form.outputFormatCombo->hidePopup();
    }

    // With Qt's own style the format list dropped down all its 27 entries
    // whatever the count said: the popup is a list view that shows the count.
    void dropDownCountShowsInThePopup() {
        TestApp app;
        MainWindow& form = app.Start();
        form.optionsDialog->dropDownCountSpin->setValue(26);  // one entry fewer than the list has
        form.outputFormatCombo->showPopup();
        QAbstractItemView* view = form.outputFormatCombo->view();
        // The view gets its final geometry when its window is on the screen. Measured earlier, the
        // viewport height could be that of a popup not yet laid out.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const int rowHeight = view->sizeHintForRow(0);
        // sizeHintForRow can give zero or less when there is no row to measure, and the height
        // comparison below would then say nothing.
        QVERIFY(rowHeight > 0);
        QVERIFY2(view->viewport()->height() < 27 * rowHeight,
                 qPrintable(QString("%1 px for rows of %2 px").arg(view->viewport()->height()).arg(rowHeight)));
        // A scroll range above zero means that some rows lie outside the popup, which confirms the
        // height check without relying on the row height.
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        form.outputFormatCombo->hidePopup();
    }

    void volumeSlider_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("value");
        // The position in the table is the slider position. The values are not a plain multiple of
        // the percentage: 80% gives 200 but 100% gives 255, 180% gives 450 but 200% gives 600, and
        // the lowest position gives 1, not 0.
        const std::vector<std::pair<const char*, int>> table = {
            {"200%", 600}, {"180%", 450}, {"160%", 400}, {"140%", 350}, {"120%", 300}, {"100%", 255},
            {"80%", 200},  {"60%", 150},  {"40%", 100},  {"20%", 50},   {"0%", 1}};
        for (int position = 0; position < int(table.size()); ++position)
            QTest::addRow("position %d", position)
                << position << table[std::size_t(position)].first << table[std::size_t(position)].second;
    }
    void volumeSlider() {
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(int, value);
        TestApp app;
        MainWindow& form = app.Start();
        // A slider emits valueChanged only when the value really changes, and this one starts at
        // 5. Moving it away first, to 4 when 5 is under test and to 5 otherwise, makes the next
        // line a change for each position.
        form.volumeSlider->setValue(position == 5 ? 4 : 5);
        form.volumeSlider->setValue(position);
        QCOMPARE(form.volumeLabel->text(), label);
        QCOMPARE(form.volumeValue(), value);
    }

    void sliderTopIsLoudest() {
        TestApp app;
        MainWindow& form = app.Start();
        // The key press is sent to the slider itself, which holds the focus as it would for a user
        // at the keyboard.
        form.volumeSlider->setFocus();
        QTest::keyClick(form.volumeSlider, Qt::Key_Up);  // the knob moves up: louder
        // One step up goes from 5 to 4, since smaller positions are louder. The label follows from
        // 100% to 120%.
        QCOMPARE(form.volumeSlider->value(), 4);
        QCOMPARE(form.volumeLabel->text(), QString("120%"));
        QVERIFY(form.volumeSlider->invertedAppearance());  // position 0 drawn at the top
    }

    // The preview follows previewPaused_ and previewIndex_: steps are
    // "sel0"/"sel1" (select a row), "play", "pause", "stop", "job" (a job runs).
    void preview_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("calls");
        // The second "play" brings no new "file:" call: after a pause on the same row the loaded
        // file continues from where it was.
        QTest::newRow("pause then play continues")
            << QStringList{"sel0", "play", "pause", "play"} << QStringList{"file:/v/a.avi", "play", "pause", "play"};
        // Selecting another row makes no call by itself. Only the following "play" notices the new
        // row, stops the paused file and loads the other one.
        QTest::newRow("another row after pause starts it")
            << QStringList{"sel0", "play", "pause", "sel1", "play"}
            << QStringList{"file:/v/a.avi", "play", "pause", "stop", "file:/v/b.avi", "play"};
        // After a stop the file is loaded again even though the row is the same, so playback does
        // not continue from a kept position.
        QTest::newRow("stop then play starts over")
            << QStringList{"sel0", "play", "stop", "play"}
            << QStringList{"file:/v/a.avi", "play", "stop", "file:/v/a.avi", "play"};
        // With no selected row there is nothing to load, and the player gets no call at all, not
        // even "stop".
        QTest::newRow("play without a selection") << QStringList{"play"} << QStringList{};
        // While a job runs, none of the three buttons reaches the player.
        QTest::newRow("ignored while a job runs")
            << QStringList{"job", "sel0", "play", "pause", "stop"} << QStringList{};
        // The menu command stops first even when nothing has played yet, unlike the first click on
        // the play button, which loads the file directly.
        QTest::newRow("context menu plays")
            << QStringList{"sel1", "menu"} << QStringList{"stop", "file:/v/b.avi", "play"};
    }
    void preview() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, calls);
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/v/a.avi");
        AddPlainRow(form, "/v/b.avi");
        // Drops whatever was logged while the window started and the rows were added, so the
        // comparison covers the steps alone.
        app.PlayerLog.clear();
        for (const QString& step : steps) {
            if (step == "sel0") SelectRow(form, 0);
            if (step == "sel1") SelectRow(form, 1);
            if (step == "play") form.playButton->click();
            if (step == "pause") form.pauseButton->click();
            if (step == "stop") form.stopButton->click();
            if (step == "menu") form.playSelectedFileAction->trigger();
            if (step == "job") MainWindowInternals::setJobRunning(form, true);
        }
        QCOMPARE(app.PlayerLog, calls);
        // Takes the pretended job away before the window goes, since a window with a running job
        // refuses to close, as closing() shows.
        MainWindowInternals::setJobRunning(form, false);
    }

    // On a screen with room the window keeps its designed size; on a small
    // one (1366 x 768 at 150 %, less a panel) the file list gives way until
    // the window and its title bar fit, and only the file list.
    void fitsTheScreen() {
        TestApp app;
        // The window is not shown yet: the fitting is tested first, and show() further down then
        // checks that the layout accepts the result.
        MainWindow& form = app.Start(false);
        const QSize designed = form.size();
        const int listHeight = form.fileList->height();
        form.fitToScreen(QRect(0, 0, 1366, 738));
        QCOMPARE(form.size(), designed);

        // At 150 % the screen measures about 910 by 512 in logical pixels (1366 / 1.5 and 768 /
        // 1.5). A panel of 30 at the top leaves 482 and moves the usable area down to y = 30.
        const QRect small(0, 30, 910, 482);
        form.fitToScreen(small);
        QCOMPARE(form.width(), designed.width());
        // The 20 pixels are room for the title bar, which the widget's own height does not
        // include.
        QVERIFY2(form.height() + 20 <= small.height(), qPrintable(QString::number(form.height())));
        // What the window lost equals what the file list lost, so no other control was squeezed.
        QCOMPARE(designed.height() - form.height(), listHeight - form.fileList->height());
        QVERIFY(form.y() >= small.top());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(designed.width(), form.height()));  // the layout keeps it

        // Fitting is not a one-way step: given the larger screen again, window and list return to
        // their designed sizes.
        form.fitToScreen(QRect(0, 0, 1366, 738));
        QCOMPARE(form.size(), designed);
        QCOMPARE(form.fileList->height(), listHeight);
    }

    // A file the player cannot play: the status bar names it and the
    // player's reason.
    void previewErrorInStatusBar() {
        TestApp app;
        MainWindow& form = app.Start();
        AddPlainRow(form, "/v/notes.txt");
        SelectRow(form, 0);
        form.playButton->click();
        // Calls the handler that the window gave its player, with a reason of the test's choosing,
        // so no media file has to be decoded. The message shows "notes.txt" without its folder.
        MainWindowInternals::player(form).onError("Could not determine type of stream.");
        QCOMPARE(form.mainStatusBar->currentMessage(),
                 QString("Cannot play notes.txt: Could not determine type of stream."));
    }

    // The real player, told there is no audio device, gets no audio output
    // (the picture plays silently) and reports a file it cannot play.
    void previewWithoutAudioDevice() {
        fixtures::TempDir folder;
        const QString text = QString::fromStdString(folder.File("notes.mp4"));
        std::ofstream(text.toStdString()) << "not a media file\n";
        // Declared before the player, so it is destroyed after it. The media object is found among
        // the panel's children.
        QWidget panel;
        // A default-constructed QAudioDevice is a null device, the value Qt uses when there is no
        // audio hardware, so the test behaves the same on machines with and without sound.
        const std::unique_ptr<IPreviewPlayer> player = makeMediaPreview(panel, QAudioDevice());
        const auto* media = panel.findChild<QMediaPlayer*>("PreviewMediaPlayer");
        QVERIFY(media);
        QVERIFY(!media->audioOutput());
        QVERIFY(media->videoOutput());
        QString reason;
        // The wait below ends when the string is no longer empty. A player that reports an error
        // without words would otherwise look like one that reported nothing.
        player->onError = [&reason](const QString& why) { reason = why.isEmpty() ? "(no reason)" : why; };
        player->setFileName(text);
        player->play();
        // The error arrives later, through the event loop. QTRY_VERIFY keeps that loop running
        // until the condition holds or its time runs out.
        QTRY_VERIFY(!reason.isEmpty());
    }

    // Start checks the list and the output folder before anything else; a
    // refused start leaves the row's result. A folder that passes starts
    // the batch: the only row names no file, so it fails at once and the
    // batch ends with it.
    void convertChecks_data() {
        // The columns are: whether the list has a row, the text in the folder field, the one
        // message expected, whether the folder picker opens, and the row's progress afterwards.
        // "Done" there means that the earlier result was left alone.
        QTest::addColumn<bool>("withRow");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<QString>("progress");
        const QString existing = QDir::tempPath();
        // The folder is a good one, so only the empty list can refuse the start. No picker opens,
        // since another folder would not help, and the progress column is not used without a row.
        QTest::newRow("no files") << false << existing << "Please Add Files To Convert!" << false << "";
        QTest::newRow("no folder") << true << ""
                                   << "Please select an output folder!" << true << "Done";
        QTest::newRow("missing folder")
            << true << "/no/such/folder"
            // CR LF: one line break each ("\n\r" showed an empty line between the lines)
            << "The output folder \"/no/such/folder\"\r\ndoes not exist or has been deleted!\r\n"
               "Please choose a new output folder."
            << true << "Done";
        // A folder where no file can be made (sysfs refuses new files, even
        // to root): said before anything starts, with the system's reason.
        QTest::newRow("unwritable folder") << true << "/sys"
                                           << "The output folder \"/sys\"\r\ncannot be written: Permission denied\r\n"
                                              "Please choose another output folder."
                                           << true << "Done";
        // The blanks around the path are ignored, so the folder passes and the batch runs. The
        // row's file does not exist, which gives "Fail" for the row and one failure in the closing
        // summary.
        QTest::newRow("folder with blanks around") << true << "  " + existing + " "
                                                   << "All Conversions Completed\n0 done, 1 failed, 0 aborted" << false
                                                   << "Fail";
    }
    void convertChecks() {
        QFETCH(bool, withRow);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QFETCH(bool, picker);
        QFETCH(QString, progress);
        TestApp app;
        MainWindow& form = app.Start();
        if (withRow) {
            AddPlainRow(form, "/v/a.avi");
            // An earlier result is put into the row so that the two outcomes can be told apart: a
            // refused start leaves "Done" and "120", a started batch replaces them.
            form.rowAt(0)->setText(fcProgress, "Done");
            form.rowAt(0)->setText(fcFrames, "120");
        }
        form.outputFolderEdit->setText(folder);
        // The folder that the test's dialogs return if the picker opens. It differs from each
        // folder in the table, so finding it in the field proves that the pick was taken over.
        app.dialogs.FolderToPick = "/picked";
        app.PlayerLog.clear();
        form.convertButton->click();
        QTRY_VERIFY(!form.batchRunning());  // a file that fails ends in its worker

        // The preview is stopped exactly once in each case, also when the start is then refused.
        QCOMPARE(app.PlayerLog, QStringList{"stop"});
        // The part from fcProgress on holds progress, frames and the spare text. For a refused
        // start that is {"Done", "120", ""}, for the failed file {"Fail", "", ""}.
        if (withRow)
            QCOMPARE(RowTexts(form, 0).mid(fcProgress), QStringList({progress, progress == "Done" ? "120" : "", ""}));
        QCOMPARE(int(app.dialogs.Messages.size()), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(app.dialogs.Messages[0].Text, message);
            QCOMPARE(app.dialogs.Messages[0].Caption, QString("Information"));
        }
        // The picker belongs to the three folder refusals only. After it the field holds the
        // picked folder, but the batch does not start by itself: the row still reads "Done".
        QCOMPARE(app.dialogs.FolderCount, picker ? 1 : 0);
        if (picker) {
            QCOMPARE(app.dialogs.LastHeadline, QString("Please select an output folder"));
            QCOMPARE(form.outputFolderEdit->text(), QString("/picked"));
        }
    }

    void batchDisablesControls() {
        TestApp app;
        MainWindow& form = app.Start();
        const std::vector<QWidget*> disabled = {
            form.addFileButton,     form.clearButton,        form.removeButton,      form.convertButton,
            form.outputFormatCombo, form.videoSizeCombo,     form.videoBitrateCombo, form.videoFramerateCombo,
            form.audioBitrateCombo, form.audioChannelsCombo, form.videoCodecCombo,   form.samplingRateCombo,
            form.audioCodecCombo,   form.volumeSlider};
        // These stay usable during a batch, above all the Stop button, which is the way to end it.
        const std::vector<QWidget*> usable = {form.stopConvertButton, form.browseForFolderButton,
                                              form.playButton,        form.pauseButton,
                                              form.stopButton,        form.fileList};
        // Called directly, without starting a batch, so no worker can enable the controls again
        // while they are checked.
        form.disableControls();
        for (QWidget* control : disabled) QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        for (QWidget* control : usable) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        for (const QAction* menu : form.menuBar()->actions()) QVERIFY(!menu->isEnabled());

        // Shortcuts do not reach disabled commands.
        AddPlainRow(form, "/v/a.avi");
        SelectRow(form, 0);
        form.activateWindow();
        // Shortcuts are delivered to the active window only. Without this wait the keys could get
        // lost, and the checks that nothing happened would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(form.fileList, Qt::Key_Delete);
        QCOMPARE(app.dialogs.OpenCount, 0);
        QCOMPARE(form.rowCount(), 1);

        form.enableControls();
        for (QWidget* control : disabled) QVERIFY(control->isEnabled());
        for (const QAction* menu : form.menuBar()->actions()) QVERIFY(menu->isEnabled());
        // The same two keys now work, which shows that they were silent before because the
        // commands were disabled and not because the key presses missed their target.
        QTest::keyClick(form.fileList, Qt::Key_Delete);
        QCOMPARE(form.rowCount(), 0);
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(app.dialogs.OpenCount, 1);
    }

    void stopWithoutJobEndsBatchQuietly() {
        TestApp app;
        MainWindow& form = app.Start();
        // Puts the window into the state of a batch with no job running, as it is between two
        // files.
        form.disableControls();
        form.stopConvertButton->click();
        // With no conversion to interrupt there is nothing to ask about: the queue is marked as
        // done and the controls come back at once.
        QVERIFY(app.dialogs.Questions.isEmpty());
        QVERIFY(form.queueDone());
        QVERIFY(form.convertButton->isEnabled());
    }

    // "reg.bat" runs only from the program's own folder; one in the working
    // directory (wherever the user starts the program) used to run too.
    void regBatInWorkingDirectoryNeverRuns_data() {
        // The two flags cover all four combinations. "both" matters most: exactly one launch must
        // happen, and it must be the file beside the program.
        QTest::addColumn<bool>("inWorkingDirectory");
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("in the working directory") << true << false;
        QTest::newRow("beside the program") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("nowhere") << false << false;
    }
    void regBatInWorkingDirectoryNeverRuns() {
        QFETCH(bool, inWorkingDirectory);
        QFETCH(bool, besideProgram);
        fixtures::TempDir folder;
        if (inWorkingDirectory) std::ofstream(folder.File("reg.bat")) << "exit 0\n";
        // This is the folder of the test executable, so the file made below lands next to the real
        // test program and has to be removed again.
        const QString programFolder = QCoreApplication::applicationDirPath();
        const QString besideFile = QDir(programFolder).filePath("reg.bat");
        if (besideProgram) std::ofstream(besideFile.toStdString()) << "exit 0\n";
        // A guard instead of a last line, because a failed QCOMPARE leaves the function early and
        // a file left behind would change the rows that follow. Removing a file that was never
        // made does nothing.
        const auto removeBeside = qScopeGuard([&] { QFile::remove(besideFile); });
        const QString previous = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.Path().string()));
        // The working directory belongs to the whole process. Guards run in reverse order of
        // declaration, so the old directory is restored before the temporary folder is deleted.
        const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

        TestApp app;
        // The launch happens during the start, so both files and the working directory must be in
        // place before this line. The window need not be shown for it.
        app.Start(false);
        QCOMPARE(int(app.desktop.Launched.size()), besideProgram ? 1 : 0);
        if (besideProgram) {
            QCOMPARE(app.desktop.Launched[0].Program, QString("/bin/sh"));
            // The script is passed with its full path, so the shell finds it whatever the working
            // directory is. The launch also sets that directory to the program's folder, not to
            // the one the user started from.
            QCOMPARE(app.desktop.Launched[0].Arguments, QStringList{besideFile});
            QCOMPARE(app.desktop.Launched[0].WorkingDirectory, programFolder);
        }
    }

    void closing() {
        TestApp app;
        MainWindow& form = app.Start();
        form.outputFolderEdit->setText("/videos/out");

        MainWindowInternals::setJobRunning(form, true);  // a file converts: the window stays, nothing is saved
        // close() returns false when the window refuses the close event, so the return value and
        // the visibility are checked together.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QVERIFY(MainWindowInternals::eventsAttached(form));
        // The stored settings have no such key yet, and a missing value reads as an empty string.
        // The text in the folder field must not have been written by the refused attempt.
        QCOMPARE(app.Settings.Stored().value("Output Folder").toString(), QString());

        MainWindowInternals::setJobRunning(form, false);
        QVERIFY(form.close());
        QVERIFY(!MainWindowInternals::eventsAttached(form));  // no event reaches the closed window
        // The folder is saved on the close that succeeds, with the text the field held at that
        // moment.
        QCOMPARE(app.Settings.Stored().value("Output Folder").toString(), QString("/videos/out"));
    }
};

// Supplies main() with a QApplication and runs the slots of the class. The .moc file is included
// after it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
