// The error of a data file (a format, device or preset file) that cannot be read.
#pragma once

#include <stdexcept>

namespace vidmorph {

// A file that cannot be read as data; what() is "PATH, line N: reason".
class EDataFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vidmorph
