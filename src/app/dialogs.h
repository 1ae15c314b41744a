// Message boxes, the folder picker, the open-file dialog and modal windows,
// behind an interface that tests replace.
#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace vidmorph {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A message box with an information icon and one OK button; returns
    // when it is closed.
    virtual void showMessage(QWidget* parent, const QString& text, const QString& caption) = 0;
    // A question with a question icon and Yes and No buttons; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
    // The folder picker (folders only) under AHeadline; an empty text when
    // the user cancels.
    virtual QString browseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) = 0;
    // The open-file dialog: several existing files at once, AFilter in the
    // "description|patterns|..." form with its first pair selected. The
    // chosen files in the dialog's order; empty when the user cancels.
    virtual QStringList openFiles(QWidget* parent, const QString& filter) = 0;
    // Shows ADialog modally and returns when it is closed.
    virtual void showModal(QDialog& dialog) = 0;
};

// The Qt dialogs.
class QtDialogs final : public IDialogs {
public:
    void showMessage(QWidget* parent, const QString& text, const QString& caption) override;
    bool askYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    QString browseForFolder(QWidget* parent, const QString& headline, const QString& startFolder) override;
    QStringList openFiles(QWidget* parent, const QString& filter) override;
    void showModal(QDialog& dialog) override;

private:
    QString lastOpenFolder_;  // the open dialog starts where it was left
};

}  // namespace vidmorph
