// The benchmarks measure each case in a child process of their own: the
// child runs this same program again with the case's arguments.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vidmorph::bench {

// In the child after fork(): standard output to AOutFd, then this program
// again as AName with AArgs. Never returns.
[[noreturn]] inline void ExecSelf(int AOutFd, int AOtherFd, const char* AName, const std::vector<std::string>& AArgs) {
    dup2(AOutFd, STDOUT_FILENO);
    close(AOtherFd);
    close(AOutFd);
    std::vector<std::string> all{AName};
    all.insert(all.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::perror("execv");
    _exit(127);
}

}  // namespace vidmorph::bench
