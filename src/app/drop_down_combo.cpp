#include "drop_down_combo.h"

namespace vidmorph {

// Styles whose popup is a menu-like list (Qt's own Fusion among them) show
// every entry and ignore maxVisibleItems; the list-view popup honours it.
DropDownComboBox::DropDownComboBox(QWidget* parent) : QComboBox(parent) {
    setStyleSheet("QComboBox { combobox-popup: 0; }");
}

void DropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

}  // namespace vidmorph
