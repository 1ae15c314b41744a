// A label that reads as a link (blue, underlined, hand cursor) and reports
// a left click.
#pragma once

#include <QLabel>

namespace vidmorph {

class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    ClickLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace vidmorph
