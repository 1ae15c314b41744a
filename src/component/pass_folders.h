// The folders two-pass conversions keep their first pass's statistics in:
// <temp>/vidmorph-pass-PID-XXXXXX, named after the process converting, so
// that what a killed worker leaves can be found and removed.
#pragma once

#include <sys/types.h>

#include <string>

namespace vidmorph {

// Makes a fresh pass folder of this process; raises FFMpegException when
// none can be made.
std::string MakePassFolder();
// Removes the pass folders of process APid (a worker that has ended).
void RemovePassFoldersOf(pid_t APid);
// Removes the pass folders of this user's processes that no longer run
// (workers killed with a parent that did not see them end). In AFolder,
// the temporary folder by default.
void RemoveStalePassFolders(const std::string& AFolder = "");

}  // namespace vidmorph
