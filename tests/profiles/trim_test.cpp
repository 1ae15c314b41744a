// Times as users type them, and what a trim leaves of a file.
#include <gtest/gtest.h>

#include "trim.h"

namespace vidmorph {
namespace {

TEST(Trim, TimeTextsReadAndWrite) {
    struct Case {
        const char* text;
        // No value means the text is refused, which differs from 0, the valid result of "0:00:00".
        std::optional<int64_t> ms;
    };
    // A number alone counts seconds and may pass 59, as 125 does, but after a colon 60 is refused.
    // "01:01:30.250" is 3600 + 60 + 30.25 s, so 3690250 ms.
    const Case cases[] = {
        {"10", 10000},          {"10.5", 10500},        {" 90.25 ", 90250},  {"1:30", 90000},
        {"01:01:30.250", 3690250}, {"0:00:00", 0},      {"125", 125000},     {"1:2", 62000},
        {"", std::nullopt},     {"ten", std::nullopt},  {"-5", std::nullopt}, {"+5", std::nullopt},
        {"1:60", std::nullopt}, {"1:00:60", std::nullopt}, {"1:2:3:4", std::nullopt}, {"1.2345", std::nullopt},
        {"1.", std::nullopt},   {":30", std::nullopt},  {"1e3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTimeText(c.text), c.ms) << "\"" << c.text << "\"";
    EXPECT_EQ(TimeText(90000), "1:30");
    EXPECT_EQ(TimeText(3690250), "1:01:30.250");
    EXPECT_EQ(TimeText(5), "0:00.005");
    // What TimeText writes must read back to the same millisecond; 7322500 is 2 h 2 min 2.5 s, so
    // hours, minutes and a fraction all take part.
    for (const int64_t ms : {0, 999, 61001, 7322500}) EXPECT_EQ(ParseTimeText(TimeText(ms)), ms);
}

TEST(Trim, LengthAndProblems) {
    struct Case {
        TTrim trim;
        int64_t durationMs;
        // Compared only where problem is false, so the 0 in the refused rows is a filler.
        int64_t length;
        bool problem;
    };
    // A duration of 0 stands for an unknown length: {0, 4000} still gives 4000 from its own end,
    // and {15000, 15000} is still refused as empty.
    const Case cases[] = {
        {{}, 60000, 60000, false},
        {{10000, 15000}, 60000, 5000, false},
        {{55000, 90000}, 60000, 5000, false},   // an end past the file's end is its end
        {{10000, {}}, 60000, 50000, false},
        {{10000, {}}, 0, 0, false},             // length unknown
        {{0, 4000}, 0, 4000, false},
        {{60000, {}}, 60000, 0, true},           // a start at the end
        {{61000, 70000}, 60000, 0, true},
        {{20000, 15000}, 60000, 0, true},        // an end before the start
        {{15000, 15000}, 0, 0, true},
    };
    for (const Case& c : cases) {
        // EndMs is optional and is read only when set; an open end runs to the file's end.
        SCOPED_TRACE(std::to_string(c.trim.StartMs) + " to " + (c.trim.EndMs ? std::to_string(*c.trim.EndMs) : "end"));
        EXPECT_EQ(TrimProblem(c.trim, c.durationMs).has_value(), c.problem);
        if (!c.problem) {
            EXPECT_EQ(TrimmedLengthMs(c.trim, c.durationMs), c.length);
        }
    }
}

}  // namespace
}  // namespace vidmorph
