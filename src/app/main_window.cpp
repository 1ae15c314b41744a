// MainWindow: creation, first showing, closing, the window's commands, the
// conversion queue's commands and the Help menu.
#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <algorithm>

#include "about_form.h"
#include "additional_options.h"
#include "catalogue.h"
#include "desktop.h"
#include "dialogs.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "help_links.h"
#include "job_options.h"
#include "open_dialog_filter.h"
#include "worker_location.h"
#include "output_format.h"
#include "preview_player.h"
#include "vista_font.h"

namespace vidmorph {

namespace {
const QString kInformation = QStringLiteral("Information");
constexpr int kClientWidth = 762;
constexpr int kClientHeight = 516;
constexpr int kFileListHeight = 235;    // of kClientHeight
constexpr int kMinFileListHeight = 80;  // a header and a few rows
constexpr int kFrameWidth = 4;
}  // namespace

// Files still converting are stopped first and waited for (their workers
// end with them), so no event reaches the window as it goes.
MainWindow::~MainWindow() {
    // The list's rows go with the child widgets, after this object: their
    // removal must not reach the estimates.
    disconnect(fileList->model(), nullptr, this, nullptr);
    disconnect(fileList, nullptr, this, nullptr);
    stopAllTasks();
    if (sleepInhibited_) services_.desktop.allowSleep();
}

void MainWindow::attachAbout(AboutDialog* about) { aboutDialog = about; }

void MainWindow::attachOptions(AdditionalOptionsDialog* options) { optionsDialog = options; }

bool MainWindow::initialize() {
    if (isVistaOrLater()) useVistaFont(*this);
    fitProgressBar();
    openDialogFilter_ = openDialogFilter();

    if (std::string error;
        !LoadCodecLibraries(QCoreApplication::applicationDirPath().toStdString(), true, logLevel_, error)) {
        services_.dialogs.showMessage(nullptr, "Some files are missing. Please re-install this software", kInformation);
        return false;
    }
    attachQueueHandlers();
    workerPath_ = FindWorker();  // none: every file converts in process

    setWindowTitle("Vidmorph");
    for (QWidget* control : findChildren<QWidget*>())
        if (!control->toolTip().isEmpty()) control->setToolTipDuration(30000);
    helpFile_ = helpFilePath();

    // A single border: the client area keeps its designed size, centred on
    // the desktop.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fitToScreen(screen->availableGeometry());
    else
        setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    volumeSlider->setValue(5);
    onVolumeChanged();

    FillComboOutputFormat(profile);
    reloadPresets();
    outputFormatCombo->setMaxVisibleItems(25);
    // Format files that could not be read: their entries are left out; say
    // which. (Preset files are named once the window shows.)
    if (!Catalogue().Problems.empty()) {
        QString text = "Some output formats could not be read and are left out:\n";
        for (const std::string& problem : Catalogue().Problems) text += "\n" + QString::fromStdString(problem);
        services_.dialogs.showMessage(nullptr, text, kInformation);
    }

    // "reg.bat" beside the program runs hidden; its outcome is ignored. Only
    // the program's own folder counts: a file of that name wherever the user
    // happens to start the program must not run.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString regBat = QDir(programFolder).filePath("reg.bat");
    if (QFileInfo(regBat).isFile()) services_.desktop.startDetached("/bin/sh", {regBat}, programFolder);

    nextFileTimer->stop();
    nextFileTimer->setInterval(50);
    watchChanges();
    return true;
}

void MainWindow::fitToScreen(const QRect& available) {
    fileList->setFixedHeight(kFileListHeight);
    const int designed = kClientHeight + menuBar()->sizeHint().height();
    // The title bar and borders the window manager adds, as the style draws them.
    const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * kFrameWidth;
    const int excess = designed + frame - available.height();
    if (excess > 0) fileList->setFixedHeight(std::max(kMinFileListHeight, kFileListHeight - excess));
    setFixedSize(kClientWidth, designed - (kFileListHeight - fileList->height()));
    QRect placed(QPoint(), QSize(width(), height() + frame));
    placed.moveCenter(available.center());
    placed.moveTop(std::max(available.top(), placed.top()));
    move(placed.topLeft());
}

// What changes after the first selection is written to the store.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    onFirstShow();
    savesChanges_ = true;
}

void MainWindow::onFirstShow() {
    onOutputFormatChanged();
    sayPresetProblems();
}

// Closing between two files ends the batch.
bool MainWindow::canClose() {
    if (jobRunning_) return false;
    endQueue();
    return true;
}

// A file stopped just before may still be finishing: it is waited for
// before the handlers go.
void MainWindow::endQueue() {
    queueDone_ = true;
    nextFileTimer->stop();
    stopAllTasks();
    queue_.Handlers = {};  // no event reaches the closed window
    jobRunning_ = false;
    endBatchSession();
}

void MainWindow::saveOnClose() {
    player_->stop();
    saveState();
}

// The running files are stopped (their rows keep no result, so they convert
// at the next Convert).
void MainWindow::endWithoutQuestions() {
    if (closing_) return;
    if (jobRunning_) aborted_ = true;
    endQueue();
    closing_ = true;
    saveOnClose();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!canClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    saveOnClose();
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == progressPanel && event->type() == QEvent::Resize) fitProgressBar();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitProgressBar() { progressBar->setGeometry(progressPanel->rect()); }

int MainWindow::dropDownItems() const {
    return optionsDialog ? DropDownItemsOf(optionsDialog->dropDownCountSpin->cleanText().toStdString()) : 27;
}

void MainWindow::disableControls() {
    for (QWidget* control : std::initializer_list<QWidget*>{
             addFileButton, clearButton, removeButton, convertButton, outputFormatCombo, videoSizeCombo,
             videoBitrateCombo, videoFramerateCombo, audioBitrateCombo, audioChannelsCombo, videoCodecCombo,
             samplingRateCombo, audioCodecCombo, volumeSlider})
        control->setEnabled(false);
    fileList->setRowsMovable(false);  // the batch names its files by their place
    popupEnabled_ = false;
    setMainMenuGrayed(true);
}

void MainWindow::enableControls() {
    for (QWidget* control : std::initializer_list<QWidget*>{
             addFileButton, clearButton, removeButton, convertButton, outputFormatCombo, videoSizeCombo,
             videoBitrateCombo, videoFramerateCombo, audioBitrateCombo, audioChannelsCombo, videoCodecCombo,
             samplingRateCombo, audioCodecCombo, volumeSlider})
        control->setEnabled(true);
    fileList->setRowsMovable(true);
    popupEnabled_ = true;
    setMainMenuGrayed(false);
}

void MainWindow::setMainMenuGrayed(bool grayed) {
    for (QMenu* menu : {fileMenu, optionsMenu, helpMenu}) menu->menuAction()->setEnabled(!grayed);
}

void MainWindow::onBrowseForFolderClicked() {
    if (jobRunning_) return;
    const QString folder =
        services_.dialogs.browseForFolder(this, "Please select an output folder", outputFolderEdit->text());
    if (!folder.isEmpty()) outputFolderEdit->setText(QDir::cleanPath(folder));
}

void MainWindow::onSetAdditionalOptionsTriggered() {
    if (optionsDialog) services_.dialogs.showModal(*optionsDialog);
}

// Ends the program at once: no close query, no saving of the settings.
void MainWindow::onExitTriggered() {
    closing_ = true;
    QCoreApplication::exit(0);
}

void MainWindow::onVolumeChanged() {
    volumeLabel->setText(QString::fromStdString(VolumeLabel(volumeSlider->value())));
    volumeValue_ = vidmorph::VolumeValue(volumeSlider->value());
}

// Picking the entry already shown is the way back to its row's defaults:
// what was remembered for the row goes.
void MainWindow::onOutputFormatActivated(int index) {
    if (index == profile.PreviousFormatIndex && !shownPreset()) {
        rowChoices_.forget(profile);
        scheduleSave();
    }
    onOutputFormatChanged();
}

// A preset entry selects its row and the preset's choices; a row's entry its
// lists, then the choices the user last made for it.
void MainWindow::onOutputFormatChanged() {
    bool changed = true;
    if (const TPreset* preset = shownPreset())
        applyShownPreset(*preset);
    else if ((changed = vidmorph::ComboOutputFormatChange(profile, dropDownItems())))
        rowChoices_.reselect(profile);
    if (changed) setColumnOfAllRows(fcOutput, QString::fromStdString(profile.OutputExtension));
    outputFormatCombo->setMaxVisibleItems(profile.DropDownCount);
    updatePresetActions();
}

// A preset's choices are its own: only a row's entry remembers them.
void MainWindow::onSettingListChosen() {
    if (!shownPreset()) rowChoices_.remember(profile);
}

// What the estimates and the store depend on: the rows (their check marks,
// trims and results), the lists and the output folder.
void MainWindow::watchChanges() {
    const auto changed = [this] {
        scheduleEstimates();
        scheduleSave();
    };
    connect(fileList->model(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(fileList->model(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(fileList->model(), &QAbstractItemModel::modelReset, this, changed);
    connect(fileList, &QTreeWidget::itemChanged, this, [this, changed](QTreeWidgetItem* row, int column) {
        if (column == fcFileName) changed();
        // A result kept or taken away; a running file's percentage is not kept.
        if (column == fcProgress && (FileListView::hasResult(*row) || row->text(fcProgress).isEmpty())) scheduleSave();
    });
    for (QComboBox* list : std::initializer_list<QComboBox*>{outputFormatCombo, videoBitrateCombo, videoCodecCombo,
                                                             videoSizeCombo, videoFramerateCombo, audioBitrateCombo,
                                                             audioCodecCombo, audioChannelsCombo, samplingRateCombo})
        connect(list, &QComboBox::currentIndexChanged, this, changed);
    connect(outputFolderEdit, &QLineEdit::textChanged, this, changed);
}

void MainWindow::onOutputFormatDropDown() {
    vidmorph::ComboOutputFormatDropDown(profile, dropDownItems());
    outputFormatCombo->setMaxVisibleItems(profile.DropDownCount);
}

void MainWindow::onOpenHelpFileTriggered() { openHelpFile(services_.desktop, helpFile_, this); }

void MainWindow::onVisitOurWebsiteTriggered() { openWebSite(services_.desktop, services_.dialogs, this); }

void MainWindow::onAboutTriggered() {
    if (aboutDialog) services_.dialogs.showModal(*aboutDialog);
}

}  // namespace vidmorph
