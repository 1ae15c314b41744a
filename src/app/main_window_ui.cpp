// MainWindow's controls, menus and layout, as the window is designed.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_icon.h"
#include "drop_down_combo.h"
#include "file_list_view.h"
#include "main_window.h"
#include "preview_player.h"
#include "vista_font.h"

namespace vidmorph {

namespace {

// A glyph from the desktop's icon theme, or Qt's own when the theme has none.
QIcon glyph(const QWidget& widget, const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), widget.style()->standardIcon(fallback));
}

// A 65 x 65 tool button: glyph above a bold caption.
QToolButton* toolButton(QWidget& parent, const char* name, const QString& caption, const QIcon& glyph) {
    auto* button = new QToolButton(&parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setIcon(glyph);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(65, 65);
    // A copy of the button's own font is changed, so family and size stay as they were and only
    // the weight differs.
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    return button;
}

// These buttons show no caption, so the tooltip is the only wording that tells the user what they
// do.
QToolButton* smallButton(QWidget& parent, const char* name, const QString& hint, const QIcon& glyph) {
    auto* button = new QToolButton(&parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(glyph);
    button->setFixedSize(28, 24);
    return button;
}

QComboBox* settingCombo(QWidget& parent, const char* name) {
    auto* combo = new QComboBox(&parent);
    combo->setObjectName(name);
    // The width follows from a fixed count of 14 characters plus an icon, not from the longest
    // entry. The lists can then be refilled for another format without the layout shifting.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(14);
    return combo;
}

QLabel* captionLabel(QWidget& parent, const QString& text, const char* name = nullptr) {
    auto* label = new QLabel(text, &parent);
    // Plain captions need no object name; createSettingsGroup leaves it out, and the label then
    // stays unnamed.
    if (name) label->setObjectName(name);
    return label;
}

}  // namespace

// Builds the whole window in an order that later steps rely on. The menus come first, because the
// row actions and the preset menu reuse their entries. The panels and the list follow, since the
// context menus, the list attachments and the player each need a control made there. Most control
// members are unset until their step has run, so a step moved up could use a null or unset
// pointer. The window flags ask for minimize and close buttons but no maximize button.
MainWindow::MainWindow(const AppServices& services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      services_(services) {
    setObjectName("Form1");
    useDesignFont(*this);
    setWindowIcon(appIcon());

    createMenus();
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(createToolPanel());
    fileList = new FileListView(central);
    fileList->setObjectName("fileList");
    fileList->setFixedHeight(235);  // less on a small screen: fitToScreen
    column->addWidget(fileList);
    // The stretch of 1 gives the lower panel the spare height, while the list above keeps its
    // fixed one.
    column->addWidget(createLowerPanel(), 1);
    setCentralWidget(central);
    // Hidden: mirrors the Additional Options' aspect ratio.
    aspectRatioCombo = new QComboBox(central);
    aspectRatioCombo->setObjectName("aspectRatioCombo");
    aspectRatioCombo->hide();
    createStatusBar();
    createFileListMenu();
    // Has to follow createFileListMenu, as it appends to that menu, and createToolPanel, as it
    // hangs drop-downs on two of its buttons.
    createRowActions();
    createFormatListMenu();
    createShortcuts();

    // Only created and connected here; it has no interval yet and isn't running.
    nextFileTimer = new QTimer(this);
    nextFileTimer->setObjectName("nextFileTimer");
    connect(nextFileTimer, &QTimer::timeout, this, &MainWindow::onNextFileTimer);
    saveTimer_ = new QTimer(this);
    saveTimer_->setObjectName("saveTimer");
    saveTimer_->setSingleShot(true);
    // Starting a running timer begins the interval anew. Changes that start it at 0, 200 and 400
    // ms therefore lead to a single saveState at 900 ms.
    saveTimer_->setInterval(500);  // many changes in a row: one write
    connect(saveTimer_, &QTimer::timeout, this, &MainWindow::saveState);

    // Each attach passes a combo box that the panels above have created, so these lines can't move
    // before createToolPanel and createLowerPanel. The aspect ratio list takes the hidden box made
    // above.
    outputFormatList_.attach(outputFormatCombo);
    videoBitrateList_.attach(videoBitrateCombo);
    videoCodecList_.attach(videoCodecCombo);
    videoSizeList_.attach(videoSizeCombo);
    videoFramerateList_.attach(videoFramerateCombo);
    audioBitrateList_.attach(audioBitrateCombo);
    audioCodecList_.attach(audioCodecCombo);
    audioChannelsList_.attach(audioChannelsCombo);
    samplingRateList_.attach(samplingRateCombo);
    aspectRatioList_.attach(aspectRatioCombo);
    // Runs after the attach calls, so the lists already have the combo boxes they were given.
    FillFixedLists(profile);
    // The activated signal is sent for a choice by the user, not when code fills a list or sets
    // its index. Filling the lists therefore never looks like a changed setting.
    for (QComboBox* list : {videoBitrateCombo, videoCodecCombo, videoSizeCombo, videoFramerateCombo, audioBitrateCombo,
                            audioCodecCombo, audioChannelsCombo, samplingRateCombo})
        connect(list, &QComboBox::activated, this, &MainWindow::onSettingListChosen);

    // The player is made for previewPanel, which createPreviewPanel has set up by now. Other
    // methods call player_ without a null test, so it must be set before any of them can run.
    player_ = services_.makePreviewPlayer(*previewPanel);
    player_->onError = [this](const QString& reason) { onPreviewError(reason); };
}

void MainWindow::createMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // Adds the entry at the menu's end, so the order of the calls below is the order on screen.
    // The handlers are connected further down, once all entries exist.
    auto entry = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    // Mnemonics (the "&") give keyboard access (Alt+F, Alt+O, Alt+H) and
    // show as an underline; the texts read as before.
    fileMenu = bar->addMenu("&File");
    fileMenu->setObjectName("fileMenu");
    addFileAction = entry(fileMenu, "addFileAction", "&Add File");
    goConvertAction = entry(fileMenu, "goConvertAction", "&Go Convert");
    fileMenu->addSeparator();
    // createRowActions later inserts Add Folder before this entry, and createFormatListMenu shows
    // the same action in the preset menu.
    savePresetAction = entry(fileMenu, "savePresetAction", "Save As &Preset…");
    importPresetAction = entry(fileMenu, "importPresetAction", "&Import Preset…");
    exportPresetAction = entry(fileMenu, "exportPresetAction", "&Export Preset…");
    fileMenu->addSeparator();
    exitAction = entry(fileMenu, "exitAction", "E&xit");
    optionsMenu = bar->addMenu("&Options");
    optionsMenu->setObjectName("optionsMenu");
    setAdditionalOptionsAction = entry(optionsMenu, "setAdditionalOptionsAction", "Set &Additional Options");
    helpMenu = bar->addMenu("&Help");
    helpMenu->setObjectName("helpMenu");
    openHelpFileAction = entry(helpMenu, "openHelpFileAction", "Open &HelpFile");
    helpMenu->addSeparator();
    visitOurWebsiteAction = entry(helpMenu, "visitOurWebsiteAction", "&Visit Our Website");
    helpMenu->addSeparator();
    aboutAction = entry(helpMenu, "aboutAction", "A&bout");

    // Shortcuts reach a command only while its button is usable.
    openHelpFileAction->setShortcut(QKeySequence::HelpContents);
    addFileAction->setShortcut(QKeySequence::Open);
    // Qt tells the main Return key from the keypad's Enter, so both are listed to make Ctrl+Enter
    // work on either.
    goConvertAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // The button doesn't exist yet when this is connected, as createMenus runs before
    // createToolPanel. The lambda reads the member only when the command is triggered. Disabling
    // the button is thus enough to block the menu entry and the shortcut too.
    connect(addFileAction, &QAction::triggered, this, [this] {
        if (addFileButton->isEnabled()) onAddFileClicked();
    });
    connect(goConvertAction, &QAction::triggered, this, [this] {
        if (convertButton->isEnabled()) onConvertClicked();
    });
    connect(savePresetAction, &QAction::triggered, this, &MainWindow::onSavePresetTriggered);
    connect(importPresetAction, &QAction::triggered, this, &MainWindow::onImportPresetTriggered);
    connect(exportPresetAction, &QAction::triggered, this, &MainWindow::onExportPresetTriggered);
    connect(exitAction, &QAction::triggered, this, &MainWindow::onExitTriggered);
    connect(setAdditionalOptionsAction, &QAction::triggered, this, &MainWindow::onSetAdditionalOptionsTriggered);
    connect(openHelpFileAction, &QAction::triggered, this, &MainWindow::onOpenHelpFileTriggered);
    connect(visitOurWebsiteAction, &QAction::triggered, this, &MainWindow::onVisitOurWebsiteTriggered);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAboutTriggered);
}

// Puts the five large buttons at the left and the output format and folder at the right. The
// controls are stored in members that the constructor, createRowActions and the menu commands use
// afterwards, so this runs before them, except for createMenus, whose lambdas look at the buttons
// later.
QWidget* MainWindow::createToolPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName("PanelTools");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(3);

    addFileButton =
        toolButton(*panel, "addFileButton", "Add File", glyph(*this, "list-add", QStyle::SP_FileDialogNewFolder));
    removeButton =
        toolButton(*panel, "removeButton", "Remove", glyph(*this, "list-remove", QStyle::SP_DialogCloseButton));
    clearButton = toolButton(*panel, "clearButton", "Clear", glyph(*this, "edit-clear", QStyle::SP_TrashIcon));
    // Stops the conversion. It is a different button from stopButton in the preview panel, which
    // stops playback, though both are worded "Stop".
    stopConvertButton =
        toolButton(*panel, "stopConvertButton", "Stop", glyph(*this, "process-stop", QStyle::SP_BrowserStop));
    convertButton = toolButton(*panel, "convertButton", "Convert", glyph(*this, "go-next", QStyle::SP_ArrowForward));
    addFileButton->setToolTip("Add files to the list (Ctrl+O)");
    removeButton->setToolTip("Remove the selected file (Del)");
    convertButton->setToolTip("Convert the checked files (Ctrl+Enter)");
    for (QToolButton* button : {addFileButton, removeButton, clearButton, stopConvertButton, convertButton})
        row->addWidget(button);
    connect(addFileButton, &QToolButton::clicked, this, &MainWindow::onAddFileClicked);
    connect(removeButton, &QToolButton::clicked, this, &MainWindow::onRemoveClicked);
    connect(clearButton, &QToolButton::clicked, this, &MainWindow::onClearClicked);
    connect(stopConvertButton, &QToolButton::clicked, this, &MainWindow::onStopConvertClicked);
    connect(convertButton, &QToolButton::clicked, this, &MainWindow::onConvertClicked);
    row->addSpacing(10);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    // The derived combo box is needed for its dropDown signal, which is connected below besides
    // the usual activated.
    outputFormatCombo = new DropDownComboBox(panel);
    outputFormatCombo->setObjectName("outputFormatCombo");
    outputFormatCombo->setToolTip("Choose Output Format");
    outputFormatCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    outputFormatCombo->setMinimumContentsLength(20);
    connect(outputFormatCombo, &QComboBox::activated, this, &MainWindow::onOutputFormatActivated);
    connect(outputFormatCombo, &DropDownComboBox::dropDown, this, &MainWindow::onOutputFormatDropDown);
    outputFolderEdit = new QLineEdit(panel);
    outputFolderEdit->setObjectName("outputFolderEdit");
    outputFolderEdit->setToolTip("Output Folder");
    // The user can't type a path here; the button beside it opens the choice of a folder.
    outputFolderEdit->setReadOnly(true);
    browseForFolderButton = smallButton(*panel, "browseForFolderButton", "Choose Output Folder",
                                        glyph(*this, "folder-open", QStyle::SP_DirOpenIcon));
    connect(browseForFolderButton, &QToolButton::clicked, this, &MainWindow::onBrowseForFolderClicked);
    grid->addWidget(captionLabel(*panel, "Output Format :", "LabelOutputFormat"), 0, 0);
    // Spans two columns, so the format's box is as wide as the folder's field and its button
    // together in the row below.
    grid->addWidget(outputFormatCombo, 0, 1, 1, 2);
    grid->addWidget(captionLabel(*panel, "Output Folder :", "LabelOutputFolder"), 1, 0);
    grid->addWidget(outputFolderEdit, 1, 1);
    grid->addWidget(browseForFolderButton, 1, 2);
    grid->setColumnStretch(1, 1);
    // The tool buttons have fixed sizes, so this grid takes the remaining width, and within it
    // column 1 does.
    row->addLayout(grid, 1);
    return panel;
}

// Places the preview, the two settings groups and the volume side by side. Each entry in the
// braces holds a caption, an object name and the address of the member that receives the new combo
// box. Both groups have a stretch of 1 and share the spare width, while the preview and the volume
// get none of it.
QWidget* MainWindow::createLowerPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName("PanelSettings");
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(8);
    row->addWidget(createPreviewPanel());
    row->addWidget(
        createSettingsGroup(" Video Settings ", {{"Video Quality :", "videoBitrateCombo", &videoBitrateCombo},
                                                 {"Video Codec :", "videoCodecCombo", &videoCodecCombo},
                                                 {"Video Size :", "videoSizeCombo", &videoSizeCombo},
                                                 {"Framerate :", "videoFramerateCombo", &videoFramerateCombo}}),
        1);
    row->addWidget(
        createSettingsGroup(" Audio Settings ", {{"Audio  Quality : ", "audioBitrateCombo", &audioBitrateCombo},
                                                 {"Audio Codec :", "audioCodecCombo", &audioCodecCombo},
                                                 {"Audio Channels :", "audioChannelsCombo", &audioChannelsCombo},
                                                 {"Sampling Rate :", "samplingRateCombo", &samplingRateCombo}}),
        1);
    row->addWidget(createVolumePanel());
    return panel;
}

QWidget* MainWindow::createPreviewPanel() {
    auto* box = new QWidget(this);
    box->setObjectName("PanelPlayer");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    previewPanel = new QFrame(box);
    previewPanel->setObjectName("previewPanel");
    previewPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // 176 by 132 is a 4:3 area, as 132 * 4 / 3 = 176.
    previewPanel->setFixedSize(176, 132);
    // A child widget doesn't paint its palette's Window colour by itself; without this the black
    // set below would not show.
    previewPanel->setAutoFillBackground(true);
    QPalette black = previewPanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    previewPanel->setPalette(black);
    column->addWidget(previewPanel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    playButton = smallButton(*box, "playButton", "Play", glyph(*this, "media-playback-start", QStyle::SP_MediaPlay));
    pauseButton =
        smallButton(*box, "pauseButton", "Pause", glyph(*this, "media-playback-pause", QStyle::SP_MediaPause));
    stopButton = smallButton(*box, "stopButton", "Stop", glyph(*this, "media-playback-stop", QStyle::SP_MediaStop));
    // Equal stretches before and after the buttons keep them centred below the picture.
    buttons->addStretch();
    for (QToolButton* button : {playButton, pauseButton, stopButton}) buttons->addWidget(button);
    buttons->addStretch();
    column->addLayout(buttons);
    // Takes the spare height, so the picture and buttons stay at the top of the panel.
    column->addStretch();
    connect(playButton, &QToolButton::clicked, this, &MainWindow::onPlayClicked);
    connect(pauseButton, &QToolButton::clicked, this, &MainWindow::onPauseClicked);
    connect(stopButton, &QToolButton::clicked, this, &MainWindow::onStopClicked);
    return box;
}

// Makes a titled group with one line for each setting, captions in column 0 and combo boxes in
// column 1. The caller's members are written through the addresses in the rows, so they are valid
// once this returns. The list of rows is used only during the call and isn't kept.
QWidget* MainWindow::createSettingsGroup(const QString& title, std::initializer_list<SettingRow> rows) {
    auto* group = new QGroupBox(title, this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    int line = 0;
    for (const SettingRow& setting : rows) {
        *setting.Combo = settingCombo(*group, setting.Name);
        grid->addWidget(captionLabel(*group, setting.Caption), line, 0);
        grid->addWidget(*setting.Combo, line, 1);
        ++line;
    }
    // Spare width goes to the combo boxes; the captions keep the width their texts need.
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* MainWindow::createVolumePanel() {
    auto* box = new QWidget(this);
    box->setObjectName("PanelVolume");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    volumeSlider = new QSlider(Qt::Vertical, box);
    volumeSlider->setObjectName("volumeSlider");
    // Position 0 at the top, 10 at the bottom; Up moves the knob up.
    volumeSlider->setRange(0, 10);
    // A page step of 1 moves one position at a click beside the knob. Qt's default of 10 would
    // jump from one end of this range to the other.
    volumeSlider->setPageStep(1);
    // A vertical slider normally has its minimum at the bottom; this puts 0 at the top.
    volumeSlider->setInvertedAppearance(true);
    // Needed together with the line above. With the appearance alone inverted, the Up key would
    // still raise the value and so move the knob down; now it goes from 5 to 4, which is upward.
    volumeSlider->setInvertedControls(true);
    volumeSlider->setTickPosition(QSlider::TicksBothSides);
    volumeSlider->setTickInterval(1);
    volumeSlider->setToolTip("Volume of the converted files (the preview's loudness stays as it is)");
    volumeLabel = captionLabel(*box, "", "volumeLabel");
    volumeLabel->setAlignment(Qt::AlignCenter);
    QLabel* caption = captionLabel(*box, "Volume", "LabelVolumeCaption");
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    column->addWidget(volumeSlider, 1, Qt::AlignHCenter);
    column->addWidget(volumeLabel);
    box->setFixedWidth(52);
    // The signal comes only when the value changes. The slider starts at 0, so setting it to 0
    // calls nothing and doesn't fill the label, which is created empty.
    connect(volumeSlider, &QSlider::valueChanged, this, &MainWindow::onVolumeChanged);
    return box;
}

// Lays out the panels from left to right in the order they are added. They are normal widgets of
// the status bar, not permanent ones, so a temporary message shown with showMessage hides them
// until it expires or is cleared.
void MainWindow::createStatusBar() {
    mainStatusBar = statusBar();
    mainStatusBar->setObjectName("mainStatusBar");
    mainStatusBar->setSizeGripEnabled(false);
    readyPanel = captionLabel(*mainStatusBar, "Ready", "readyPanel");
    readyPanel->setFixedWidth(60);
    readyPanel->setAlignment(Qt::AlignCenter);
    fileSizePanel = captionLabel(*mainStatusBar, "", "fileSizePanel");
    // A fixed width keeps the panels to the right in place when the text here changes length.
    fileSizePanel->setFixedWidth(230);
    fileSizePanel->setAlignment(Qt::AlignCenter);
    progressPanel = new QWidget(mainStatusBar);
    progressPanel->setObjectName("progressPanel");
    progressPanel->setFixedWidth(350);
    // The bar is a plain child of the panel without a layout, so nothing but the event filter fits
    // it to the panel's size.
    progressBar = new QProgressBar(progressPanel);
    progressBar->setObjectName("progressBar");
    // The range makes the value a percentage.
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressPanel->installEventFilter(this);  // keeps the bar on the panel: fitProgressBar
    mainStatusBar->addWidget(readyPanel);
    mainStatusBar->addWidget(fileSizePanel);
    mainStatusBar->addWidget(progressPanel);
    // Beside the designed panels: the running file's elapsed and remaining time.
    timePanel = captionLabel(*mainStatusBar, "", "timePanel");
    timePanel->setAlignment(Qt::AlignCenter);
    // The stretch of 1 lets the times use the width left over by the fixed panels.
    mainStatusBar->addWidget(timePanel, 1);
}

// Shared by createFileListMenu and createRowActions. The entry goes to the end of the menu, so the
// call order is the menu order, and fileListMenu has to exist first. The handler is a pointer to a
// member that takes no arguments; the signal's checked state is dropped.
QAction* MainWindow::addFileListEntry(const char* name, const QString& caption, void (MainWindow::*handler)()) {
    QAction* action = fileListMenu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

// Creates the list's context menu with the commands for checking, removing and playing.
// createRowActions adds its entries after these, so the menu must be made here first.
void MainWindow::createFileListMenu() {
    fileListMenu = new QMenu(this);
    fileListMenu->setObjectName("fileListMenu");
    auto entry = [this](const char* name, const QString& caption, void (MainWindow::*handler)()) {
        return addFileListEntry(name, caption, handler);
    };
    checkAllItemsAction = entry("checkAllItemsAction", "Check All Items", &MainWindow::onCheckAllItemsTriggered);
    uncheckAllItemsAction =
        entry("uncheckAllItemsAction", "Uncheck All Items", &MainWindow::onUncheckAllItemsTriggered);
    fileListMenu->addSeparator();
    removeSelectedItemsAction =
        entry("removeSelectedItemsAction", "Remove Selected Items", &MainWindow::onRemoveSelectedItemsTriggered);
    removeAllItemsAction = entry("removeAllItemsAction", "Remove All Items", &MainWindow::onRemoveAllItemsTriggered);
    removeConvertedItemsAction =
        entry("removeConvertedItemsAction", "Remove Converted Items", &MainWindow::onRemoveConvertedItemsTriggered);
    fileListMenu->addSeparator();
    playSelectedFileAction =
        entry("playSelectedFileAction", "Play Selected File", &MainWindow::onPlaySelectedFileTriggered);

    // With this policy a right click only sends a signal, and onFileListContextMenu decides what
    // to show.
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fileList, &QWidget::customContextMenuRequested, this, &MainWindow::onFileListContextMenu);
    connect(fileList, &QTreeWidget::itemSelectionChanged, this, &MainWindow::onFileSelectionChanged);
    // Dropped files are added once the drop has finished.
    connect(
        fileList, &FileListView::filesDropped, this, [this](const QStringList& paths) { addFiles(paths); },
        Qt::QueuedConnection);
}

void MainWindow::createFormatListMenu() {
    formatListMenu = new QMenu(this);
    formatListMenu->setObjectName("formatListMenu");
    // The same action as in the File menu, not a copy: its enabled state and its connection from
    // createMenus hold for both places. Connecting it here again would run the handler twice for
    // one click.
    formatListMenu->addAction(savePresetAction);
    formatListMenu->addSeparator();
    renamePresetAction = formatListMenu->addAction("&Rename Preset…");
    renamePresetAction->setObjectName("renamePresetAction");
    deletePresetAction = formatListMenu->addAction("&Delete Preset");
    deletePresetAction->setObjectName("deletePresetAction");
    presetProblemsAction = formatListMenu->addAction("Preset Files Not Read in Full…");
    presetProblemsAction->setObjectName("presetProblemsAction");
    connect(renamePresetAction, &QAction::triggered, this, &MainWindow::onRenamePresetTriggered);
    connect(deletePresetAction, &QAction::triggered, this, &MainWindow::onDeletePresetTriggered);
    connect(presetProblemsAction, &QAction::triggered, this, &MainWindow::onPresetProblemsTriggered);
    // Replaces the combo box's standard context menu handling by a signal, as for the file list.
    outputFormatCombo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(outputFormatCombo, &QWidget::customContextMenuRequested, this, &MainWindow::onFormatListContextMenu);
}

void MainWindow::createShortcuts() {
    // Belongs to the window, so by default Delete works whichever of its controls has the focus,
    // unless that control takes the key itself.
    auto* remove = new QShortcut(QKeySequence::Delete, this);
    remove->setObjectName("ShortcutRemove");
    connect(remove, &QShortcut::activated, this, [this] {
        // The shortcut doesn't know the button, so its state is asked for here; otherwise Delete
        // could remove a row while the button is disabled.
        if (removeButton->isEnabled()) onRemoveClicked();
    });
}

}  // namespace vidmorph
