#include "base/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ConfigFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes) {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path();
    }
    QByteArray read() {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("config.ini")); }

    QTemporaryDir m_dir;
};

TEST_F(ConfigFileTest, MatchesKeysIgnoringCaseAndNothingElse) {
    const struct {
        QByteArray content;
        const char* printerId;
    } cases[] = {
        {"printerid=123\r\n", "123"},
        {"PRINTERID=P1\nPrinterID=P2\n", "P1"}, // the first line wins
        {"PrinterID =123\r\n", ""},             // the key ends in a blank
        {" PrinterID=123\r\n", ""},             // nothing is stripped
        {"PrinterID=a=b \r\n", "a=b "},         // everything after the first "="
        {"PrinterID\r\nPrinterID=7", "7"},      // a line without "=" holds no key
        // a lone surrogate in a UTF-16 file hides none of the lines after it
        {QByteArray("\xFF\xFE\x00\xD8\r\0\n\0P\0r\0i\0n\0t\0e\0r\0I\0D\0=\0"
                    "7\0",
                    30),
         "7"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const ConfigFile config = ConfigFile::load(write(c.content));
        EXPECT_TRUE(config.exists());
        EXPECT_EQ(config.value(QStringLiteral("PrinterID")), QString::fromUtf8(c.printerId))
            << c.content.constData();
    }
}

TEST_F(ConfigFileTest, MissingFileIsEmptyAndIsWrittenAsAnEmptyFile) {
    ConfigFile config = ConfigFile::load(path());
    EXPECT_FALSE(config.exists());
    EXPECT_TRUE(config.lines().isEmpty());
    ASSERT_TRUE(config.save(path()));
    EXPECT_EQ(read(), QByteArray());

    config.setValue(QStringLiteral("PrinterID"), QStringLiteral("收银台1"));
    ASSERT_TRUE(config.save(path()));
    EXPECT_EQ(read(), QByteArray("PrinterID=\xCA\xD5\xD2\xF8\xCC\xA8"
                                 "1\r\n")); // GBK
}

TEST_F(ConfigFileTest, RewritesInTheEncodingItWasReadInKeepingOtherLines) {
    const struct {
        QByteArray content;
        QByteArray expected;
    } cases[] = {
        // a file without a closing break keeps it so
        {"; \xD7\xA2\xCA\xCD\r\nprinterid=\r\nCloseWindow=5",
         "; \xD7\xA2\xCA\xCD\r\nprinterid=P9\r\nCloseWindow=5"},
        {"\xEF\xBB\xBF"
         "a=\xE4\xB8\xAD\n",
         // a new line takes the file's own line break
         "\xEF\xBB\xBF"
         "a=\xE4\xB8\xAD\nPrinterID=P9\n"},
        {QByteArray("\xFF\xFE"
                    "a\0=\0"
                    "1\0",
                    8),
         QByteArray("\xFF\xFE"
                    "a\0=\0"
                    "1\0\r\0\n\0P\0r\0i\0n\0t\0e\0r\0I\0D\0=\0P\0"
                    "9\0",
                    36)},
    };
    for (const auto& c : cases) {
        ConfigFile config = ConfigFile::load(write(c.content));
        config.setValue(QStringLiteral("PrinterID"), QStringLiteral("P9"));
        ASSERT_TRUE(config.save(path()));
        EXPECT_EQ(read(), c.expected);
    }
    EXPECT_EQ(ConfigFile::load(write("\xEF\xBB\xBF"
                                     "a=\xE4\xB8\xAD"))
                  .value(QStringLiteral("A")),
              QStringLiteral("中"));
    EXPECT_EQ(ConfigFile::load(write("a=\xD6\xD0")).value(QStringLiteral("a")),
              QStringLiteral("中"));
}

// Only the first byte-order mark names the encoding; a U+FEFF after it is text (a zero-width
// no-break space), kept on reading and written back: a file saved with one reads back to
// itself.
TEST_F(ConfigFileTest, AByteOrderMarkAfterTheFirstIsTextAndSurvivesARewrite) {
    const QString twoMarks = QString(2, QChar(0xFEFF));
    const struct {
        const char* name;
        QByteArray content;
        QString firstLine;
    } cases[] = {
        {"three UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF", twoMarks},
        {"UTF-8 marks before a key",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a=1\r\n",
         QChar(0xFEFF) + QStringLiteral("a=1")},
        {"two UTF-16LE marks",
         QByteArray("\xFF\xFE\xFF\xFE"
                    "a\0",
                    6),
         QChar(0xFEFF) + QStringLiteral("a")},
        {"two UTF-16BE marks", QByteArray("\xFE\xFF\xFE\xFF\0a", 6),
         QChar(0xFEFF) + QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigFile config = ConfigFile::load(write(c.content));
        ASSERT_EQ(config.lines().size(), 1);
        EXPECT_EQ(config.lines().first(), c.firstLine);
        ASSERT_TRUE(config.save(path()));
        const QByteArray saved = read();
        ASSERT_TRUE(ConfigFile::load(path()).save(path()));
        EXPECT_EQ(read(), saved);
        EXPECT_EQ(ConfigFile::load(path()).lines(), config.lines());
    }
}

TEST_F(ConfigFileTest, ReportsAFileThatCannotBeWritten) {
    const ConfigFile config;
    QString error;
    EXPECT_FALSE(config.save(m_dir.filePath(QStringLiteral("missing/config.ini")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing/config.ini")));
}

// A file that is there but cannot be read (a link that leads nowhere stands in for a file
// without read permission, which root could still read) is Unreadable, says why, and holds no
// lines; a folder by that name likewise.
TEST_F(ConfigFileTest, AFileThatIsThereButCannotBeReadIsNotTakenForAMissingOne) {
    ASSERT_TRUE(QFile::link(path(), path())); // a link to itself
    const ConfigFile looped = ConfigFile::load(path());
    EXPECT_EQ(looped.state(), ConfigFile::State::Unreadable);
    EXPECT_TRUE(looped.exists());
    EXPECT_TRUE(looped.readError().startsWith(path() + QStringLiteral(": ")))
        << looped.readError().toStdString();
    EXPECT_TRUE(looped.lines().isEmpty());

    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_EQ(ConfigFile::load(folder).state(), ConfigFile::State::Unreadable);

    EXPECT_EQ(ConfigFile::load(m_dir.filePath(QStringLiteral("none.ini"))).state(),
              ConfigFile::State::Missing);
}

// A conversion the system cannot set up is an error that names it, never an empty result that
// would pass for an empty text.
TEST(TextCodec, ACodePageThatCannotBeHadIsAnError) {
    const RecodedBytes none =
        Text::recode(QByteArrayLiteral("abc"), "NO-SUCH-CODE-PAGE", "UTF-8", "?", 1);
    EXPECT_FALSE(none.ok());
    EXPECT_TRUE(none.error.startsWith(QStringLiteral("无法从 NO-SUCH-CODE-PAGE 转换到 UTF-8")))
        << none.error.toStdString();
    const RecodedBytes gbk = Text::recode(QByteArrayLiteral("\xD6\xD0?"), "GBK", "UTF-8", "?", 1);
    EXPECT_TRUE(gbk.ok());
    EXPECT_EQ(gbk.bytes, QByteArrayLiteral("\xE4\xB8\xAD?"));
}

} // namespace
