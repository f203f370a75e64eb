/*
 * Runs a TZEB_Update check in-process against a local HTTP server and judges it by four traces:
 * the message numbers it posts, the paths it requests, the files left in a temporary folder and
 * the offers it reports. The fixture first fills the server, then check() builds the updater as
 * version 4.152, executes it and pumps the event loop so the posted messages reach m_messages.
 * Messages and offers pile up over the checks of one test, so a test that loops over cases clears
 * the numbers between them. Two tests without the fixture cover slash handling and the block
 * parser alone.
 */
#include "update/TZEB_Update.h"

#include "support/LocalHttpServer.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Despite its name this control can ask for a stop: it answers with the current value of a public
// flag, false until a test sets it before running the check.
class NeverStopped final : public BackgroundTask::Control {
public:
    [[nodiscard]] bool stopRequested() const override { return stop; }
    bool stop = false;
};

// Puts the pair inside a CRLF version block, with a line before the block and another pair after
// it, so the parser has to pick out the right line. The argument may hold several lines:
// "zeb_printer=4.1\r\nZEB_Printer=9" yields two competing pairs.
QByteArray versionFile(const char* pair) {
    return QByteArray("[ZEB]\r\n<Version>\r\n") + pair + "\r\nOther=1\r\n</Version>\r\n";
}

// One check of a local update server's "/ZEB_Client/" folder into a temporary program folder.
class UpdateCheckTest : public ::testing::Test {
protected:
    void serve(const QString& name, const QByteArray& body) {
        m_server.setReply(QStringLiteral("/ZEB_Client/") + name, {200, body});
    }
    // `bytes` as `name`, with its signature as that file of version 4.2.
    QByteArray serveSigned(const QString& name, const QByteArray& bytes) {
        serve(name, bytes);
        // The signature does not cover the raw bytes directly but a statement of file name,
        // version and this hex digest. Changing any of the three therefore calls for a new
        // signature.
        const QByteArray digest =
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const QByteArray signature =
            Signing::sign(Signing::statement({name, QStringLiteral("4.2")}, digest),
                          m_keys.privateKeyBase64)
                .toLatin1();
        // The signature sits beside its file under the same name plus ".sig", and its statement
        // carries the server's name for the file, not the name it gets on disk.
        serve(name + QStringLiteral(".sig"), signature);
        return signature;
    }
    // The server's whole folder offering version 4.2.
    void serveNewVersion() {
        serve(QStringLiteral("version.txt"), versionFile("ZEB_Printer=4.2"));
        // Only the program's signature is kept, because tests compare it byte for byte with the
        // downloaded ZEBPrinter_1.exe.sig. The notes below are served without one.
        m_programSignature = serveSigned(QStringLiteral("ZEBPrinter.exe"), "new program");
        serveSigned(QStringLiteral("Update.exe"), "updater");
        serve(QStringLiteral("NewPrinterFunction.txt"), "notes");
    }
    // Returns all numbers gathered since the list was last cleared, not just those of this run.
    // The mode and the server folder vary by test; the running version stays 4.152.
    QList<int> check(int mode = 0, const QString& folder = QStringLiteral("/ZEB_Client/")) {
        UpdateCheckSettings settings;
        settings.publicKeyBase64 = m_keys.publicKeyBase64;
        settings.report = [this](const UpdateOffer& offer) { m_offers.append(offer); };
        const TZEB_Update update(m_dir.path(), m_server.baseUrl() + folder, QStringLiteral("4.152"),
                                 mode, settings);
        update.Execute(m_control);
        // The messages are posted, so they arrive only when events are processed; without this
        // call the returned list could lack them.
        QCoreApplication::processEvents();
        return m_messages.numbers;
    }
    // Folders are listed too, so an unexpected one also shows up, and sorting by name lets tests
    // compare against a fixed list.
    QStringList files() const {
        return QDir(m_dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    QByteArray contents(const QString& name) const {
        // The marker text keeps an absent file apart from one that exists but is empty.
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    LocalHttpServer m_server;
    QTemporaryDir m_dir;
    PostedMessages m_messages;
    NeverStopped m_control;
    // A fresh pair for each test, as the framework builds a new fixture every time; check() passes
    // on the public half and serveSigned() uses the private half.
    Signing::KeyPair m_keys = Signing::generateKeyPair();
    QByteArray m_programSignature;
    QList<UpdateOffer> m_offers;
};

TEST(TZEB_UpdateCreate, FoldersGetTheirClosingSlash) {
    // Execute is not called here, so the host serves only as text. The second object shows that a
    // slash already present is not doubled.
    const TZEB_Update plain(QStringLiteral("/opt/zeb"), QStringLiteral("http://h:1/ZEB_Client"),
                            QStringLiteral("4.152"), 0);
    EXPECT_EQ(plain.AppPath(), QStringLiteral("/opt/zeb/"));
    EXPECT_EQ(plain.DURL(), QStringLiteral("http://h:1/ZEB_Client/"));
    const TZEB_Update closed(QStringLiteral("/opt/zeb/"), QStringLiteral("http://h:1/ZEB_Client/"),
                             QStringLiteral("4.152"), 0);
    EXPECT_EQ(closed.AppPath(), QStringLiteral("/opt/zeb/"));
    EXPECT_EQ(closed.DURL(), QStringLiteral("http://h:1/ZEB_Client/"));
}

TEST(TZEB_UpdateBlocks, GetControlEditorKeyStrTakesTheLinesBetweenTheFirstMarkers) {
    const QStringList source{QStringLiteral("x"),          QStringLiteral("<VERSION>"),
                             QStringLiteral("<k>"),        QStringLiteral("a=1"),
                             QStringLiteral("</K>"),       QStringLiteral("b=2"),
                             QStringLiteral("</version>"), QStringLiteral("</Version>")};
    // The old entry must vanish: a successful call replaces the list instead of appending to it.
    QStringList out{QStringLiteral("old")};
    EXPECT_EQ(TZEB_Update::GetControlEditorKeyStr(source, out, QStringLiteral("<Version>"),
                                                  QStringLiteral("</Version>"), QString()),
              1);
    // Entries 2 to 5, from "<k>" to "b=2". The start matches "<VERSION>" at 1 and the end
    // "</version>" at 6, so case is ignored and the later "</Version>" plays no part.
    EXPECT_EQ(out, source.mid(2, 4));
    // With a key the result narrows to the lines between "<k>" and "</K>" inside the outer block,
    // which leaves "a=1".
    EXPECT_EQ(TZEB_Update::GetControlEditorKeyStr(source, out, QStringLiteral("<Version>"),
                                                  QStringLiteral("</Version>"),
                                                  QStringLiteral("K")),
              1);
    EXPECT_EQ(out, QStringList{QStringLiteral("a=1")});
    // A missing marker leaves the list alone; an end right after the start gives no lines.
    EXPECT_EQ(TZEB_Update::GetControlEditorKeyStr(source, out, QStringLiteral("<None>"),
                                                  QStringLiteral("</Version>"), QString()),
              -1);
    EXPECT_EQ(out, QStringList{QStringLiteral("a=1")});
    // An empty block returns 0 and clears the list, unlike the -1 above, which keeps the old
    // content.
    EXPECT_EQ(TZEB_Update::GetControlEditorKeyStr({QStringLiteral("<a>"), QStringLiteral("</a>")},
                                                  out, QStringLiteral("<a>"),
                                                  QStringLiteral("</a>"), QString()),
              0);
    EXPECT_TRUE(out.isEmpty());
}

// The offered version against "4.152", read with "." whatever the locale says.
TEST_F(UpdateCheckTest, OnlyANumericallyNewerOfferIsDownloaded) {
    // The default locale is process-wide, so it is put back after the loop. The loop uses only
    // EXPECT checks, which do not leave the test early and skip that step.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // decimal comma
    // Versions compare as decimal numbers: 4.16 beats 4.152 although 16 is less than 152 as a
    // separate part. Under the German locale "4,2" would read as 4.2 and count as newer, which is
    // why that case must be refused.
    const struct {
        const char* name;
        // The raw body of version.txt, so a case can also vary the markers, line ends or
        // byte-order mark. In the first-pair case 4.1 wins over the later 9, and 4.1 is older than
        // 4.152.
        QByteArray file;
        bool newer;
    } cases[] = {
        {"same version", versionFile("ZEB_Printer=4.152"), false},
        {"4.16 is newer than 4.152", versionFile("ZEB_Printer=4.16"), true},
        {"4.1520 is equal", versionFile("ZEB_Printer=4.1520"), false},
        {"older", versionFile("ZEB_Printer=4.151"), false},
        {"a comma is no decimal separator", versionFile("ZEB_Printer=4,2"), false},
        {"empty value", versionFile("ZEB_Printer="), false},
        {"no number", versionFile("ZEB_Printer=new"), false},
        {"infinity is no version", versionFile("ZEB_Printer=inf"), false},
        {"not-a-number is no version", versionFile("ZEB_Printer=nan"), false},
        {"the first pair counts", versionFile("zeb_printer=4.1\r\nZEB_Printer=9"), false},
        {"pair outside the block", "ZEB_Printer=9\r\n<Version>\r\n</Version>\r\n", false},
        {"no block", "ZEB_Printer=9\r\n", false},
        {"no end line", "<Version>\r\nZEB_Printer=9\r\n", false},
        {"marker with blanks", " <Version>\nZEB_Printer=9\n</Version>\n", false},
        {"lower-case start line", "<version>\nzeb_printer=4.2\n</Version>\n", true},
        {"byte-order mark, LF", "\xEF\xBB\xBF<Version>\nZEB_Printer=4.2\n</Version>", true},
        {"CR only", "<Version>\rZEB_Printer=4.2\r</Version>\r", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.numbers.clear();
        // The full offer goes up first and only version.txt is then replaced. A wrongly accepted
        // version would thus find its downloads and show up as 2019 and 2021.
        serveNewVersion();
        serve(QStringLiteral("version.txt"), c.file);
        EXPECT_EQ(check(), c.newer ? (QList<int>{2019, 2021}) : QList<int>{2018});
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("downloadversion.ini"))));
    }
    QLocale::setDefault(saved);
}

TEST_F(UpdateCheckTest, ANewVersionLeavesEveryFileAndItsSignatureInTheProgramFolder) {
    serveNewVersion();
    // The folder is passed without its closing slash, yet the requests below must still fall
    // inside "/ZEB_Client/".
    EXPECT_EQ(check(1, QStringLiteral("/ZEB_Client")), (QList<int>{2019, 2021}));
    EXPECT_EQ(m_messages.wParams.last(), 1U); // the mode, passed on
    // Order matters here: each signature directly follows its file, and the notes come last, once
    // both pairs are in.
    EXPECT_EQ(m_server.requestTargets(),
              (QStringList{QStringLiteral("/ZEB_Client/version.txt"),
                           QStringLiteral("/ZEB_Client/ZEBPrinter.exe"),
                           QStringLiteral("/ZEB_Client/ZEBPrinter.exe.sig"),
                           QStringLiteral("/ZEB_Client/Update.exe"),
                           QStringLiteral("/ZEB_Client/Update.exe.sig"),
                           QStringLiteral("/ZEB_Client/NewPrinterFunction.txt")}));
    // The program is stored as ZEBPrinter_1.exe, its signature likewise, though the signature was
    // made for ZEBPrinter.exe. NewPrinterFunction.version is not among the requests; the check
    // writes it itself.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("NewPrinterFunction.txt"),
                                    QStringLiteral("NewPrinterFunction.version"),
                                    QStringLiteral("Update.exe"), QStringLiteral("Update.exe.sig"),
                                    QStringLiteral("ZEBPrinter_1.exe"),
                                    QStringLiteral("ZEBPrinter_1.exe.sig")}));
    EXPECT_EQ(contents(QStringLiteral("ZEBPrinter_1.exe")), "new program");
    EXPECT_EQ(contents(QStringLiteral("ZEBPrinter_1.exe.sig")), m_programSignature);
    EXPECT_EQ(contents(QStringLiteral("Update.exe")), "updater");
    EXPECT_EQ(contents(QStringLiteral("NewPrinterFunction.txt")), "notes");
    EXPECT_EQ(contents(QStringLiteral("NewPrinterFunction.version")), "4.2\n");
    // Checked there and then, on the worker, before 2021.
    ASSERT_EQ(m_offers.size(), 1);
    EXPECT_EQ(m_offers.first().version, QStringLiteral("4.2"));
    EXPECT_TRUE(m_offers.first().downloaded);
    EXPECT_TRUE(m_offers.first().verdict.ok) << m_offers.first().verdict.reason.toStdString();
}

// Only looking (an installed agent): the version file, then 2021 with the offer, nothing else.
TEST_F(UpdateCheckTest, ACheckThatOnlyLooksFetchesTheVersionFileAlone) {
    serveNewVersion();
    // Built by hand since check() has no way to switch downloads off. No public key is set, and
    // the offer is still reported.
    UpdateCheckSettings settings;
    settings.downloadPrograms = false;
    settings.report = [this](const UpdateOffer& offer) { m_offers.append(offer); };
    const TZEB_Update update(m_dir.path(), m_server.baseUrl() + QStringLiteral("/ZEB_Client/"),
                             QStringLiteral("4.152"), 1, settings);
    update.Execute(m_control);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_messages.numbers, QList<int>{2021});
    EXPECT_EQ(m_server.requestTargets(), QStringList{QStringLiteral("/ZEB_Client/version.txt")});
    EXPECT_TRUE(files().isEmpty());
    ASSERT_EQ(m_offers.size(), 1);
    EXPECT_FALSE(m_offers.first().downloaded);
    EXPECT_EQ(m_offers.first().version, QStringLiteral("4.2"));
}

// Each failure ends the check with its own messages and leaves what was fetched before it. The
// program folder holds the files of an earlier check at the start.
TEST_F(UpdateCheckTest, EachFailureHasItsMessagesAndLeavesTheFilesBeforeIt) {
    const struct {
        const char* name;
        const char* missing; // the server file that is not there
        QList<int> messages;
        // "signed" stands for m_programSignature, which is filled only inside the loop, after this
        // table is built. In the program case the old program stays but its old signature is gone,
        // so the two cannot be taken for a pair.
        QByteArray program, programSignature, updater, notes; // afterwards; "" when absent
    } cases[] = {
        {"version file", "version.txt", {2023}, "old", "old sig", "old", "old notes"},
        {"program", "ZEBPrinter.exe", {2019, 2017}, "old", "", "old", "old notes"},
        {"updater", "Update.exe", {2019, 2020}, "new program", "signed", "old", "old notes"},
        {"notes", "NewPrinterFunction.txt", {2019, 2021}, "new program", "signed", "updater", ""},
        // A pair that fails its check gets no notes: nothing of it will be installed.
        {"program signature", "ZEBPrinter.exe.sig", {2019, 2021}, "new program", "", "updater", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.numbers.clear();
        // Every pass writes the old files anew, as the case before it left its own results behind.
        for (const char* name : {"ZEBPrinter_1.exe", "Update.exe"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("old");
        }
        QFile sig(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe.sig")));
        ASSERT_TRUE(sig.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sig.write("old sig");
        // Closed explicitly because the object lives until the end of the pass; the bytes must be
        // on disk before the check runs.
        sig.close();
        QFile notes(m_dir.filePath(QStringLiteral("NewPrinterFunction.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
        notes.write("old notes");
        notes.close();
        serveNewVersion();
        // Must come after serveNewVersion(), which would otherwise overwrite the 404. The same
        // call restores the good reply in the next pass.
        m_server.setReply(QStringLiteral("/ZEB_Client/") + QString::fromLatin1(c.missing),
                          {404, "not found"});
        EXPECT_EQ(check(), c.messages);
        // Takes the text by value so it can swap in the real signature. An empty text means the
        // file must be absent; a present but empty file fails.
        const auto expectFile = [&](const char* name, QByteArray text) {
            if (text == "signed")
                text = m_programSignature;
            EXPECT_EQ(contents(QString::fromLatin1(name)), text.isEmpty() ? "(missing)" : text)
                << name;
        };
        expectFile("ZEBPrinter_1.exe", c.program);
        expectFile("ZEBPrinter_1.exe.sig", c.programSignature);
        expectFile("Update.exe", c.updater);
        expectFile("NewPrinterFunction.txt", c.notes);
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("downloadversion.ini"))));
    }
}

TEST_F(UpdateCheckTest, OldNotesThatCannotBeDeletedEndTheCheckAfter2019) {
    serveNewVersion();
    // A folder by that name: it cannot be removed as a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("NewPrinterFunction.txt/held")));
    EXPECT_EQ(check(), QList<int>{2019});
    // Version file, program, updater and two signatures make five. The old notes are removed
    // before new ones are requested, so the failure shows before a sixth request.
    EXPECT_EQ(m_server.requestTargets().size(), 5); // the notes were not fetched
}

// The agent is closing: the check ends at once and fetches no program.
TEST_F(UpdateCheckTest, AStopRequestEndsTheCheckAsAFailedVersionDownload) {
    serveNewVersion();
    // Set before the check starts, so no download gets through; the outcome is the same 2023 as
    // for a missing version file.
    m_control.stop = true;
    EXPECT_EQ(check(), QList<int>{2023});
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
