#include "base/TextCodec.h"
#include "editor/ConfigEditorRows.h"
#include "editor/ScriptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class EditorFilesTest : public ::testing::Test {
protected:
    QString path(const char* name = "file.txt") const {
        return m_dir.filePath(QString::fromLatin1(name));
    }
    void write(const QByteArray& bytes, const char* name = "file.txt") const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray read(const char* name = "file.txt") const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files); }

    QTemporaryDir m_dir;
};

const QByteArray kGbk =
    Text::unicodeToAnsi(u"D_TEXT,20,100,打印时间|-1,9,30$\r\nD_HX,0,800|-1,2,3$\r\n"_s);

// Script files are read by their byte-order mark, as GBK without one, and saved in the
// encoding they were read in: a file read and saved again is the same file.
TEST_F(EditorFilesTest, ScriptFilesKeepTheirEncoding) {
    const struct {
        const char* what;
        QByteArray bytes;
        TextEncoding encoding;
    } cases[] = {
        {"GBK", kGbk, TextEncoding::Ansi},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + u"D_TEXT,0,0,打印|-1,9,30$\r\n"_s.toUtf8(),
         TextEncoding::Utf8Bom},
        {"UTF-16LE",
         Text::encodeText(u"D_TEXT,0,0,打印|-1,9,30$\r\nSET_Y,-1|10,-1,-1$\r\n"_s,
                          TextEncoding::Utf16Le),
         TextEncoding::Utf16Le},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        const ScriptFileText text = ScriptFile::load(path());
        ASSERT_TRUE(text.ok()) << text.error.toStdString();
        EXPECT_EQ(text.encoding, c.encoding);
        EXPECT_TRUE(text.lines.first().startsWith(u"D_TEXT,"_s));
        EXPECT_TRUE(text.lines.first().contains(u"打印"_s));
        QString error;
        ASSERT_TRUE(ScriptFile::save(path("copy.txt"), text.lines, text.encoding, &error));
        EXPECT_EQ(read("copy.txt"), c.bytes);
    }
    const ScriptFileText missing = ScriptFile::load(path("none.txt"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.startsWith(path("none.txt") + u": "_s));
}

// A save that fails part-way (here the file-size limit stands in for a full disk) leaves the
// old file whole and no temporary file beside it.
TEST_F(EditorFilesTest, AFailedSaveLeavesTheOldFileWhole) {
    write(kGbk);
    QStringList long_script;
    for (int i = 0; i < 200; ++i)
        long_script << u"D_TEXT,20,100,一行又一行|-1,9,30$"_s;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString scriptError;
    const bool scriptSaved =
        ScriptFile::save(path(), long_script, TextEncoding::Ansi, &scriptError);

    write("PrinterID=P1\r\n", "config.ini");
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    rows.setValue(0, QString(400, u'x'));
    QString configError;
    const auto configOutcome = rows.write(path("config.ini"), &configError);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(scriptSaved);
    EXPECT_TRUE(scriptError.startsWith(path() + u": "_s)) << scriptError.toStdString();
    EXPECT_EQ(read(), kGbk);
    EXPECT_EQ(configOutcome, ConfigEditorRows::WriteOutcome::Failed);
    EXPECT_EQ(read("config.ini"), "PrinterID=P1\r\n");
    EXPECT_EQ(files(), (QStringList{u"config.ini"_s, u"file.txt"_s}));
}

// The configuration editor's rows: what each menu item does to them and what is written back.
TEST_F(EditorFilesTest, ConfigRowsAreWrittenInTheirOrderAndEncoding) {
    enum Op {
        None,
        ChangeFirst,
        AddUrl,
        AddCloseWindow,
        AddEmpty,
        AddTwice,
        DeleteTitle,
        DeleteSecond
    };
    const struct {
        const char* what;
        QByteArray before;
        Op op;
        ConfigEditorRows::WriteOutcome outcome;
        QByteArray after;
    } cases[] = {
        {"no change: a GBK file stays byte for byte",
         Text::unicodeToAnsi(u"PrinterID=店01\r\nCloseWindow=10\r\n"_s), None,
         ConfigEditorRows::WriteOutcome::Unchanged,
         Text::unicodeToAnsi(u"PrinterID=店01\r\nCloseWindow=10\r\n"_s)},
        {"no change: line feeds, no closing break, a line without =",
         "PrinterID=P1\n# note\nCloseWindow=10", None, ConfigEditorRows::WriteOutcome::Unchanged,
         "PrinterID=P1\n# note\nCloseWindow=10"},
        {"a changed GBK value is written in GBK", Text::unicodeToAnsi(u"PrinterID=店01\r\n"_s),
         ChangeFirst, ConfigEditorRows::WriteOutcome::Written,
         Text::unicodeToAnsi(u"PrinterID=新店\r\n"_s)},
        {"a UTF-8 file with its mark keeps it", "\xEF\xBB\xBFPrinterID=P1\r\n# note\r\n",
         ChangeFirst, ConfigEditorRows::WriteOutcome::Written,
         "\xEF\xBB\xBF" + u"PrinterID=新店\r\n# note\r\n"_s.toUtf8()},
        {"PrinterInfoURL is there in small letters: nothing added",
         "PrinterID=P1\r\nprinterinfourl=http://x\r\n", AddUrl,
         ConfigEditorRows::WriteOutcome::Unchanged, "PrinterID=P1\r\nprinterinfourl=http://x\r\n"},
        {"PrinterInfoURL missing: added last", "PrinterID=P1\r\n", AddUrl,
         ConfigEditorRows::WriteOutcome::Written, "PrinterID=P1\r\nPrinterInfoURL=\r\n"},
        {"CloseWindow missing: added last", "PrinterID=P1\r\n", AddCloseWindow,
         ConfigEditorRows::WriteOutcome::Written, "PrinterID=P1\r\nCloseWindow=\r\n"},
        {"an empty key adds nothing", "PrinterID=P1\r\n", AddEmpty,
         ConfigEditorRows::WriteOutcome::Unchanged, "PrinterID=P1\r\n"},
        {"a key may be added twice", "PrinterID=P1\r\n", AddTwice,
         ConfigEditorRows::WriteOutcome::Written, "PrinterID=P1\r\nX=\r\nX=\r\n"},
        {"the title row is no data row", "PrinterID=P1\r\n", DeleteTitle,
         ConfigEditorRows::WriteOutcome::Unchanged, "PrinterID=P1\r\n"},
        {"deleting grid row 2", "A=1\r\nB=2\r\nC=3\r\n", DeleteSecond,
         ConfigEditorRows::WriteOutcome::Written, "A=1\r\nC=3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.before, "config.ini");
        ConfigEditorRows rows;
        rows.load(path("config.ini"));
        ASSERT_EQ(rows.state(), ConfigFile::State::Loaded);
        switch (c.op) {
        case None:
            break;
        case ChangeFirst:
            rows.setValue(0, u"新店"_s);
            break;
        case AddUrl:
            rows.addPresetKey(u"PrinterInfoURL"_s);
            break;
        case AddCloseWindow:
            rows.addPresetKey(u"CloseWindow"_s);
            break;
        case AddEmpty:
            EXPECT_FALSE(rows.addRow(QString()));
            break;
        case AddTwice:
            EXPECT_TRUE(rows.addRow(u"X"_s));
            EXPECT_TRUE(rows.addRow(u"X"_s));
            break;
        case DeleteTitle:
            EXPECT_FALSE(rows.deleteGridRow(0));
            break;
        case DeleteSecond:
            EXPECT_TRUE(rows.deleteGridRow(2));
            break;
        }
        QString error;
        EXPECT_EQ(rows.write(path("config.ini"), &error), c.outcome) << error.toStdString();
        EXPECT_EQ(read("config.ini"), c.after);
    }
}

// A config.ini that is there but cannot be read is never replaced.
TEST_F(EditorFilesTest, AnUnreadableConfigIsNotWritten) {
    ASSERT_TRUE(QFile::link(path("config.ini"), path("config.ini"))); // a link to itself
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    EXPECT_EQ(rows.state(), ConfigFile::State::Unreadable);
    rows.addPresetKey(u"CloseWindow"_s);
    QString error;
    EXPECT_EQ(rows.write(path("config.ini"), &error), ConfigEditorRows::WriteOutcome::Unreadable);
    EXPECT_TRUE(error.startsWith(path("config.ini"))) << error.toStdString();
    EXPECT_EQ(QFileInfo(path("config.ini")).symLinkTarget(), path("config.ini"));
}

} // namespace
