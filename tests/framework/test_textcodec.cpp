/*
 * Checks the text conversions between UTF-8 and CP936 and between UTF-8 and UTF-16LE. Known pairs
 * go one way and come back unchanged, and each bad input makes the call return false without
 * touching the output string. Long input grows the output to exactly the expected size. Four
 * threads convert at the same time, each also making a failing call, and none of them disturbs
 * another.
 */
#include "framework/textcodec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(TextCodec, Cp936RoundTripsChineseAsciiAndTheEuroSign)
{
    struct Case {
        std::string utf8;
        std::string cp936;
    };
    const std::vector<Case> cases = {
        {"遥测", "\xD2\xA3\xB2\xE2"},
        {"Dev0/点1", "Dev0/\xB5\xE3" "1"},
        {"€", "\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string narrow;
        // ASSERT ends this test at the first failed conversion; streaming the input names the
        // failing case in the report.
        ASSERT_TRUE(Utf8ToCp936(c.utf8, narrow)) << c.utf8;
        EXPECT_EQ(narrow, c.cp936);
        std::string back;
        ASSERT_TRUE(Cp936ToUtf8(narrow, back));
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(TextCodec, Utf16LeHasTwoBytesPerUnitLowByteFirst)
{
    std::string wide;
    ASSERT_TRUE(Utf8ToUtf16Le("A遥😀", wide));
    EXPECT_EQ(wide, std::string("A\0\x65\x90\x3D\xD8\x00\xDE", 8));
    std::string back;
    ASSERT_TRUE(Utf16LeToUtf8(wide, back));
    EXPECT_EQ(back, "A遥😀");
}

TEST(TextCodec, FailuresAreReportedAndLeaveTheOutputAlone)
{
    struct Case {
        const char* what;
        bool (*convert)(std::string_view, std::string&);
        std::string input;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8", Utf8ToCp936, "ok\xFF"},
        {"UTF-8 cut inside a character", Utf8ToCp936, "\xE9\x81"},
        {"a character CP936 lacks", Utf8ToCp936, "😀"},
        {"CP936 cut inside a character", Cp936ToUtf8, "\xD2"},
        {"invalid UTF-8 to UTF-16", Utf8ToUtf16Le, "\xC0\x80"},
        {"odd UTF-16 length", Utf16LeToUtf8, std::string("A\0B", 3)},
        {"lone surrogate", Utf16LeToUtf8, std::string("\x00\xD8", 2)},
    };
    for (const Case& c : cases) {
        // The output is preset to a marker so the test can see that a failed call neither clears
        // it nor leaves a partial result in it.
        std::string out = "kept";
        EXPECT_FALSE(c.convert(c.input, out)) << c.what;
        EXPECT_EQ(out, "kept") << c.what;
    }
}

TEST(TextCodec, LongTextGrowsTheOutput)
{
    std::string utf8;
    // Each repeat holds one CJK character and one ASCII letter. In CP936 that is 2 + 1 bytes, so
    // 20000 repeats give 60000. In UTF-16LE it is two units of two bytes, so they give 80000.
    for (int i = 0; i < 20000; ++i)
        utf8 += "测a";
    std::string narrow;
    ASSERT_TRUE(Utf8ToCp936(utf8, narrow));
    EXPECT_EQ(narrow.size(), 60000u);
    std::string wide;
    ASSERT_TRUE(Utf8ToUtf16Le(utf8, wide));
    EXPECT_EQ(wide.size(), 80000u);
    std::string back;
    ASSERT_TRUE(Cp936ToUtf8(narrow, back));
    EXPECT_EQ(back, utf8);
}

TEST(TextCodec, ThreadsConvertAtTheSameTime)
{
    std::vector<std::thread> threads;
    // There is one counter per thread, so no two threads write the same element and no lock is
    // needed; the counters are read only after every join.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                std::string narrow, back;
                const std::string text = "遥信" + std::to_string(i);
                if (!Utf8ToCp936(text, narrow) || !Cp936ToUtf8(narrow, back) || back != text)
                    ++failures[size_t(t)];
                // A failure must not leave a half state for the next call of the thread.
                Utf8ToCp936("\xFF", narrow);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
