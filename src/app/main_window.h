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
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_services.h"
#include "combo_setting_list.h"
#include "job_options.h"
#include "presets.h"
#include "profile_lists.h"
#include "row_choices.h"
#include "conversion_queue.h"
#include "batch_tally.h"
#include "vexcoder.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSettings;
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
    // folders stand for the media files inside them; then as Add File
    // adds its chosen files. Nothing happens while a job runs or files are
    // being added. The rows already listed keep their results.
    void addFiles(const QStringList& paths);
    // As addFiles, at once or, while a batch runs or files are being added,
    // once that is over (files handed over by a second start).
    void addFilesWhenFree(const QStringList& paths);

    // The list as the window left it when it last closed (queue_store.cpp).
    void restoreQueue();
    // Whether the list is written to the store for the next start (on by
    // default).
    void setSavesList(bool saves) { savesList_ = saves; }
    // The settings (the row choices with them) and the list are written to
    // the store as they change, from the window's first showing on:
    // scheduleSave writes them once the changes pause (many changes, one
    // write), saveState at once. Qt writes the store's file whole or not at
    // all (a temporary file renamed over it).
    void scheduleSave();
    void saveState();
    // Ends as closing does, without refusing or asking: a batch is stopped,
    // the settings and the list are written (SIGTERM, SIGHUP, the session
    // manager's quit). Nothing more happens once the window is closing, or
    // File > "Exit" ended it.
    void endWithoutQuestions();

    // Sizes the window as designed and centres it on the available area (the
    // screen less its panels). When the window with its title bar would
    // not fit, the file list gives up the difference (keeping room for a
    // few rows) and the rest stays as designed.
    void fitToScreen(const QRect& available);

    // The "Drop Down Items in Output Format List" value (27 before the
    // Additional Options dialog exists).
    int dropDownItems() const;

    void disableControls();
    void enableControls();
    void setMainMenuGrayed(bool grayed);

    // The format list at start from the settings: the entry at INDEX (the
    // first one past the list), or the preset named PRESET when the list
    // holds it; an index among the presets without its preset is the first.
    void restoreFormatEntry(int index, const QString& preset);
    // The name of the preset the format list shows, empty for a row.
    QString shownPresetName() const;
    // Each row's remembered choices (settings.cpp reads and writes them).
    RowChoices& rowChoices() { return rowChoices_; }

    // Rows of the file list.
    int rowCount() const;
    QTreeWidgetItem* rowAt(int index) const;

    // Menus and their entries.
    QMenu* fileMenu = nullptr;
    QMenu* optionsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* addFileAction = nullptr;
    QAction* goConvertAction = nullptr;
    QAction* savePresetAction = nullptr;  // also in the format list's context menu
    QAction* importPresetAction = nullptr;
    QAction* exportPresetAction = nullptr;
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
    // The format list's context menu: Save As Preset, and for a preset
    // entry Rename Preset and Delete Preset.
    QMenu* formatListMenu = nullptr;
    QAction* renamePresetAction = nullptr;
    QAction* deletePresetAction = nullptr;
    // Shown while preset files are left out or read in part: says which and why.
    QAction* presetProblemsAction = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QToolButton* browseForFolderButton = nullptr;
    // File list and its context menu.
    FileListView* fileList = nullptr;
    QMenu* fileListMenu = nullptr;
    QAction* checkAllItemsAction = nullptr;
    QAction* uncheckAllItemsAction = nullptr;
    QAction* removeSelectedItemsAction = nullptr;
    QAction* removeAllItemsAction = nullptr;
    QAction* removeConvertedItemsAction = nullptr;
    QAction* playSelectedFileAction = nullptr;
    // The row commands after them (main_window_rows.cpp).
    QAction* trimAction = nullptr;
    QAction* tracksAction = nullptr;
    QAction* previewResultAction = nullptr;
    QAction* convertAgainAction = nullptr;
    QAction* moveUpAction = nullptr;    // also Ctrl+Up
    QAction* moveDownAction = nullptr;  // also Ctrl+Down
    QAction* openOutputFolderAction = nullptr;
    QAction* showLogAction = nullptr;
    // File menu: let the running files finish and start no other.
    QAction* stopAfterCurrentAction = nullptr;
    QAction* addFolderAction = nullptr;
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
    // Format list: an entry picked by the user, then the selection.
    void onOutputFormatActivated(int index);
    void onOutputFormatChanged();
    void onOutputFormatDropDown();
    void onFormatListContextMenu(const QPoint& position);
    // One of the eight setting lists chosen by the user: remembered for the
    // row shown.
    void onSettingListChosen();
    // Presets (main_window_presets.cpp).
    void onSavePresetTriggered();
    void onRenamePresetTriggered();
    void onDeletePresetTriggered();
    void onImportPresetTriggered();
    void onExportPresetTriggered();
    void onPresetProblemsTriggered();
    // File list.
    void onAddFileClicked();
    void onRemoveClicked();
    void onClearClicked();
    void onCheckAllItemsTriggered();
    void onUncheckAllItemsTriggered();
    void onRemoveSelectedItemsTriggered();
    void onRemoveAllItemsTriggered();
    void onRemoveConvertedItemsTriggered();
    void onPlaySelectedFileTriggered();
    void onFileSelectionChanged();
    void onFileListContextMenu(const QPoint& position);
    // Row commands (main_window_rows.cpp).
    void onTrimTriggered();
    void onTracksTriggered();
    void onPreviewResultTriggered();
    void onConvertAgainTriggered();
    void onMoveUpTriggered();
    void onMoveDownTriggered();
    void onOpenOutputFolderTriggered();
    void onShowLogTriggered();
    void onStopAfterCurrentTriggered();
    void onAddFolderTriggered();
    // A double click on a "Done" row plays its output.
    void onRowDoubleClicked(QTreeWidgetItem* row);
    // Preview.
    void onPlayClicked();
    void onPauseClicked();
    void onStopClicked();
    // The preview cannot play its file: the status bar says so.
    void onPreviewError(const QString& reason);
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
    void createFormatListMenu();
    void createRowActions();
    // An entry of the file list's menu that calls HANDLER.
    QAction* addFileListEntry(const char* name, const QString& caption, void (MainWindow::*handler)());
    // Moves the selected row by STEP places (the conversion order).
    void moveSelectedRow(int step);
    void updateRowActions();

    // Presets in the format list (main_window_presets.cpp). Entries past
    // the catalogue's are a separator and one entry a preset ("★ NAME
    // (*.ext)"), which reads as its row's entry to the profiles
    // (kReadsAsRole) and keeps the preset's name.
    int catalogueEntries() const;
    // The preset of a format list entry (or of the one shown), nullptr for
    // a row or a separator.
    const TPreset* presetOfEntry(int index) const;
    const TPreset* shownPreset() const;
    // The entry of the preset of that name, -1 when none.
    int presetEntry(const std::string& name) const;
    // Reads the preset folder again and refills the preset entries. The
    // list then shows the preset named SHOW when given, else what it
    // showed: the same preset, or the row of one that is gone.
    void reloadPresets(const std::string& show = {});
    void fillPresetEntries(const std::string& show);
    // Selects the preset's row and choices (ApplyPreset), its volume and
    // aspect ratio, the format list keeping its entry.
    void applyShownPreset(const TPreset& preset);
    void updatePresetActions();
    // Preset files left out or read in part, named in the status bar (at
    // start: the window is not held up for them).
    void sayPresetProblems();
    // The volume slider as a percent, for a preset.
    int volumePercent() const;

    // Closing: false (and nothing done) while a job runs; otherwise the
    // batch ends (endQueue): the queue's handlers are detached and its files
    // stopped.
    bool canClose();
    void endQueue();
    // Saves the settings and the list; an error is ignored.
    void saveOnClose();
    void saveQueue(QSettings& settings) const;

    // The conversion queue (conversion_queue.cpp) over the one queue of
    // the front ends: up to "Files converted at once" files convert side by
    // side, each in a worker process of its own (or in process). Its events
    // reach the window on the GUI thread, through Pump; a row is named by
    // its place when Convert was pressed, and found again by its batch tag
    // should rows have gone since.
    struct RunningRow {
        int codecThreads = 0;  // its share of the cores (0: every core)
        QString formatKey;     // the row it converts to, for the device check
        TOutputOptions output{};  // its job's output record: the check of its tracks
        QStringList log;       // its conversion's lines so far
    };
    void attachQueueHandlers();
    int filesAtOnce() const;
    // The row of the batch's file AItem, or null when it has left the list.
    QTreeWidgetItem* batchRow(int item) const;
    // The running file the progress bar and the file size follow: the one
    // highest in the list.
    bool leadsProgress(int item) const;
    // Stops every running file and waits for it (no events any more).
    void stopAllTasks();
    void onFileProgress(int item, const TWorkerEvent& progress);
    void onFileEnded(int item, const TFileEnd& end);
    void onBatchEnded();
    // The end of a batch that ran to its last row: "All Conversions
    // Completed", the controls back.
    void finishBatch();
    // The batch is over (finished or stopped): the desktop may sleep again.
    void endBatchSession();
    // Job submission (job_submission.cpp): the job of the batch's file
    // AItem (a checked row), or why it fails, or Skip for a row not to convert.
    TQueuedFile prepareFile(int item, int filesTogether);
    // After a batch: "Fail to add file to list!" once when a row's options
    // could not be built (the rows failed with it as their reason).
    void sayOptionsFailed();
    // The job of a row: its file from TRIM, into FOLDER, with the lists'
    // choices; Fail when its input cannot be read.
    // The tracks a row's job keeps: its own choice, else the Additional Options'.
    TAudioChoice audioChoiceOf(const QTreeWidgetItem& row) const;
    TSubtitleChoice subtitleChoiceOf(const QTreeWidgetItem& row) const;
    TQueuedFile rowJob(const QTreeWidgetItem& row, const QString& folder, const TTrim& trim, TTakenNames* taken,
                       int codecThreads) const;
    // Estimates (queue_estimates.cpp): the media length of a row (0 when
    // unknown) and of the checked rows; each row's output size as the
    // Output column's tooltip and the total with the output folder's free
    // space in the time panel while no batch runs, refreshed once the
    // event loop is free; Convert's question when the total exceeds the
    // free space (true: go on).
    int64_t rowMediaMs(int row) const;
    std::optional<int64_t> rowDurationMs(int row) const;  // nullopt when unknown
    int64_t checkedMediaMs() const;
    void watchChanges();  // the estimates' and the store's inputs
    void scheduleEstimates();
    void showEstimates();
    bool confirmFreeSpace();
    // Each row's estimated output bytes, likely and at most (0: length
    // unknown); nullopt when a list has no choice. A constant quality's
    // likely size is its row's measured figure, or the rate of a Preview
    // Result made of the row with the same choices; at most, the device's
    // ceiling.
    struct RowEstimate {
        int64_t about = 0, most = 0;
    };
    std::optional<std::vector<RowEstimate>> estimateRows() const;
    RowEstimate checkedTotal(const std::vector<RowEstimate>& rows) const;
    // The lists' choices and the volume as one text: a Preview Result's
    // rate stands for the rows of its file while they are the same.
    QString choicesText() const;
    // Free bytes where the output folder is; nullopt without a folder.
    std::optional<int64_t> freeOutputBytes() const;
    // A row that did not convert: "Fail", with the reason as its tooltip.
    void markFailed(QTreeWidgetItem& row, const QString& reason);
    // The batch's elapsed and remaining time; the row's remaining time.
    void showTimes(int item, QTreeWidgetItem& row, int currentDuration, int totalOutputDuration);

    // Adding files (main_window_files.cpp).
    void prepareForAdding();
    void addFilesFromDialog();
    void addProbedRows(const QStringList& fileNames);
    // Every row's column but those of unreadable rows.
    void setColumnOfAllRows(int column, const QString& text);
    // The row is checked and its file reads: Convert takes it.
    bool rowToConvert(int index) const;
    bool anyRowToConvert() const;
    int selectedIndex() const;
    // The row of that file (by its absolute path), null when it is not listed.
    QTreeWidgetItem* listedRow(const QString& fileName) const;
    // The row's device check after "Done" (main_window_rows.cpp): CheckOutput
    // on a thread of the pool; a mark beside "Done" and the findings in the
    // cell's tooltip when it is back.
    void checkOutputOfRow(QTreeWidgetItem& row, const QString& formatKey, bool trimmed, const TOutputOptions& job);
    void showFindings(QTreeWidgetItem& row, const QString& device, const QStringList& findings);
    // Preview Result (main_window_preview.cpp): ten seconds of a row
    // converted with the chosen settings into a temporary folder, played in
    // the preview; the folder goes with the next preview, Convert, Clear
    // and the window.
    bool previewRunning() const { return previewQueue_.Active(); }
    void removePreviewResult();

    AppServices services_;
    std::unique_ptr<IPreviewPlayer> player_;
    bool shown_ = false;    // onFirstShow has run
    bool closing_ = false;  // the window closes or the program ends
    bool popupEnabled_ = true;
    QString openDialogFilter_;
    QStringList filesWaiting_;  // handed over while the list was busy
    bool savesList_ = true;
    bool savesChanges_ = false;  // the first showing is over: changes are written
    QTimer* saveTimer_ = nullptr;

    // Queue state. The queue runs on the GUI thread; the flags are atomic
    // because the component's worker threads may look at the window while it
    // runs (the handlers themselves only post).
    std::atomic<bool> jobRunning_{false};  // a file is handed over and has not ended
    std::atomic<bool> aborted_{false};     // the user confirmed "Stop all conversions?"
    std::atomic<bool> queueDone_{false};   // nothing more is to be submitted
    int currentItem_ = -1;                 // the row handed over last (the walk's position)
    bool addingFiles_ = false;
    int volumeValue_ = 255;
    TTakenNames outputNames_;                             // the output files named in this batch
    TConversionQueue queue_;
    std::map<int, RunningRow> runningRows_;               // the batch's running files, by item
    qint64 batchTag_ = 0;                                 // of the batch's rows (kBatchItemRole)
    std::string workerPath_;                              // the worker program; empty: in process only
    TBatchTally tally_;                                   // this batch's counts and clocks
    TAVProbe probe_;                                      // what the file list reads a file with
    // The conversions' log level and progress interval (each job carries them).
    TLogLevel logLevel_ = llInfo;
    int progressIntervalMs_ = 500;
    bool estimatesDue_ = false;                           // showEstimates is posted
    bool optionsFailed_ = false;                              // a row's options could not be built
    bool sleepInhibited_ = false;
    // Preview state.
    bool previewPaused_ = false;
    int previewIndex_ = 0;
    QString selectedFileName_;
    QString helpFile_;
    TPresetShelf presets_;  // the preset folder as read last
    std::unique_ptr<QTemporaryDir> previewDir_;  // holds the Preview Result (after the queue that writes it)
    TConversionQueue previewQueue_;              // converts it
    int64_t previewSourceMs_ = 0;  // the row's length to convert, for the size of the whole file
    int64_t previewPartMs_ = 0;    // the length of the preview
    // What the last Preview Result wrote a millisecond, for its file's rows
    // with the choices it was made with (the estimates).
    struct PreviewRate {
        QString file, choices;
        double bytesPerMs = 0;
    } previewRate_;
    RowChoices rowChoices_;

    friend struct MainWindowInternals;  // the tests' way to set the queue state
};

}  // namespace vidmorph
