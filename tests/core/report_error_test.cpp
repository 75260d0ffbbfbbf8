/*
 * Tests compose_error_report, which builds the text ReportError shows, and ReportError itself. The
 * text is the formatted message, then for a non-zero code a SystemCode/Info part with the system's
 * message, then a Continue? question, each step cut to 1023 UTF-16 units. ReportError asks this as
 * a Yes/No warning through the installed prompter, returns 6 on Yes, and ends the process with
 * status 0 on No.
 */
#include "core/report_error.h"
#include "core/var_container.h"
#include "tests/support/scripted_prompter.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {
std::string compose(int code, std::string_view format) {
    // The empty braces pass no format arguments.
    return compose_error_report(code, format, {});
}
} // namespace

TEST(ReportError, Compose_AddsSystemPartOnlyForNonZeroCode) {
    EXPECT_EQ(compose(0, "Open failed"), "Open failed\r\nContinue?");
    EXPECT_EQ(compose(ENOENT, "Open failed"), std::string("Open failed\r\nSystemCode:2 Info:") +
                                                  std::strerror(ENOENT) + "\r\nContinue?");
    // An empty message still leaves the line break before the question.
    EXPECT_EQ(compose(0, ""), "\r\nContinue?");
}

TEST(ReportError, Compose_CutsEveryStepTo1023Units) {
    // The message fills the buffer, so nothing else fits.
    EXPECT_EQ(compose(0, std::string(2000, 'x')), std::string(1023, 'x'));
    const std::string near(1015, 'x');
    // 1015 units leave room for 8 more, so only the line break and the first six letters of the
    // question fit, ending at 1023.
    EXPECT_EQ(compose(0, near), near + std::string("\r\nContinue?").substr(0, 8));
    // The limit counts UTF-16 units, not bytes: 1023 two-byte characters fit.
    std::string wide;
    for (int i = 0; i < 1100; ++i)
        wide += "\xC3\xA9";
    // Each two-byte UTF-8 character is one UTF-16 unit, so 1023 characters survive, which is 2046
    // bytes.
    EXPECT_EQ(compose(0, wide), wide.substr(0, 2046));
    // A character outside the BMP is two units and is never cut in half.
    std::string pairs;
    for (int i = 0; i < 600; ++i)
        pairs += "\xF0\x9F\x98\x80";
    // Each four-byte character is two units: 511 fill 1022, the 512th would need 1024 and is
    // dropped whole, and the one unit left takes the carriage return.
    EXPECT_EQ(compose(0, pairs), pairs.substr(0, 511 * 4) + "\r");
}

TEST(ReportError, AsksYesNoWarningWithCaptionAndTakesErrnoFirst) {
    ScriptedPrompter prompts;
    prompts.answer({PromptAnswer::Yes});
    // errno is set before the call so the report takes it as the system code before formatting can
    // change it.
    errno = ENOENT;
    EXPECT_EQ(ReportError("Can't open <%s>", std::string("a.cpk")), 6);
    ASSERT_EQ(prompts.count(), 1u);
    const auto q = prompts.questions()[0];
    EXPECT_EQ(q.caption, " Message:");
    EXPECT_EQ(q.buttons, PromptButtons::YesNo);
    EXPECT_EQ(q.icon, PromptIcon::Warning);
    EXPECT_EQ(q.text, std::string("Can't open <a.cpk>\r\nSystemCode:2 Info:") +
                          std::strerror(ENOENT) + "\r\nContinue?");
}

TEST(ReportError, MissingTableKey_ReportsTheKeyThenAnEmptyMessage) {
    ScriptedPrompter prompts;
    errno = 0;
    // The missing key makes the lookup raise its own report naming the key, and the empty text it
    // yields then gives a second prompt holding only the question.
    ReportError(string_table->get("NoSuchKeyAnywhere"));
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.questions()[0].text,
              "Couldn't find <NoSuchKeyAnywhere> in var_container\r\nContinue?");
    EXPECT_EQ(prompts.questions()[1].text, "\r\nContinue?");
}

TEST(ReportErrorDeathTest, AnswerNo_EndsTheProcessAtOnce) {
    // The threadsafe style runs the death check in a fresh run of the test binary, which the
    // worker-thread case needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto report_and_answer_no = [](bool from_worker) {
        ScriptedPrompter prompts;
        prompts.answer({PromptAnswer::No});
        auto report = [] {
            ReportError("fatal");
            // Had ReportError returned after No, this line would write to stderr and the exit code
            // 3 below would fail the check.
            std::fprintf(stderr, "went on after No\n");
        };
        if (from_worker)
            std::thread(report).join();
        else
            report();
        std::exit(3);
    };
    // Exit code 0 with empty stderr, from the main thread and from a worker, shows No ends the
    // process inside ReportError.
    EXPECT_EXIT(report_and_answer_no(false), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(report_and_answer_no(true), ::testing::ExitedWithCode(0), "^$");
}
