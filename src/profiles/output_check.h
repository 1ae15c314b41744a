// The output check: reads a finished file back and compares it with what its
// catalogue row's device plays (device_settings.h), and its length with the
// source's. Used by vidmorph-cli --verify and by the tests.
#pragma once

#include <string>
#include <vector>

#include "output_format.h"

namespace vidmorph {

// One text per finding, empty when the file meets the device's limits. A
// file that cannot be read is one finding. ASource, when given, is the file
// the output was converted from: their lengths are compared.
std::vector<std::string> CheckOutput(const TheAVCodec& ARow, const std::string& AOutput,
                                     const std::string& ASource = {});

// The tracks AOutput has against those its job AJob chose of ASource: how
// many audio and subtitle tracks, their languages in order, one default
// audio track, the forced flags kept. One text per finding.
std::vector<std::string> CheckTracks(const TOutputOptions& AJob, const std::string& ASource, const std::string& AOutput);

}  // namespace vidmorph
