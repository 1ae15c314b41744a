// What a format file's "encoder-options" may set: the libraries' encoder and
// muxer options, nothing else. The engine's own keywords load hook
// libraries, name inputs, outputs and statistics files, and an option that
// names a file reads or writes wherever it says: a data file is only data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vidmorph {

// Why a "KEY=VALUE" line cannot be a data file's option, or nullopt when it
// is an encoder's or a muxer's option that names no file.
std::optional<std::string> RefusedDataFileOption(std::string_view ALine);

}  // namespace vidmorph
