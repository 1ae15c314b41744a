// Conversions through the component as the application runs them, and what
// the written container says, for the profile suites that convert files.
#pragma once

#include <string>

#include "option_records.h"

namespace vidmorph::testing {

// Runs one task with its two records, as the component's AddInput, AddOutput
// and a synchronous start do. Empty when the file converted, else the reason.
// With ALog, the run's log lines (information level) are added to it.
std::string Convert(const std::string& input, const TOutputOptions& output, std::string* ALog = nullptr);

// The container of a written file: the major brand of an ISO media file,
// else the demuxer's name; and the first video stream's average frame rate.
struct Container {
    std::string name;
    double fps = 0;
};
Container ContainerOf(const std::string& path);

}  // namespace vidmorph::testing
