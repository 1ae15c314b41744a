// A combo box seen as one of the profiles' setting lists.
#pragma once

#include <QComboBox>
#include <QPointer>

#include "setting_list.h"

namespace vidmorph {

// An entry holding a text under this role reads as that text to the
// profiles (Text, Item) while it shows its own: the format list's preset
// entries ("★ Phone (*.mp4)") read as their row's entry.
inline constexpr int kReadsAsRole = Qt::UserRole + 1;

// Refers to a combo box of a window; does nothing (and reads as empty) until
// one is attached or after it is gone. Selecting an entry runs no change
// handler: the combo box's signals are blocked meanwhile.
class ComboSettingList final : public TSettingList {
public:
    void attach(QComboBox* combo) { combo_ = combo; }

    void Clear() override;
    void Add(const std::string& text) override;
    void SetItemIndex(int index) override;
    int ItemIndex() const override;
    std::string Text() const override;
    int Count() const override;
    std::string Item(int index) const override;

private:
    QPointer<QComboBox> combo_;
};

}  // namespace vidmorph
