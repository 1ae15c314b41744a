#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "open_dialog_filter.h"

namespace vidmorph {

void QtDialogs::showMessage(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtDialogs::askYesNo(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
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
    if (!files.isEmpty()) lastOpenFolder_ = QFileInfo(files.first()).absolutePath();
    return files;
}

void QtDialogs::showModal(QDialog& dialog) { dialog.exec(); }

}  // namespace vidmorph
