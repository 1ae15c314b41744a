// "Trim": where a file list row's conversion starts and ends. Two time
// fields (seconds or [[HH:]MM:]SS[.mmm]; an empty end is the file's end)
// and the file's picture at the time last edited. OK takes only a range
// the file can give; a wrong one is said under the fields.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "trim.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vidmorph {

class TrimDialog final : public QDialog {
    Q_OBJECT
public:
    // AFileName's part ATrim of its ADurationMs (0: unknown).
    TrimDialog(const QString& fileName, int64_t durationMs, const TTrim& trim, QWidget* parent = nullptr);

    // The range the fields hold (valid once the dialog was accepted).
    TTrim trim() const { return trim_; }

    QLineEdit* startEdit = nullptr;
    QLineEdit* endEdit = nullptr;
    QLabel* pictureLabel = nullptr;  // the picture at the time last edited
    QLabel* lengthLabel = nullptr;   // the trimmed length, or what is wrong
    QPushButton* okButton = nullptr;
    QPushButton* wholeFileButton = nullptr;

    void accept() override;

private:
    // Reads the fields; false (and the label says why) when they make no range.
    bool readFields();
    void showPicture(int64_t milliseconds);

    QString fileName_;
    int64_t durationMs_;
    TTrim trim_;
    QTimer pictureTimer_;
    int64_t pictureAt_ = 0;  // the time the next picture shows
};

}  // namespace vidmorph
