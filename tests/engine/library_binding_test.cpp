// The start-up check of the codec libraries, with a probe that can make each
// library fail.
#include "library_binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vidmorph {
namespace {

// Exercises the binding of the codec libraries, which is state of the whole process, by passing
// BindCodecLibraries a probe that reports the real libraries with one chosen fault. Each test
// starts unbound, attempts a binding and reads the outcome from LibrariesBound, LibraryBound and
// BindError. A call made while the libraries are bound returns at once without probing, so a test
// has to unbind before it can try another probe. Tear-down unbinds for the same reason, then
// restores the real binding.
class LibraryBinding : public ::testing::Test {
protected:
    void SetUp() override { UnbindCodecLibraries(); }
    void TearDown() override {
        UnbindCodecLibraries();
        ASSERT_TRUE(BindCodecLibraries("", true));  // the other tests need the real binding
    }

    // The real libraries, except that `broken` has the wrong major version or
    // lacks `missingEntry`.
    static TLibraryProbe Probe(int broken = -1, std::string missingEntry = {}, int* calls = nullptr) {
        const TLibraryProbe real = RealLibraryProbe();
        TLibraryProbe p;
        // Captured by value because the lambdas outlive this call. `calls` is a pointer, though,
        // so the caller's counter must live as long as the probe; it counts version queries, not
        // entry look-ups.
        p.RuntimeVersion = [=](TCodecLibrary l) {
            if (calls) ++*calls;
            const unsigned v = real.RuntimeVersion(l);
            // FFmpeg packs a version as major << 16 | minor << 8 | micro, so adding 1 << 16 turns
            // major 59 into 60. With a missing entry given the version stays right, so that the
            // failure comes from the look-up instead. The default `broken` of -1 matches no
            // library.
            return static_cast<int>(l) == broken && missingEntry.empty() ? v + (1u << 16) : v;
        };
        p.HasEntry = [=](TCodecLibrary l, const TRequiredEntry& entry) {
            if (static_cast<int>(l) == broken && entry.Name == missingEntry) return false;
            return real.HasEntry(l, entry);
        };
        return p;
    }
};

TEST_F(LibraryBinding, RealLibrariesAreUsableAndASecondCallChangesNothing) {
    ASSERT_TRUE(BindCodecLibraries("", true));
    EXPECT_TRUE(LibrariesBound());
    EXPECT_EQ(BindError(), "");
    for (int i = 0; i < CODEC_LIBRARY_COUNT; ++i) EXPECT_TRUE(LibraryBound(static_cast<TCodecLibrary>(i)));
    int calls = 0;
    EXPECT_TRUE(BindCodecLibraries("", true, Probe(0, {}, &calls)));  // would fail, but is not asked
    EXPECT_EQ(calls, 0);
}

TEST_F(LibraryBinding, FirstUnusableLibraryNamesTheFailure) {
    const struct {
        TCodecLibrary library;
        const char* versioned;
        const char* plain;
    } cases[] = {
        {TCodecLibrary::Codec, "libavcodec.so.59", "libavcodec.so"},
        {TCodecLibrary::Format, "libavformat.so.59", "libavformat.so"},
        {TCodecLibrary::Utility, "libavutil.so.57", "libavutil.so"},
        {TCodecLibrary::Scaling, "libswscale.so.6", "libswscale.so"},
        {TCodecLibrary::Resampling, "libswresample.so.4", "libswresample.so"},
    };
    for (const auto& c : cases) {
        const int index = static_cast<int>(c.library);
        for (bool versioned : {true, false}) {
            // No unbinding is needed between rounds: a failed attempt leaves nothing bound, so the
            // next one probes again.
            EXPECT_FALSE(BindCodecLibraries("", versioned, Probe(index)));
            EXPECT_FALSE(LibrariesBound());
            // The flag decides which file name the message shows; the fault is the same in both
            // rounds.
            const std::string name = versioned ? c.versioned : c.plain;
            // Just the start is compared, which keeps the test independent of the version details
            // that follow.
            EXPECT_THAT(BindError(), ::testing::StartsWith("Load libraray " + name + " error: version "));
            EXPECT_EQ(LibraryError(c.library), BindError());
            // Nothing stays bound after a failed attempt.
            for (int i = 0; i < CODEC_LIBRARY_COUNT; ++i)
                EXPECT_FALSE(LibraryBound(static_cast<TCodecLibrary>(i))) << name << " " << i;
        }
    }
}

TEST_F(LibraryBinding, MissingEntryNamesEntryAndFile) {
    // The version passes here and the entry look-up fails. The message joins entry and file as
    // name@file, and its ending depends on the library: an encoder for the codec library (0), a
    // muxer for the format library (1).
    EXPECT_FALSE(BindCodecLibraries("", true, Probe(0, "libx264")));
    EXPECT_EQ(BindError(), "Load function libx264@libavcodec.so.59 error: no encoder of that name in this build");
    EXPECT_FALSE(BindCodecLibraries("", false, Probe(1, "psp")));
    EXPECT_EQ(BindError(), "Load function psp@libavformat.so error: no muxer of that name in this build");
    // A later attempt with everything present succeeds.
    EXPECT_TRUE(BindCodecLibraries("", true, Probe()));
    // Success also clears the text the failed attempts left.
    EXPECT_EQ(BindError(), "");
}

TEST_F(LibraryBinding, LegacyEncoderNamesAreCheckedUnderTheirCurrentNames) {
    EXPECT_EQ(ResolveLegacyCodecName("libfaac"), "aac");
    EXPECT_EQ(ResolveLegacyCodecName("mpeg4aac"), "aac");
    EXPECT_EQ(ResolveLegacyCodecName("libamr_nb"), "libopencore_amrnb");
    // A name without a newer equivalent comes back unchanged.
    EXPECT_EQ(ResolveLegacyCodecName("libx264"), "libx264");
    const auto& codec = RequiredEntries(TCodecLibrary::Codec);
    EXPECT_THAT(codec, ::testing::Contains(::testing::Field(&TRequiredEntry::Name, "libopencore_amrnb")));
    EXPECT_THAT(codec, ::testing::Not(::testing::Contains(::testing::Field(&TRequiredEntry::Name, "libfaac"))));
}

// Binding once put the program's folder into PATH for good and changed the
// working directory meanwhile; nothing is searched for on Linux.
TEST_F(LibraryBinding, BindingLeavesWorkingDirectoryAndPathAlone) {
    const auto dir = std::filesystem::temp_directory_path() / "vidmorph_bind_dir";
    // The folder really exists, so a change of working directory into it would succeed and show up
    // below.
    std::filesystem::create_directories(dir);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto savedCwd = std::filesystem::current_path();

    EXPECT_TRUE(BindCodecLibraries(dir.string(), true));
    EXPECT_EQ(std::string(std::getenv("PATH")), savedPath);
    EXPECT_EQ(std::filesystem::current_path(), savedCwd);
    // Without this the next call would find the libraries bound and return true without using its
    // probe.
    UnbindCodecLibraries();
    // The failure path is checked separately, since it too must leave both settings as they were.
    EXPECT_FALSE(BindCodecLibraries(dir.string(), true, Probe(2)));
    EXPECT_EQ(std::string(std::getenv("PATH")), savedPath);
    EXPECT_EQ(std::filesystem::current_path(), savedCwd);

    // Reached even when a check above fails, because EXPECT records the failure and carries on.
    std::filesystem::remove_all(dir);
}

TEST_F(LibraryBinding, DescriptionMarksEveryEntry) {
    // Set-up left the libraries unbound and nothing binds them here, so the description has to
    // work without a prior BindCodecLibraries call.
    const auto lines = DescribeCodecSupport();
    // MatchesRegex must match the whole line; the " *" and " +" parts leave the column padding
    // free.
    EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex(" *encoder +libx264 +available")));
    EXPECT_THAT(lines, ::testing::Contains(::testing::MatchesRegex(" *muxer +psp +available")));
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("libswresample ")));
}

}  // namespace
}  // namespace vidmorph
