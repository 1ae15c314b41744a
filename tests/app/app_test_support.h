// The desktop app under test (the main window's controls included): its windows as start-up creates them, with
// every modal dialog, desktop program and the preview player replaced by
// recorders, and the settings store in a temporary folder.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include <QFile>

#include "app_services.h"
#include "row_trim.h"
#include "desktop.h"
#include "dialogs.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "main_window.h"
#include "media_fixture.h"
#include "preview_player.h"

namespace vidmorph {

// Sets the queue state the way a batch would, for tests of what depends on it.
struct MainWindowInternals {
    static IPreviewPlayer& player(MainWindow& window) { return *window.player_; }
    static void setHelpFile(MainWindow& window, const QString& file) { window.helpFile_ = file; }
    static void setJobRunning(MainWindow& window, bool running) { window.jobRunning_ = running; }
    static void setProgressInterval(MainWindow& window, int milliseconds) { window.progressIntervalMs_ = milliseconds; }
    // As if the row's file had just been handed over and started.
    static void startFile(MainWindow& window, int row) {
        window.currentItem_ = row;
        window.rowAt(row)->setData(fcFileName, kBatchItemRole, window.batchTag_ + row);
        window.runningRows_.try_emplace(row);
        window.tally_.FileStarted(row, window.rowMediaMs(row));
        window.jobRunning_ = true;
    }
    // A progress event of the running file, as the GUI thread receives it.
    static void progress(MainWindow& window, int frameNumber, int currentDuration, int64_t currentSize, int total) {
        window.onFileProgress(window.currentItem_, {.Kind = TWorkerEvent::Progress, .Frame = frameNumber,
                                                    .Duration = currentDuration, .Total = total, .Size = currentSize});
    }
    // The running file's end, as the GUI thread receives it, after the user
    // has (or has not) confirmed "Stop all conversions?".
    static void terminated(MainWindow& window, bool aborted, bool finished, bool failed, const QString& message) {
        window.aborted_ = aborted;
        window.onFileEnded(window.currentItem_,
                           {.Result = failed ? TFileResult::Fail : finished ? TFileResult::Done : TFileResult::Abort,
                            .Reason = failed ? TEndReason::Failed : finished ? TEndReason::Done : TEndReason::Stopped,
                            .Message = message.toStdString()});
    }
    // The share of the cores each running file was given (0: every core),
    // in the list's order.
    static std::vector<int> codecThreads(const MainWindow& window) {
        std::vector<int> threads;
        for (const auto& [item, row] : window.runningRows_) threads.push_back(row.codecThreads);
        return threads;
    }
    // The worker processes of the running files.
    static std::vector<pid_t> workers(const MainWindow& window) { return window.queue_.WorkerPids(); }
    // The queue still has a batch (files finishing after a stop included).
    static bool queueActive(const MainWindow& window) { return window.queue_.Active(); }
    // The queue's events reach the window.
    static bool eventsAttached(const MainWindow& window) { return bool(window.queue_.Handlers.Wake); }
    // The row's estimated output bytes with the lists as they stand.
    static int64_t estimatedBytes(const MainWindow& window, int row) {
        const auto bytes = window.estimateRows();
        return bytes ? bytes->at(static_cast<size_t>(row)).about : -1;
    }
    // Files running right now.
    static int busySlots(const MainWindow& window) { return window.queue_.RunningCount(); }
    // The device check of a "Done" row whose output is FILE, for the row KEY
    // names (its tracks not compared: FILE may come from elsewhere).
    static void checkOutput(MainWindow& window, int row, const QString& file, const QString& key) {
        window.rowAt(row)->setText(fcProgress, "Done");
        window.rowAt(row)->setData(fcFileName, kOutputRole, file);
        TOutputOptions noTracks;
        InitOutputOptions(noTracks);
        noTracks.DisableAudio = true;
        window.checkOutputOfRow(*window.rowAt(row), key, false, noTracks);
    }
    static bool previewRunning(const MainWindow& window) { return window.previewRunning(); }
    // The job the queue would get for the row now (a batch of its own).
    static TQueuedFile rowJob(MainWindow& window, int row) {
        TTakenNames taken;
        QTreeWidgetItem& item = *window.rowAt(row);
        taken.AddInput(QFile::encodeName(item.text(fcFileName).trimmed()).toStdString());
        return window.rowJob(item, window.outputFolderEdit->text(), RowTrim(item), &taken, 0);
    }
};

}  // namespace vidmorph

namespace vidmorph::testing {

// Answers the dialogs as the test arranged and records what was asked.
class FakeDialogs final : public IDialogs {
public:
    struct Message {
        QString Text, Caption;
    };
    std::vector<Message> Messages;
    std::function<void()> WhileMessage;  // runs while a message box "shows"
    QStringList Questions;
    bool Answer = false;  // to every question

    QStringList FilesToOpen;                // the open dialog's answer
    std::function<void()> WhileOpenDialog;  // runs while the open dialog "shows"
    int OpenCount = 0;
    QString LastFilter;

    QString FolderToPick;  // the folder picker's answer (empty: cancelled)
    int FolderCount = 0;
    QString LastHeadline;

    std::vector<QDialog*> Shown;  // modal windows, in order
    std::function<void(QDialog&)> WhileModal;  // runs while a modal window "shows" (as the user)

    QStringList TextsToEnter;        // the text dialogs' answers, in order; none left: cancelled
    QStringList TextQuestions;       // "CAPTION|LABEL|TEXT" of each text asked
    QString FileToOpen, FileToSave;  // the single-file dialogs' answers (empty: cancelled)

    void showMessage(QWidget* parent, const QString& text, const QString& caption) override;
    bool askYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    QString browseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) override;
    QStringList openFiles(QWidget* parent, const QString& filter) override;
    void showModal(QDialog& dialog) override;
    std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& label,
                                   const QString& text) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& nameFilter) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& nameFilter,
                     const QString& defaultSuffix) override;
};

class FakeDesktop final : public IDesktop {
public:
    struct Launch {
        QString Program;
        QStringList Arguments;
        QString WorkingDirectory;
    };
    QList<QUrl> Opened;
    std::vector<Launch> Launched;
    QStringList Session;  // "inhibit:REASON", "allow", "notify:SUMMARY|BODY", in order

    bool CanOpen = true;  // false: a desktop without a browser or mail program
    bool openUrl(const QUrl& url) override {
        Opened << url;
        return CanOpen;
    }
    void startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) override {
        Launched.push_back({program, arguments, workingDirectory});
    }
    void inhibitSleep(const QString& reason) override { Session << "inhibit:" + reason; }
    void allowSleep() override { Session << "allow"; }
    void notify(const QString& summary, const QString& body) override { Session << "notify:" + summary + "|" + body; }
};

// Writes the player's calls into a log: "file:NAME", "play", "pause", "stop".
class FakePlayer final : public IPreviewPlayer {
public:
    explicit FakePlayer(QStringList& log) : log_(log) {}
    void setFileName(const QString& fileName) override { log_ << "file:" + fileName; }
    void play() override { log_ << "play"; }
    void pause() override { log_ << "pause"; }
    void stop() override { log_ << "stop"; }

private:
    QStringList& log_;
};

// The per-user settings store and data folder (XDG_DATA_HOME, where the
// presets are kept) in a fresh temporary folder: QSettings of "Zentrovo" /
// "Vidmorph" and the presets read and write there, never in the user's own.
class SettingsSandbox {
public:
    SettingsSandbox();
    // The folder the window's presets are kept in (not made yet).
    std::string PresetFolder() const;
    // Puts exactly these values into the store.
    void Store(const QVariantMap& values) const;
    // Every value of the store.
    QVariantMap Stored() const;

private:
    fixtures::TempDir folder_;
};

// The program's windows with the fakes above.
class TestApp {
public:
    SettingsSandbox Settings;  // first: no window reads the real store
    FakeDialogs dialogs;
    FakeDesktop desktop;
    QStringList PlayerLog;
    std::unique_ptr<MainWindow> Form1;

    ~TestApp();
    // Creates the windows as the program starts and, with AShow, shows the
    // main window and waits until it is on the (offscreen) screen.
    MainWindow& Start(bool show = true);
    // Closes the main window as the user does and frees the windows; true
    // when the window agreed to close.
    bool Close();
};

// Picks a format list entry as the user does with the mouse.
void ChooseFormat(MainWindow& form, int index);
void ChooseFormat(MainWindow& form, const QString& entry);
QStringList Entries(const QComboBox& combo);
// Picks an entry of one of the setting lists as the user does.
void ChooseEntry(QComboBox& combo, const QString& entry);
// The row's caption and its seven sub-items.
QStringList RowTexts(const MainWindow& form, int row);
// Appends a checked row without probing (the columns as given).
void AddPlainRow(MainWindow& form, const QString& caption);
void SelectRow(MainWindow& form, int row);
// Waits until the window's batch has ended and the window has taken the
// queue's last events (those of files stopped included); false after the
// timeout (a hang).
bool WaitUntilBatchEnded(MainWindow& form, int timeoutMs = 60000);
// The names of the files in FOLDER, sorted.
QStringList FileNames(const fixtures::TempDir& folder);

}  // namespace vidmorph::testing
