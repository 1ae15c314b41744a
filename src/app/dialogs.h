// Message boxes, the folder picker, the open-file dialog and modal windows,
// behind an interface that tests replace.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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
    // A one-line text asked under a caption and a label, TEXT filled in;
    // nullopt when the user cancels.
    virtual std::optional<QString> askText(QWidget* parent, const QString& caption, const QString& label,
                                           const QString& text) = 0;
    // The open dialog for one existing file (a Qt name filter, "Presets
    // (*.preset)"); empty when the user cancels.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& nameFilter) = 0;
    // The save dialog, starting at SUGGESTED; a name typed without an
    // extension gets DEFAULTSUFFIX, and an existing file is replaced only
    // once the user agreed. Empty when the user cancels.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& suggested,
                             const QString& nameFilter, const QString& defaultSuffix) = 0;
};

// The Qt dialogs.
class QtDialogs final : public IDialogs {
public:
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

private:
    QString lastOpenFolder_;  // the open dialog starts where it was left
};

}  // namespace vidmorph
