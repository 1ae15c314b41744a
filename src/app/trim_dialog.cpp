/*
 * Turns two text fields into a trim and shows the picture at the edited time. Each edit runs
 * readFields, which either stores the range in trim_ and enables OK, or shows the problem and
 * disables it. A valid edit also sets pictureAt_ and restarts the timer, whose timeout calls
 * showPicture. The caller reads trim() after the dialog was accepted.
 */
#include "trim_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "picture_grab.h"

namespace vidmorph {

namespace {

constexpr int kPictureWidth = 320, kPictureHeight = 180;

}  // namespace

TrimDialog::TrimDialog(const QString& fileName, int64_t durationMs, const TTrim& trim, QWidget* parent)
    : QDialog(parent), fileName_(fileName), durationMs_(durationMs), trim_(trim) {
    setObjectName("TrimDialog");
    setWindowTitle("Trim");
    auto* layout = new QVBoxLayout(this);
    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName("pictureLabel");
    pictureLabel->setFixedSize(kPictureWidth, kPictureHeight);
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setStyleSheet("background: black; color: white");
    layout->addWidget(pictureLabel, 0, Qt::AlignHCenter);

    auto* form = new QFormLayout;
    startEdit = new QLineEdit(QString::fromStdString(TimeText(trim.StartMs)), this);
    startEdit->setObjectName("startEdit");
    endEdit = new QLineEdit(trim.EndMs ? QString::fromStdString(TimeText(*trim.EndMs)) : QString(), this);
    endEdit->setObjectName("endEdit");
    endEdit->setPlaceholderText(durationMs > 0 ? QString::fromStdString(TimeText(durationMs)) + " (the end)"
                                               : QString("the end"));
    const QString hint = "Seconds, or [[HH:]MM:]SS[.mmm]";
    startEdit->setToolTip(hint);
    endEdit->setToolTip(hint + "; empty: the end of the file");
    form->addRow("&Start:", startEdit);
    form->addRow("&End:", endEdit);
    layout->addLayout(form);
    lengthLabel = new QLabel(this);
    lengthLabel->setObjectName("lengthLabel");
    layout->addWidget(lengthLabel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    wholeFileButton = buttons->addButton("&Whole File", QDialogButtonBox::ResetRole);
    wholeFileButton->setObjectName("wholeFileButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &TrimDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TrimDialog::reject);
    connect(wholeFileButton, &QPushButton::clicked, this, [this] {
        // Each change runs its field's handler, so the old end is briefly checked against the new
        // start before it is cleared. Clearing starts no picture of its own, so the one for the
        // start is shown.
        startEdit->setText("0:00");
        endEdit->clear();
    });
    layout->addWidget(buttons);

    // The picture follows the field being edited, once typing pauses (a
    // picture far into a long file takes a moment to decode).
    pictureTimer_.setSingleShot(true);
    // Each valid edit starts the 150 ms again, so a burst of typing decodes one picture, for the
    // latest pictureAt_.
    pictureTimer_.setInterval(150);
    connect(&pictureTimer_, &QTimer::timeout, this, [this] { showPicture(pictureAt_); });
    connect(startEdit, &QLineEdit::textChanged, this, [this] {
        if (!readFields()) return;
        pictureAt_ = trim_.StartMs;
        pictureTimer_.start();
    });
    connect(endEdit, &QLineEdit::textChanged, this, [this] {
        if (!readFields() || !trim_.EndMs) return;
        // One millisecond before the end, as a time equal to the file's length lies past its last
        // picture: 90000 gives 89999, and 0 stays 0.
        pictureAt_ = std::max<int64_t>(0, *trim_.EndMs - 1);
        pictureTimer_.start();
    });
    // The fields were filled before their signals were connected, so the first check and picture
    // are asked for here.
    if (readFields()) showPicture(trim_.StartMs);
}

bool TrimDialog::readFields() {
    const auto start = ParseTimeText(startEdit->text().isEmpty() ? QString("0").toStdString()
                                                                 : startEdit->text().toStdString());
    const auto end = ParseTimeText(endEdit->text().toStdString());
    QString problem;
    if (!start) problem = "The start is not a time: give seconds or [[HH:]MM:]SS[.mmm]";
    else if (!endEdit->text().trimmed().isEmpty() && !end)
        problem = "The end is not a time: give seconds or [[HH:]MM:]SS[.mmm]";
    // Built apart from trim_, which keeps the last valid range while the fields hold a wrong one.
    TTrim trim;
    // start may be read only here: without a problem it is known to hold a value.
    if (problem.isEmpty()) {
        trim.StartMs = *start;
        if (!endEdit->text().trimmed().isEmpty()) trim.EndMs = end;
        if (const auto wrong = TrimProblem(trim, durationMs_)) problem = QString::fromStdString(*wrong);
    }
    okButton->setEnabled(problem.isEmpty());
    if (!problem.isEmpty()) {
        lengthLabel->setText(problem);
        return false;
    }
    trim_ = trim;
    const int64_t length = TrimmedLengthMs(trim, durationMs_);
    // With neither an end nor a known duration there is no length to show, and the label is
    // emptied, which also removes an earlier problem.
    lengthLabel->setText(length > 0 ? "Length: " + QString::fromStdString(TimeText(length)) : QString());
    return true;
}

// Decodes within the call, on the GUI thread, so the dialog does not respond until it returns;
// hence the timer in front of it.
void TrimDialog::showPicture(int64_t milliseconds) {
    const auto picture =
        GrabPicture(QFile::encodeName(fileName_).toStdString(), milliseconds, kPictureWidth, kPictureHeight);
    if (!picture) {
        pictureLabel->setPixmap({});
        pictureLabel->setText("No picture");
        return;
    }
    // The image uses the grabbed bytes in place. The line length is given because QImage otherwise
    // expects lines padded to 4 bytes: a width of 318 has 954 bytes a line, not 956.
    const QImage image(picture->Rgb.data(), picture->Width, picture->Height, picture->Width * 3,
                       QImage::Format_RGB888);
    // The copy owns its pixels; without it the pixmap could still refer to the buffer that goes
    // with picture at the end of this call.
    pictureLabel->setPixmap(QPixmap::fromImage(image.copy()));
}

void TrimDialog::accept() {
    // Reads the fields once more, so the dialog stays open on a wrong range even if accept is
    // called without the OK button.
    if (readFields()) QDialog::accept();
}

}  // namespace vidmorph
