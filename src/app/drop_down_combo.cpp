#include "drop_down_combo.h"

namespace vidmorph {

void DropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

}  // namespace vidmorph
