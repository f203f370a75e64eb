/*
 * Checks that system errors, given as errno values, as text or as a resolver code, come out as
 * Chinese with the system's own wording in brackets, and that text without a known translation is
 * left as it is.
 */
#include "base/SystemError.h"

#include <cerrno>
#include <netdb.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The tests run under C.UTF-8, where the system speaks English.
TEST(SystemError, AChineseLineWithTheSystemsOwnTextBesideIt) {
    // 9999 is no known errno, so the Chinese part carries the number itself.
    const struct {
        int error;
        const char16_t* expected;
    } cases[] = {
        {ECONNREFUSED, u"连接被拒绝 (Connection refused)"},
        {ETIMEDOUT, u"连接超时 (Connection timed out)"},
        {ENOSPC, u"磁盘已满 (No space left on device)"},
        {9999, u"系统错误 9999 (Unknown error 9999)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemError::text(c.error), QString::fromUtf16(c.expected)) << c.error;
}

TEST(SystemError, TextsTheSystemGaveAreExplainedWhereKnown) {
    const struct {
        const char16_t* given;
        const char16_t* expected;
    } cases[] = {
        {u"Permission denied", u"没有权限 (Permission denied)"},
        {u"connection refused", u"连接被拒绝 (connection refused)"}, // Qt's own capitals vary
        {u"Unknown error", u"Unknown error"},                        // no value: as it is
        {u"权限不够", u"权限不够"},                                  // a system in Chinese
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemError::explained(QString::fromUtf16(c.given)),
                  QString::fromUtf16(c.expected));
    // A system text that is already Chinese stands alone, without brackets or a second wording.
    EXPECT_EQ(SystemError::beside(u"连接被拒绝"_s, u"拒绝连接"_s), u"拒绝连接"_s);
    // Resolver codes are a separate set from errno, so they go through their own lookup.
    EXPECT_EQ(SystemError::lookupText(EAI_NONAME),
              u"找不到这个主机名 (Name or service not known)"_s);
}

} // namespace
