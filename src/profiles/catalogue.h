// The format catalogue as read from the data files: formats/formats.list
// orders the format list, formats/*.format hold the rows, devices/*.device
// what each row's device plays. A file that is missing or cannot be read is
// named among the problems and its row left out; the rest load.
#pragma once

#include <string>
#include <vector>

#include "device_settings.h"
#include "output_format.h"

namespace vidmorph {

struct TCatalogue {
    std::vector<TheAVCodec> Rows;  // in the order of the format list
    std::vector<int> FormatList;   // indices into Rows; -1 is a separator
    std::vector<std::string> Problems;  // one sentence per file left out
};

// Reads the catalogue below ADataDirectory (the folder holding formats/ and
// devices/). Never raises for what the files hold.
TCatalogue LoadCatalogue(const std::string& ADataDirectory);

// The folder of the data files: $VIDMORPH_DATA_DIR when set, otherwise the
// first of share/vidmorph beside the program or up to three folders above it
// that holds formats/formats.list; empty when none does.
std::string DataDirectory();

// The catalogue of DataDirectory(), read on first use.
const TCatalogue& Catalogue();

}  // namespace vidmorph
