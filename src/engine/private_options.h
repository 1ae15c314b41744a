// Whether some muxer or encoder of the libraries has a private option.
#pragma once

#include <string>

namespace vidmorph {

// True when a muxer or an encoder has a private option AName carrying every
// flag of AOptionFlags (AV_OPT_FLAG_*; 0: any option).
bool IsPrivateOption(const std::string& AName, int AOptionFlags = 0);

}  // namespace vidmorph
