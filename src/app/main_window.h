// MainWindow: the main window. The file list with its media columns, the output
// format list and the eight profile lists, the output folder, the volume
// slider, the preview player, the Convert and Stop commands, the menus and
// the status bar with its progress bar. Lives on the GUI thread.
//
// The controls are the window's children (Qt owns them); the members below
// only point at them and carry the names the windows are described with.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "app_services.h"
#include "combo_setting_list.h"
#include "gui_scheduler.h"
#include "job_options.h"
#include "profile_lists.h"
#include "vexcoder.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSlider;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

namespace vidmorph {

class DropDownComboBox;
class FileListView;
class AdditionalOptionsDialog;
class AboutDialog;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls, as the window is designed; initialize does the rest.
    explicit MainWindow(const AppServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The creation steps: font, status bar, codec libraries, caption, help
    // file, volume, format list, "reg.bat", timer. False when the codec
    // libraries are unusable: the message has been shown and the program is
    // to end without showing the window.
    bool initialize();
    // The About window and the Additional Options dialog, once created
    // (they are the window's children).
    void attachAbout(AboutDialog* about);
    void attachOptions(AdditionalOptionsDialog* options);

    // Adds files named outside the open dialog (command line, drops):
    // folders stand for the supported files inside them; then as Add File
    // adds its chosen files. Nothing happens while a job runs or files are
    // being added.
    void addFiles(const QStringList& paths);

    // The "Drop Down Items in Output Format List" value (27 before the
    // Additional Options dialog exists).
    int dropDownItems() const;

    void disableControls();
    void enableControls();
    void setMainMenuGrayed(bool grayed);

    // Rows of the file list.
    int rowCount() const;
    QTreeWidgetItem* rowAt(int index) const;

    // Menus and their entries.
    QMenu* fileMenu = nullptr;
    QMenu* optionsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* addFileAction = nullptr;
    QAction* goConvertAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* setAdditionalOptionsAction = nullptr;
    QAction* openHelpFileAction = nullptr;
    QAction* visitOurWebsiteAction = nullptr;
    QAction* aboutAction = nullptr;
    // Tool panel.
    QToolButton* addFileButton = nullptr;
    QToolButton* removeButton = nullptr;
    QToolButton* clearButton = nullptr;
    QToolButton* stopConvertButton = nullptr;
    QToolButton* convertButton = nullptr;
    DropDownComboBox* outputFormatCombo = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QToolButton* browseForFolderButton = nullptr;
    // File list and its context menu.
    FileListView* fileList = nullptr;
    QMenu* fileListMenu = nullptr;
    QAction* checkAllItemsAction = nullptr;
    QAction* uncheckAllItemsAction = nullptr;
    QAction* removeSelectedItemsAction = nullptr;
    QAction* removeAllItemsAction = nullptr;
    QAction* playSelectedFileAction = nullptr;
    // Lower panel: preview, setting lists, volume.
    QFrame* previewPanel = nullptr;  // the player's picture
    QToolButton* playButton = nullptr;
    QToolButton* pauseButton = nullptr;
    QToolButton* stopButton = nullptr;
    QComboBox* videoBitrateCombo = nullptr;
    QComboBox* videoCodecCombo = nullptr;
    QComboBox* videoSizeCombo = nullptr;
    QComboBox* videoFramerateCombo = nullptr;
    QComboBox* audioBitrateCombo = nullptr;
    QComboBox* audioCodecCombo = nullptr;
    QComboBox* audioChannelsCombo = nullptr;
    QComboBox* samplingRateCombo = nullptr;
    QComboBox* aspectRatioCombo = nullptr;  // hidden
    QSlider* volumeSlider = nullptr;
    QLabel* volumeLabel = nullptr;
    // Status bar: panel 0 "Ready", panel 1 the file size, panel 2 the
    // progress bar.
    QStatusBar* mainStatusBar = nullptr;
    QLabel* readyPanel = nullptr;
    QLabel* fileSizePanel = nullptr;
    QWidget* progressPanel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* timePanel = nullptr;  // the running file's elapsed and remaining time
    QTimer* nextFileTimer = nullptr;

    // The other windows, children of this one.
    QPointer<AboutDialog> aboutDialog;
    QPointer<AdditionalOptionsDialog> optionsDialog;

private:
    // The combo boxes as the profiles' lists (declared before Profile).
    ComboSettingList outputFormatList_, videoBitrateList_, videoCodecList_, videoSizeList_, videoFramerateList_,
        audioBitrateList_, audioCodecList_, audioChannelsList_, samplingRateList_, aspectRatioList_;
    QtScheduler scheduler_;  // declared before the component that uses it

public:
    // The profiles' view of the lists, with OutputExtension and
    // PreviousFormatIndex.
    TProfileLists profile{.ComboOutputFormat = outputFormatList_,
                          .ComboVideoBitrate = videoBitrateList_,
                          .ComboVideoCodec = videoCodecList_,
                          .ComboVideoSize = videoSizeList_,
                          .ComboVideoFramerate = videoFramerateList_,
                          .ComboAudioBitrate = audioBitrateList_,
                          .ComboAudioCodec = audioCodecList_,
                          .ComboAudioChannels = audioChannelsList_,
                          .ComboSamplingRate = samplingRateList_,
                          .ComboAspectRatio = aspectRatioList_};
    TVexcoder vexcoder{&scheduler_};

    // Where the queue stands (Convert to "All Conversions Completed").
    bool jobRunning() const { return jobRunning_; }
    bool queueDone() const { return queueDone_; }
    bool aborted() const { return aborted_; }
    bool addingFiles() const { return addingFiles_; }
    int currentItem() const { return currentItem_; }
    int volumeValue() const { return volumeValue_; }
    // A batch is on: a file converts or the next one is due.
    bool batchRunning() const;
    // The help document: the executable's folder and its name.
    const QString& helpFile() const { return helpFile_; }

public slots:
    void onFirstShow();
    // Conversion queue.
    void onConvertClicked();
    void onStopConvertClicked();
    void onNextFileTimer();
    // Window commands.
    void onBrowseForFolderClicked();
    void onSetAdditionalOptionsTriggered();
    void onExitTriggered();
    void onVolumeChanged();
    void fitProgressBar();
    // Format list.
    void onOutputFormatChanged();
    void onOutputFormatDropDown();
    // File list.
    void onAddFileClicked();
    void onRemoveClicked();
    void onClearClicked();
    void onCheckAllItemsTriggered();
    void onUncheckAllItemsTriggered();
    void onRemoveSelectedItemsTriggered();
    void onRemoveAllItemsTriggered();
    void onPlaySelectedFileTriggered();
    void onFileSelectionChanged();
    void onFileListContextMenu(const QPoint& position);
    // Preview.
    void onPlayClicked();
    void onPauseClicked();
    void onStopClicked();
    // Help.
    void onOpenHelpFileTriggered();
    void onVisitOurWebsiteTriggered();
    void onAboutTriggered();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the controls (main_window_ui.cpp).
    void createMenus();
    QWidget* createToolPanel();
    QWidget* createLowerPanel();
    QWidget* createPreviewPanel();
    // One labelled setting list of a group: caption, control name, where
    // the control goes.
    struct SettingRow {
        const char* Caption;
        const char* Name;
        QComboBox** Combo;
    };
    QWidget* createSettingsGroup(const QString& title, std::initializer_list<SettingRow> rows);
    QWidget* createVolumePanel();
    void createStatusBar();
    void createShortcuts();
    void createFileListMenu();

    // Closing: false (and nothing done) while a job runs; otherwise the
    // component's handlers are detached and its tasks stopped.
    bool canClose();
    // Saves the settings; an error is ignored.
    void saveOnClose();

    // The conversion queue (conversion_queue.cpp). The component's handlers
    // run on worker threads and only post these calls to the GUI thread;
    // ASubmission tells a current file's events from those of one that has
    // been taken off the list since they were posted.
    void attachComponentHandlers();
    void detachComponentHandlers();
    void onTaskLog(int index, TLogLevel logLevel, const std::string& msg);
    void onTaskProgress(unsigned submission, int frameNumber, int currentDuration, int64_t currentSize,
                        int totalOutputDuration);
    void onTaskTerminated(unsigned submission, int index, bool finished, bool failed, const QString& message);
    // The end of a batch that ran to its last row: "All Conversions
    // Completed", the controls back.
    void finishBatch();
    // The batch is over (finished or stopped): the desktop may sleep again.
    void endBatchSession();
    // Job submission (job_submission.cpp): hands the next checked row to
    // the component and starts it, or ends the walk.
    void submitNextFile();
    // A row that did not convert: "Fail", with the reason as its tooltip.
    void markFailed(int row, const QString& reason);
    void showFileTimes(int currentDuration, int totalOutputDuration);

    // Adding files (main_window_files.cpp).
    void prepareForAdding();
    void addFilesFromDialog();
    void addProbedRows(const QStringList& fileNames);
    void setColumnOfAllRows(int column, const QString& text);
    int selectedIndex() const;

    AppServices services_;
    std::unique_ptr<IPreviewPlayer> player_;
    bool shown_ = false;    // onFirstShow has run
    bool closing_ = false;  // the window closes or the program ends
    bool popupEnabled_ = true;
    QString openDialogFilter_;

    // Queue state. The queue runs on the GUI thread; the flags are atomic
    // because the component's worker threads may look at the window while it
    // runs (the handlers themselves only post).
    std::atomic<bool> jobRunning_{false};  // a file is handed over and has not ended
    std::atomic<bool> aborted_{false};     // the user confirmed "Stop all conversions?"
    std::atomic<bool> queueDone_{false};   // nothing more is to be submitted
    int currentItem_ = -1;                 // the row being submitted or converted
    bool addingFiles_ = false;
    bool isLastItem_ = false;
    int idleTicks_ = 0;
    int volumeValue_ = 255;
    TTakenNames outputNames_;  // the output files named in this batch
    // Counts each file handed over; the handlers tag what they post with it.
    std::atomic<unsigned> submission_{0};
    QElapsedTimer fileClock_;              // since the running file was started
    int doneCount_ = 0, failedCount_ = 0;  // this batch's results, for the desktop notification
    bool sleepInhibited_ = false;
    // Preview state.
    bool previewPaused_ = false;
    int previewIndex_ = 0;
    QString selectedFileName_;
    QString helpFile_;

    friend struct MainWindowInternals;  // the tests' way to set the queue state
};

}  // namespace vidmorph
