/*
 * Runs each dialog modally and hands its outcome back as a plain value, with cancelling mapped to
 * an empty text, an empty list or nullopt. The calls are independent but for openFiles, which
 * keeps the folder of its last accepted choice for the next call. A nested event loop runs while a
 * dialog is open, so timers and other slots can fire before a call returns.
 */
#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "open_dialog_filter.h"

namespace vidmorph {

void QtDialogs::showMessage(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Closing the box with Escape counts as No, the button Qt takes for the escape role here.
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::browseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, headline, startFolder.trimmed(), QFileDialog::ShowDirsOnly);
}

QStringList QtDialogs::openFiles(QWidget* parent, const QString& filter) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The descriptions show as written; the patterns behind them match
    // either case.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = qtNameFilters(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    if (!lastOpenFolder_.isEmpty()) dialog.setDirectory(lastOpenFolder_);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    // A cancelled dialog has returned by now, so only an accepted choice moves the remembered
    // folder.
    if (!files.isEmpty()) lastOpenFolder_ = QFileInfo(files.first()).absolutePath();
    return files;
}

void QtDialogs::showModal(QDialog& dialog) { dialog.exec(); }

std::optional<QString> QtDialogs::askText(QWidget* parent, const QString& caption, const QString& label,
                                          const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, text, &ok);
    // The flag alone tells OK from Cancel: a field emptied and confirmed gives an empty string,
    // not nullopt.
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

QString QtDialogs::openFile(QWidget* parent, const QString& caption, const QString& nameFilter) {
    // The empty folder leaves the starting place to Qt; lastOpenFolder_ is neither read nor
    // changed.
    return QFileDialog::getOpenFileName(parent, caption, QString(), nameFilter);
}

QString QtDialogs::saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                            const QString& nameFilter, const QString& defaultSuffix) {
    QFileDialog dialog(parent, caption, suggested, nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With the suffix "preset", a typed "fast" comes back as "fast.preset".
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace vidmorph
