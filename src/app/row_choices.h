// What the window remembers of each format row: the choices of its eight
// lists, by the row's key, so that a row shows the user's last choices again
// whenever it is chosen (later in the run or after a restart) and nothing of
// another row's.
#pragma once

#include <array>
#include <map>
#include <string>

#include "profile_lists.h"

class QSettings;

namespace vidmorph {

class RowChoices {
public:
    // Keeps the eight choices the lists show as those of the row the format
    // list shows (a text of no row keeps nothing).
    void remember(TProfileLists& lists);
    // Once the row's lists are filled: selects its remembered choices that
    // the lists still offer. The channel list is shared by every row, so a
    // row without a channel of its own (none remembered, none from its
    // format) shows "Stereo", not the channels of the row before.
    void reselect(TProfileLists& lists) const;
    // Forgets the choices of the row the format list shows: it shows its
    // defaults from then on, until the user chooses again.
    void forget(const TProfileLists& lists);

    // The group "RowChoices/<row key>/<list key>" of the settings store
    // (kPresetListKeys name the lists). Writing replaces the whole group.
    void read(QSettings& settings);
    void write(QSettings& settings) const;

private:
    std::map<std::string, std::array<std::string, 8>> rows_;  // an empty choice: none kept
};

}  // namespace vidmorph
