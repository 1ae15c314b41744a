/*
 * Keeps choices as texts, not positions, so that they still fit when a list is refilled in another
 * order. remember files the shown texts under the current row's key, reselect puts them back after
 * the refill, and read and write carry the same map from and to the settings. The eight slots
 * follow PresetLists and are named by kPresetListKeys, so the two orders must agree.
 */
#include "row_choices.h"

#include <QSettings>

#include "output_format.h"
#include "presets.h"

namespace vidmorph {

namespace {

const QString kGroup = QStringLiteral("RowChoices");
constexpr std::size_t kChannels = 6;
// reselect uses slot 6 by number; if the keys are reordered, the build stops here.
static_assert(kPresetListKeys[kChannels] == "audio-channels");

QString listKey(std::size_t list) {
    return QString::fromLatin1(kPresetListKeys[list].data(), static_cast<qsizetype>(kPresetListKeys[list].size()));
}

}  // namespace

void RowChoices::remember(TProfileLists& lists) {
    const TheAVCodec* row = FindAVCodec(lists.ComboOutputFormat.Text());
    if (!row) return;
    std::array<std::string, 8> choices;
    const auto shown = PresetLists(lists);
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->ItemIndex() >= 0) choices[i] = shown[i]->Text();
    // Replaces the whole entry, so a list with nothing selected also drops its earlier choice.
    rows_[row->Key] = choices;
}

void RowChoices::reselect(TProfileLists& lists) const {
    const TheAVCodec* row = FindAVCodec(lists.ComboOutputFormat.Text());
    if (!row) return;
    const auto found = rows_.find(row->Key);
    // Stands before the return below because a row with no entry needs the default too.
    if (row->Fill.Channels.empty() && (found == rows_.end() || found->second[kChannels].empty()))
        SelectText(lists.ComboAudioChannels, "Stereo");
    if (found == rows_.end()) return;
    const auto shown = PresetLists(lists);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string& choice = found->second[i];
        // A choice the list no longer offers gives -1 and leaves the current selection alone.
        if (const int entry = choice.empty() ? -1 : IndexOfText(*shown[i], choice); entry >= 0)
            shown[i]->SetItemIndex(entry);
    }
}

void RowChoices::forget(const TProfileLists& lists) {
    if (const TheAVCodec* row = FindAVCodec(lists.ComboOutputFormat.Text())) rows_.erase(row->Key);
}

void RowChoices::read(QSettings& settings) {
    rows_.clear();
    settings.beginGroup(kGroup);
    for (const QString& key : settings.childGroups()) {
        settings.beginGroup(key);
        std::array<std::string, 8>& choices = rows_[key.toStdString()];
        for (std::size_t i = 0; i < choices.size(); ++i)
            choices[i] = settings.value(listKey(i)).toString().toStdString();
        settings.endGroup();
    }
    settings.endGroup();
}

void RowChoices::write(QSettings& settings) const {
    // Without this, forgotten rows and emptied choices would come back at the next read.
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    for (const auto& [key, choices] : rows_)
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (!choices[i].empty())
                settings.setValue(QString::fromStdString(key) + "/" + listKey(i), QString::fromStdString(choices[i]));
    settings.endGroup();
}

}  // namespace vidmorph
