// A combo box that announces that its list is about to drop down, so the
// window can set how many entries it shows first, and whose list shows that
// many entries whatever the style.
#pragma once

#include <QComboBox>

namespace vidmorph {

class DropDownComboBox final : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownComboBox(QWidget* parent = nullptr);
    void showPopup() override;

signals:
    void dropDown();
};

}  // namespace vidmorph
