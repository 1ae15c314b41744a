// Closing an encoder the way its library needs.
#pragma once

#include "stream_state.h"

namespace vidmorph {

// Frees ENCODER's open context (a closed one is left alone). SVT-AV1 waits
// forever when it is closed or flushed without having coded a picture, so
// one that was given none first codes a blank one and the end of stream
// (what it makes of them is dropped).
void CloseEncoder(TOutputCodec& encoder);

}  // namespace vidmorph
