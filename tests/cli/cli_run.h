// vidmorph-cli started as a user starts it (VIDMORPH_CLI, the built
// program), its output collected in files of the test's folder.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "media_fixture.h"

extern char** environ;

namespace vidmorph::clitest {

using fixtures::TempDir;

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunOptions {
    std::function<void(pid_t)> whileRunning{};  // gets its pid
    // Where it can start no thread: as a user of its own (nobody, when the
    // test runs as root, which the limit does not bind) with a limit of one
    // process for that user.
    bool withoutThreads = false;
    std::string workingDir{};     // empty: the test's own
    bool closedStdout = false;    // standard output a pipe nobody reads (closed)
    std::string outputs = "std";  // its output files in the folder: NAME-out.txt, NAME-err.txt
    std::vector<std::string> environment{};  // NAME=VALUE lines added to the test's own
};

// The program started with its output in files; Wait() collects them.
class CliRun {
public:
    CliRun(const std::vector<std::string>& args, const TempDir& dir, const RunOptions& options)
        : out_(dir.File(options.outputs + "-out.txt")), err_(dir.File(options.outputs + "-err.txt")) {
        std::vector<std::string> all{VIDMORPH_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The leak check at exit needs a thread of its own: without threads it is off.
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (!options.withoutThreads || std::string_view(*e).substr(0, 13) != "ASAN_OPTIONS=")
                environment.emplace_back(*e);
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        if (options.withoutThreads) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
        }
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {  // only async-signal-safe calls until exec
            int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int ends[2];
            if (options.closedStdout) {
                if (pipe(ends) != 0) _exit(126);
                close(ends[0]);
                o = ends[1];
            }
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
            if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
            if (options.withoutThreads) {
                if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                    _exit(126);
                const rlimit one{1, 1};
                if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    pid_t Pid() const { return pid_; }
    Outcome Wait() {
        Outcome o;
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = ReadAll(out_);
        o.err = ReadAll(err_);
        return o;
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
};

inline Outcome RunCli(const std::vector<std::string>& args, const TempDir& dir, const RunOptions& options = {}) {
    CliRun run(args, dir, options);
    if (options.whileRunning && run.Pid() > 0) options.whileRunning(run.Pid());
    return run.Wait();
}

// A suite's files in one folder made for it; each test writes into a
// fresh `out` folder inside.
class CliFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = new TempDir(); }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        out = dir->Path() / ("out-" + std::to_string(counter++));
        std::filesystem::create_directories(out);
    }
    static std::string File(const std::string& name) { return dir->File(name); }
    // The names in the test's output folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline TempDir* dir = nullptr;
    static inline int counter = 0;
    std::filesystem::path out;
};

}  // namespace vidmorph::clitest
