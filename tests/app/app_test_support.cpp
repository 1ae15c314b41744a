/*
 * Lets tests drive the main window without a user and without touching the user's own settings.
 * The fake dialogs record what they were asked and return answers the test has set beforehand. The
 * sandbox sends settings and presets to a temporary folder, so it has to exist before the
 * application reads either. TestApp then creates the windows with these fakes, and the free
 * functions make choices in them, read rows back and wait for a batch to end.
 */
#include "app_test_support.h"

#include <QFile>
#include <QTest>
#include <QTreeWidgetItem>
#include <filesystem>

#include "app_start.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "presets.h"

namespace vidmorph::testing {

void FakeDialogs::showMessage(QWidget*, const QString& text, const QString& caption) {
    Messages.push_back({text, caption});
    // Called after the message is recorded, so the hook already finds it in Messages.
    if (WhileMessage) WhileMessage();
}

bool FakeDialogs::askYesNo(QWidget*, const QString& text, const QString&) {
    Questions << text;
    return Answer;
}

QString FakeDialogs::browseForFolder(QWidget*, const QString& headline, const QString&) {
    ++FolderCount;
    LastHeadline = headline;
    return FolderToPick;
}

QStringList FakeDialogs::openFiles(QWidget*, const QString& filter) {
    ++OpenCount;
    LastFilter = filter;
    if (WhileOpenDialog) WhileOpenDialog();
    return FilesToOpen;
}

// The dialog is not run here: WhileModal acts on it in the user's place, and the call returns when
// the hook does.
void FakeDialogs::showModal(QDialog& dialog) {
    Shown.push_back(&dialog);
    if (WhileModal) WhileModal(dialog);
}

std::optional<QString> FakeDialogs::askText(QWidget*, const QString& caption, const QString& label,
                                            const QString& text) {
    TextQuestions << caption + "|" + label + "|" + text;
    // Texts are used up in order, one for each question; with none left the answer is nullopt, as
    // if the user had cancelled.
    if (TextsToEnter.isEmpty()) return std::nullopt;
    return TextsToEnter.takeFirst();
}

QString FakeDialogs::openFile(QWidget*, const QString&, const QString&) { return FileToOpen; }

QString FakeDialogs::saveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) {
    return FileToSave;
}

SettingsSandbox::SettingsSandbox() {
    const QString path = QString::fromStdString(folder_.Path().string());
    // Both formats are redirected before the first QSettings is made, because setPath does not
    // affect objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    QSettings settings("Zentrovo", "Vidmorph");
    // Ends the test program rather than go on, since Store clears whatever settings it opens.
    if (!settings.fileName().startsWith(path))
        qFatal("settings outside the sandbox: %s", qPrintable(settings.fileName()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path + "/data"));
    if (!QString::fromStdString(vidmorph::PresetFolder()).startsWith(path))
        qFatal("presets outside the sandbox: %s", vidmorph::PresetFolder().c_str());
}

std::string SettingsSandbox::PresetFolder() const { return vidmorph::PresetFolder(); }

// Replaces all stored settings, so keys missing from values are gone afterwards. The sync writes
// them out before the test goes on.
void SettingsSandbox::Store(const QVariantMap& values) const {
    QSettings settings("Zentrovo", "Vidmorph");
    settings.clear();
    for (auto value = values.begin(); value != values.end(); ++value) settings.setValue(value.key(), value.value());
    settings.sync();
}

QVariantMap SettingsSandbox::Stored() const {
    QSettings settings("Zentrovo", "Vidmorph");
    QVariantMap values;
    for (const QString& key : settings.allKeys()) values[key] = settings.value(key);
    return values;
}

// The window goes first, while the members its services use, such as PlayerLog, still exist.
TestApp::~TestApp() { Form1.reset(); }

MainWindow& TestApp::Start(bool show) {
    const AppServices services{dialogs, desktop, [this](QWidget&) -> std::unique_ptr<IPreviewPlayer> {
                                   return std::make_unique<FakePlayer>(PlayerLog);
                               }};
    Form1 = createWindows(services);
    if (!Form1) qFatal("the windows were not created");
    if (show) {
        Form1->show();
        // Showing is asynchronous, so the test waits until the window system has exposed the
        // window.
        if (!QTest::qWaitForWindowExposed(Form1.get())) qFatal("the main window did not show");
    }
    return *Form1;
}

// The window is destroyed even when it refused to close; the result tells which it was. Start must
// have been called before.
bool TestApp::Close() {
    const bool closed = Form1->close();
    Form1.reset();
    return closed;
}

void ChooseFormat(MainWindow& form, int index) {
    form.outputFormatCombo->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted by
    // hand. It is sent even when the entry was already the current one.
    emit form.outputFormatCombo->activated(index);
}

void ChooseFormat(MainWindow& form, const QString& entry) {
    const int index = form.outputFormatCombo->findText(entry);
    if (index < 0) qFatal("no format entry %s", qPrintable(entry));
    ChooseFormat(form, index);
}

void ChooseEntry(QComboBox& combo, const QString& entry) {
    const int index = combo.findText(entry);
    if (index < 0) qFatal("no entry %s in %s", qPrintable(entry), qPrintable(combo.objectName()));
    combo.setCurrentIndex(index);
    emit combo.activated(index);
}

QStringList Entries(const QComboBox& combo) {
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i) entries << combo.itemText(i);
    return entries;
}

// The row must exist, as the item is used without a check.
QStringList RowTexts(const MainWindow& form, int row) {
    QStringList texts;
    const QTreeWidgetItem* item = form.rowAt(row);
    for (int column = 0; column < fcCount; ++column) texts << item->text(column);
    return texts;
}

void AddPlainRow(MainWindow& form, const QString& caption) { form.fileList->addRow(caption, {}); }

void SelectRow(MainWindow& form, int row) { form.fileList->setCurrentItem(form.rowAt(row)); }

bool WaitUntilBatchEnded(MainWindow& form, int timeoutMs) {
    // Both must be over, the window's batch and its queue. qWaitFor keeps handling events
    // meanwhile, so work posted to this thread goes on; the result is false on a timeout.
    return QTest::qWaitFor([&] { return !form.batchRunning() && !MainWindowInternals::queueActive(form); },
                           timeoutMs);
}

QStringList FileNames(const fixtures::TempDir& folder) {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names << QString::fromStdString(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted to compare reliably.
    names.sort();
    return names;
}

}  // namespace vidmorph::testing
