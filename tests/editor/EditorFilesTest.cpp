/*
 * Drives the saving of script files and of config.ini against real files in a temporary folder,
 * and compares the result byte for byte with what was expected. A typical test writes raw bytes,
 * loads them through ScriptFile or ConfigEditorRows, edits the lines or rows in memory, saves, and
 * reads the file back without the classes under test. The recurring rule is that an edit touches
 * its own line and nothing else, and that a refused save leaves the disk as it was. Two tests
 * change state of the whole process, the file-size limit with its signal and the effective user,
 * and put it back before they check results.
 */
#include "base/FileWrite.h"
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
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// gtest builds a new fixture object for each test, so each one starts with an empty folder and the
// same file names can be used again without clashing.
class EditorFilesTest : public ::testing::Test {
protected:
    QString path(const char* name = "file.txt") const {
        return m_dir.filePath(QString::fromLatin1(name));
    }
    // The ASSERT macros return from this helper only, so the calling test goes on after a failed
    // write. The QFile closes at the end of the scope, which puts the bytes on disk before
    // anything loads them.
    void write(const QByteArray& bytes, const char* name = "file.txt") const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The marker text tells a file that is not there from an empty one; a test that expects no
    // file compares with it.
    QByteArray read(const char* name = "file.txt") const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // QDir sorts by name by default, so an expected list must be in that order: config.ini before
    // file.txt.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files); }

    QTemporaryDir m_dir;
};

const QByteArray kGbk =
    Text::unicodeToAnsi(u"D_TEXT,20,100,打印时间|-1,9,30$\r\nD_HX,0,800|-1,2,3$\r\n"_s);

// Script files are read by their byte-order mark, as GBK without one, and saved in the
// encoding they were read in: a file read and saved again is the same file.
TEST_F(EditorFilesTest, ScriptFilesKeepTheirEncoding) {
    // The broken bytes are chosen to have no GBK reading: 0x81 opens a two-byte character, but the
    // space after it (0x20) lies below the second-byte range, which starts at 0x40, and 0xFF opens
    // none. That case has 打印 in its second line so that the common check below holds for it too.
    // U+2028 is Unicode's line separator; the round trip must not turn it into a line break of the
    // file.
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
        // As zeb-render reads it: valid UTF-8 without a mark is UTF-8.
        {"UTF-8 without BOM", u"D_TEXT,0,0,打印 ZEB 测试小票|-1,9,30$\n"_s.toUtf8(),
         TextEncoding::Utf8},
        {"closing empty lines", Text::unicodeToAnsi(u"D_TEXT,0,0,打印|-1,9,30$\r\n\r\n\r\n"_s),
         TextEncoding::Ansi},
        {"U+2028 inside a UTF-16 line",
         Text::encodeText(u"D_TEXT,0,0,打印\u2028x|-1,9,30$\r\n"_s, TextEncoding::Utf16Le),
         TextEncoding::Utf16Le},
        {"bytes that are no GBK, no closing break",
         QByteArray("D_TEXT,0,0,\x81 bad\xFF|-1,9,30$\r\nD_TEXT,0,0,") +
             Text::unicodeToAnsi(u"打印"_s) + "|-1,9,30$",
         TextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        const ScriptFileText text = ScriptFile::load(path());
        ASSERT_TRUE(text.ok()) << text.error.toStdString();
        EXPECT_EQ(text.file.encoding(), c.encoding);
        // A byte-order mark left in the text would stand before D_TEXT and fail this check.
        EXPECT_TRUE(text.file.text(0).startsWith(u"D_TEXT,"_s));
        EXPECT_TRUE(text.file.texts().join(u'\n').contains(u"打印"_s));
        QString error;
        // Saved under a second name, so the bytes compared below come from this save and cannot be
        // the ones the test wrote itself.
        ASSERT_TRUE(
            text.file.save(path("copy.txt"), text.file.lines(), text.file.encoding(), &error));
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
    // Each line takes 33 bytes in GBK (23 ASCII characters and five Chinese ones of two bytes), so
    // 200 lines come to 6600 bytes before their breaks, far above the limit of 256 set below.
    QStringList long_script;
    for (int i = 0; i < 200; ++i)
        long_script << u"D_TEXT,20,100,一行又一行|-1,9,30$"_s;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going beyond the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG instead, the error whose text is checked below.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down; the hard one stays, so the old value can be set again without
    // privileges. 256 bytes leave room for the 14 bytes of config.ini written below, but not for
    // either of the saves under test.
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString scriptError;
    QList<TextLines::Line> lines;
    for (const QString& line : long_script)
        lines.append({line, -1});
    const bool scriptSaved = TextLines().save(path(), lines, TextEncoding::Ansi, &scriptError);

    write("PrinterID=P1\r\n", "config.ini");
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    // 400 characters after "PrinterID=" make 410 bytes, so this save meets the limit as well.
    rows.setValue(0, QString(400, u'x'));
    QString configError;
    const auto configOutcome = rows.write(path("config.ini"), &configError);
    // The limit holds for every file the process writes, a test report included, so it is lifted
    // before the first check that may report something. The outcomes are kept in variables for
    // that reason.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(scriptSaved);
    // The cause in words, not "Unknown error".
    EXPECT_EQ(scriptError, path() + u": 文件太大 (File too large)"_s);
    EXPECT_EQ(configError, path("config.ini") + u": 文件太大 (File too large)"_s);
    EXPECT_EQ(read(), kGbk);
    EXPECT_EQ(configOutcome, ConfigEditorRows::WriteOutcome::Failed);
    EXPECT_EQ(read("config.ini"), "PrinterID=P1\r\n");
    EXPECT_EQ(files(), (QStringList{u"config.ini"_s, u"file.txt"_s}));
}

// The configuration editor's rows: what each menu item does to them and what is written back.
TEST_F(EditorFilesTest, ConfigRowsAreWrittenInTheirOrderAndEncoding) {
    // The two deletions use grid row numbers, where row 0 is the title and data row n is grid row
    // n + 1. setValue() counts data rows from 0, so ChangeFirst passes 0, while DeleteSecond
    // passes 2 and removes B=2 from A, B, C.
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
    // Where the outcome is Unchanged, `after` repeats `before`: a write with nothing to do must
    // not even tidy up line breaks or add a missing last one.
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
        // Every operation is followed by a write, also those that were refused; these must not
        // leave the rows marked as changed.
        EXPECT_EQ(rows.write(path("config.ini"), &error), c.outcome) << error.toStdString();
        EXPECT_EQ(read("config.ini"), c.after);
    }
}

// The lines nobody changed are written back byte for byte: bytes that are no GBK (read as
// U+FFFD) and each line's own break survive an edit of another line.
TEST_F(EditorFilesTest, UnchangedLinesAreWrittenBackByteForByte) {
    // The space after \x81 is needed twice over: it cannot complete a GBK character, and it ends
    // the hex escape, which would otherwise take in b, a and d as further digits.
    const QByteArray config = "Comment=\x81 bad\xFF\r\nCloseWindow=5\nPrinterID=P1\r\n";
    write(config, "config.ini");
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    // Both stray bytes read as the same U+FFFD, so the text no longer tells 0x81 from 0xFF.
    // Writing them back needs the bytes as loaded.
    ASSERT_EQ(rows.rows()[0].value, u"\uFFFD bad\uFFFD"_s);
    rows.setValue(1, u"10"_s);
    // GBK has no code for U+FFFD, so an empty result shows that the untouched first row is not
    // counted as unencodable.
    EXPECT_TRUE(rows.check(rows.encoding()).unencodable.isEmpty());
    EXPECT_EQ(rows.write(path("config.ini")), ConfigEditorRows::WriteOutcome::Written);
    EXPECT_EQ(read("config.ini"), "Comment=\x81 bad\xFF\r\nCloseWindow=10\nPrinterID=P1\r\n");

    // A row deleted before a line of the same text keeps the right bytes for the rest.
    write("A=\x81\r\nA=\x82\r\nB=1\r\n", "config.ini");
    // Both A rows now read as A=U+FFFD. Finding a row's bytes by its text would hit the first line
    // and write \x81 for the row that is left, where \x82 belongs.
    rows.load(path("config.ini"));
    EXPECT_TRUE(rows.deleteGridRow(1));
    EXPECT_EQ(rows.write(path("config.ini")), ConfigEditorRows::WriteOutcome::Written);
    EXPECT_EQ(read("config.ini"), "A=\x82\r\nB=1\r\n");

    // 0xFE can open a GBK character, but 0x30 is below the second-byte range, so the pair has no
    // GBK reading.
    const QByteArray script = "D_TEXT,0,0,\xFE\x30|-1,9,30$\r\nD_HX,0,800|-1,2,3$\r\n";
    write(script);
    const ScriptFileText text = ScriptFile::load(path());
    QList<TextLines::Line> lines = text.file.lines();
    // Only the text is replaced; the rest of the entry stays as lines() gave it, and the first
    // line must come back with its raw bytes.
    lines[1].text = u"D_HX,0,576|-1,2,3$"_s;
    QString error;
    ASSERT_TRUE(text.file.save(path(), lines, text.file.encoding(), &error));
    EXPECT_EQ(read(), "D_TEXT,0,0,\xFE\x30|-1,9,30$\r\nD_HX,0,576|-1,2,3$\r\n");
}

// Characters the file's encoding lacks are never written as "?": the rows say which they are,
// a save in that encoding fails saying so, and an encoding that holds them saves them.
TEST_F(EditorFilesTest, TypedCharactersGbkLacksAreNeverReplaced) {
    write("PrinterID=P1\r\nComment=\x81\r\n", "config.ini");
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    rows.setValue(0, u"Café ☕ 한 ☕"_s);
    // é is in GBK and is not listed. ☕ was typed twice but is listed once, in the order of first
    // appearance, and the U+FFFD of the unchanged second row is left out.
    EXPECT_EQ(rows.check(rows.encoding()).unencodable, u"☕한"_s);
    QString error;
    EXPECT_EQ(rows.write(path("config.ini"), &error), ConfigEditorRows::WriteOutcome::Failed);
    EXPECT_EQ(error, path("config.ini") + u": GBK 不能保存这些字符 : ☕한"_s);
    EXPECT_EQ(read("config.ini"), "PrinterID=P1\r\nComment=\x81\r\n");

    rows.setEncoding(TextEncoding::Utf8Bom);
    EXPECT_TRUE(rows.check(rows.encoding()).unencodable.isEmpty());
    EXPECT_EQ(rows.write(path("config.ini")), ConfigEditorRows::WriteOutcome::Written);
    // With a new encoding the raw byte 0x81 cannot be carried over, as it would not be valid
    // UTF-8. The unchanged row is therefore written as its text, with U+FFFD.
    EXPECT_EQ(read("config.ini"),
              "\xEF\xBB\xBF" + u"PrinterID=Café ☕ 한 ☕\r\nComment=\uFFFD\r\n"_s.toUtf8());
    ConfigEditorRows again;
    again.load(path("config.ini"));
    EXPECT_EQ(again.rows()[0].value, u"Café ☕ 한 ☕"_s);

    // Saved in another encoding, the file's line feeds stay line feeds.
    write("A=1\nB=2\n", "config.ini");
    rows.load(path("config.ini"));
    rows.setValue(0, u"☕"_s);
    rows.setEncoding(TextEncoding::Utf16Le);
    EXPECT_EQ(rows.write(path("config.ini")), ConfigEditorRows::WriteOutcome::Written);
    EXPECT_EQ(read("config.ini"), Text::encodeText(u"A=☕\nB=2\n"_s, TextEncoding::Utf16Le));

    // A script line likewise; in UTF-16 it is kept.
    const TextLines none;
    QList<TextLines::Line> lines{{u"D_TEXT,0,0,☕|-1,9,30$"_s, -1}};
    EXPECT_FALSE(none.save(path(), lines, TextEncoding::Ansi, &error));
    // This test has not written file.txt before, so the refused save must not have created it.
    EXPECT_EQ(read(), "<missing>");
    ASSERT_TRUE(none.save(path(), lines, TextEncoding::Utf16Le, &error));
    EXPECT_EQ(ScriptFile::load(path()).file.texts(), QStringList{lines[0].text});
}

// A file above the limit, and a device without end, are refused after a bounded read.
TEST_F(EditorFilesTest, AFileTooLargeForAScriptIsRefused) {
    QFile big(path());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize() lengthens the file without writing its content. One byte above the limit is
    // refused, and exactly kMaxBytes is accepted at the end of this test, so the limit itself is
    // still allowed.
    ASSERT_TRUE(big.resize(ScriptFile::kMaxBytes + 1));
    big.close();
    const ScriptFileText refused = ScriptFile::load(path());
    EXPECT_EQ(refused.error, ScriptFile::tooLargeText(path()));
    EXPECT_EQ(refused.error, path() + u": 文件太大，打印数据文件最大 8 MB"_s);
    // /dev/zero reports a size of 0 and has no end: a check of the file size would let it through
    // and reading to the end would not return. The bytes must be counted while reading.
    EXPECT_EQ(ScriptFile::load(u"/dev/zero"_s).error, ScriptFile::tooLargeText(u"/dev/zero"_s));
    ASSERT_TRUE(big.resize(ScriptFile::kMaxBytes));
    EXPECT_TRUE(ScriptFile::load(path()).ok());
}

// A config.ini in a folder that refuses new files is written in place when the file itself
// may be written; as root the save runs as the unprivileged user "nobody".
TEST_F(EditorFilesTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    QTemporaryDir tree(QDir::tempPath() + u"/zeb-readonly-XXXXXX"_s);
    const QString folder = tree.filePath(u"folder"_s);
    const QString config = folder + u"/config.ini"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PrinterID=P1\r\nComment=\x81\r\n");
    }
    // When the test runs as root the file belongs to root, so "nobody" can write it only through
    // the rights for others.
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(config, all));
    const auto readOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder, readOnlyFolder));
    // QTemporaryDir creates its folder for the owner alone. Without these rights for others the
    // unprivileged user could not reach the folder inside.
    ASSERT_TRUE(QFile::setPermissions(tree.path(), readOnlyFolder | QFileDevice::WriteOwner));

    ConfigEditorRows rows;
    rows.load(config);
    rows.setValue(0, u"P22"_s);
    // Root writes whatever the mode bits say, so the read-only folder would prove nothing without
    // the change of user.
    const bool root = ::geteuid() == 0;
    ASSERT_TRUE(!root || ::seteuid(65534) == 0);
    QString error;
    const auto outcome = rows.write(config, &error);
    QString refused;
    // The counter-check: creating a file here must fail, otherwise the config could have been
    // saved through a new file and a rename.
    const bool created = Files::writeWhole(folder + u"/new.txt"_s, "x", &refused);
    // Only the effective user was changed; the real one is still root, which permits the way back.
    ASSERT_TRUE(!root || ::seteuid(0) == 0);
    // Removing config.ini needs write permission on its folder, so the temporary tree could not be
    // cleaned up without this.
    QFile::setPermissions(folder, readOnlyFolder | QFileDevice::WriteOwner);

    EXPECT_EQ(outcome, ConfigEditorRows::WriteOutcome::Written) << error.toStdString();
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PrinterID=P22\r\nComment=\x81\r\n");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"config.ini"_s});
    EXPECT_FALSE(created);
    EXPECT_EQ(refused, folder + u"/new.txt: 没有权限 (Permission denied)"_s);
}

// A config.ini that is there but cannot be read is never replaced.
TEST_F(EditorFilesTest, AnUnreadableConfigIsNotWritten) {
    // Opening such a link fails for every user with too many levels of links, root included,
    // whereas a file without read permission would still open for root.
    ASSERT_TRUE(QFile::link(path("config.ini"), path("config.ini"))); // a link to itself
    ConfigEditorRows rows;
    rows.load(path("config.ini"));
    EXPECT_EQ(rows.state(), ConfigFile::State::Unreadable);
    // Gives the rows something to save, so that the refusal is not just the outcome of having no
    // change.
    rows.addPresetKey(u"CloseWindow"_s);
    QString error;
    EXPECT_EQ(rows.write(path("config.ini"), &error), ConfigEditorRows::WriteOutcome::Unreadable);
    EXPECT_TRUE(error.startsWith(path("config.ini"))) << error.toStdString();
    // The link still points to itself, so no regular file has taken its place.
    EXPECT_EQ(QFileInfo(path("config.ini")).symLinkTarget(), path("config.ini"));
}

} // namespace
