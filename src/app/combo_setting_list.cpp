/*
 * Adapts a combo box to the setting-list interface, blocking its signals during changes and
 * returning neutral results when none is attached.
 */
#include "combo_setting_list.h"

#include <QSignalBlocker>

namespace vidmorph {

void ComboSettingList::Clear() {
    if (!combo_) return;
    const QSignalBlocker blocker(combo_);
    combo_->clear();
}

void ComboSettingList::Add(const std::string& text) {
    if (!combo_) return;
    const QSignalBlocker blocker(combo_);
    combo_->addItem(QString::fromStdString(text));
}

void ComboSettingList::SetItemIndex(int index) {
    if (!combo_) return;
    const QSignalBlocker blocker(combo_);
    // An index outside the list clears the selection: with 3 entries, 3 becomes -1.
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}

int ComboSettingList::ItemIndex() const { return combo_ ? combo_->currentIndex() : -1; }

std::string ComboSettingList::Text() const {
    return combo_ && combo_->currentIndex() >= 0 ? Item(combo_->currentIndex()) : std::string();
}

int ComboSettingList::Count() const { return combo_ ? combo_->count() : 0; }

std::string ComboSettingList::Item(int index) const {
    if (!combo_) return {};
    // An entry without this role gives an invalid variant, and its shown text is used instead.
    const QVariant readsAs = combo_->itemData(index, kReadsAsRole);
    return (readsAs.isValid() ? readsAs.toString() : combo_->itemText(index)).toStdString();
}

}  // namespace vidmorph
