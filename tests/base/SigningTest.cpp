#include "base/Signing.h"
#include "base/ProgramStarter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include <gtest/gtest.h>

namespace {

// RFC 8032 section 7.1, test 1: the empty message.
constexpr char kRfcPrivateKey[] =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char kRfcSignature[] = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                 "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";

QString base64OfHex(const char* hex) {
    return QString::fromLatin1(QByteArray::fromHex(hex).toBase64());
}

class SigningTest : public ::testing::Test {
protected:
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString program() const { return m_dir.filePath(QStringLiteral("Update.exe")); }

    QTemporaryDir m_dir;
    Signing::KeyPair m_keys = Signing::generateKeyPair();
};

TEST(Signing, TheStandardVectorSigns) {
    EXPECT_EQ(Signing::sign({}, base64OfHex(kRfcPrivateKey)), base64OfHex(kRfcSignature));
}

// The statement, byte for byte as the update server signs it (SHA-256 of "abc" from FIPS 180-2
// appendix B.1).
TEST_F(SigningTest, TheStatementNamesTheFileItsVersionAndItsHash) {
    write(QStringLiteral("Update.exe"), "abc");
    QString reason;
    const std::optional<QByteArray> digest = Signing::sha256OfFile(program(), reason);
    ASSERT_TRUE(digest) << reason.toStdString();
    EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(
        Signing::statement({QStringLiteral("ZEBPrinter.exe"), QStringLiteral(" 4.153 ")}, *digest),
        "ZEB signed file 1\nname=ZEBPrinter.exe\nversion=4.153\nsha256="
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

// Every way a download can fail its check names the file and the reason; a file signed as
// another program or another version fails like a tampered one.
TEST_F(SigningTest, OnlyAFileSignedAsWhatItIsWithTheConfiguredKeyPasses) {
    ASSERT_FALSE(m_keys.publicKeyBase64.isEmpty());
    const Signing::KeyPair other = Signing::generateKeyPair();
    const QByteArray bytes = "#!/bin/sh\necho new version\n";
    const Signing::Identity updater{QStringLiteral("Update.exe"), QStringLiteral("4.153")};
    const struct {
        const char* name;
        QByteArray programBytes; // what lies in the file when it is checked
        bool writeSignature;
        QByteArray signatureText; // empty: the signature of `bytes` signed as `signedAs`
        Signing::Identity signedAs;
        QString key;
        bool ok;
        const char* reasonPart;
    } cases[] = {
        {"signed", bytes, true, {}, updater, m_keys.publicKeyBase64, true, ""},
        {"tampered",
         bytes + "rm -rf ~\n",
         true,
         {},
         updater,
         m_keys.publicKeyBase64,
         false,
         "签名与这个文件 (Update.exe 版本 4.153) 不符"},
        {"signed as another program",
         bytes,
         true,
         {},
         {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("4.153")},
         m_keys.publicKeyBase64,
         false,
         "签名与这个文件 (Update.exe 版本"},
        {"signed as an older version",
         bytes,
         true,
         {},
         {QStringLiteral("Update.exe"), QStringLiteral("4.150")},
         m_keys.publicKeyBase64,
         false,
         "版本 4.153"},
        {"no signature file",
         bytes,
         false,
         {},
         updater,
         m_keys.publicKeyBase64,
         false,
         "Update.exe.sig"},
        {"signature not Base64", bytes, true, "%%%", updater, m_keys.publicKeyBase64, false,
         "不是 64 字节 Ed25519 签名的 Base64 文字"},
        {"wrong key", bytes, true, {}, updater, other.publicKeyBase64, false, "签名与这个文件"},
        {"no key configured",
         bytes,
         true,
         {},
         updater,
         QString(),
         false,
         "没有设置 UpdatePublicKey"},
        {"key too short",
         bytes,
         true,
         {},
         updater,
         QStringLiteral("AAAA"),
         false,
         "32 字节 Ed25519 公钥"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program() + QStringLiteral(".sig"));
        write(QStringLiteral("Update.exe"), bytes);
        if (c.writeSignature) {
            if (c.signatureText.isEmpty()) {
                QString error;
                ASSERT_TRUE(
                    Signing::signFile(program(), c.signedAs, m_keys.privateKeyBase64, &error))
                    << error.toStdString();
            } else {
                write(QStringLiteral("Update.exe.sig"), c.signatureText);
            }
        }
        write(QStringLiteral("Update.exe"), c.programBytes);
        const Signing::Verdict verdict = Signing::verifyProgram(program(), updater, c.key);
        EXPECT_EQ(verdict.ok, c.ok);
        EXPECT_TRUE(verdict.reason.contains(QString::fromUtf8(c.reasonPart)))
            << verdict.reason.toStdString();
    }
    QString error;
    EXPECT_FALSE(Signing::signFile(m_dir.filePath(QStringLiteral("missing")), updater,
                                   m_keys.privateKeyBase64, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

// A signature file or a program beyond its bound is refused unread, naming the file (both are
// sparse here, so the test writes nothing of that size).
TEST_F(SigningTest, AFileBeyondItsBoundIsRefusedNamingIt) {
    const Signing::Identity updater{QStringLiteral("Update.exe"), QStringLiteral("4.153")};
    const struct {
        const char* name;
        QString grown; // the file made one byte longer than its bound
        qint64 bound;
        const char* reasonPart;
    } cases[] = {
        {"signature", program() + QStringLiteral(".sig"), 4096, "Update.exe.sig: 大于"},
        {"program", program(), Signing::kMaxProgramBytes, "Update.exe: 大于"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("Update.exe"), "program");
        QString error;
        ASSERT_TRUE(Signing::signFile(program(), updater, m_keys.privateKeyBase64, &error))
            << error.toStdString();
        ASSERT_TRUE(QFile::resize(c.grown, c.bound + 1));
        const Signing::Verdict verdict =
            Signing::verifyProgram(program(), updater, m_keys.publicKeyBase64);
        EXPECT_FALSE(verdict.ok);
        EXPECT_TRUE(verdict.reason.contains(QString::fromUtf8(c.reasonPart)))
            << verdict.reason.toStdString();
    }
}

// A started program runs in the folder it is given, with its arguments as they are, even when
// its file came without the executable bit; a missing one is an error naming it.
TEST(ProgramStarter, StartsDetachedInItsFolderWithItsArguments) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("Update.exe"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s|%s|%s' \"$PWD\" \"$1\" \"$2\" > started.txt\n");
    }
    QString error;
    ASSERT_TRUE(Platform::startDetached(
        script, {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("ZEB Printer_1.exe; rm x")},
        dir.path(), &error))
        << error.toStdString();
    QFile started(dir.filePath(QStringLiteral("started.txt")));
    const QDeadlineTimer guard(10'000);
    while (!(started.exists() && started.size() > 0) && !guard.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), (QDir(dir.path()).canonicalPath() +
                                  QStringLiteral("|ZEBPrinter.exe|ZEB Printer_1.exe; rm x"))
                                     .toUtf8());

    EXPECT_FALSE(
        Platform::startDetached(dir.filePath(QStringLiteral("none")), {}, dir.path(), &error));
    EXPECT_EQ(error, dir.filePath(QStringLiteral("none")) + QStringLiteral(": 文件不存在"));
}

// The file opened for the check is the file that starts: one renamed over its path after it
// was opened does not run. The environment entries and the arguments reach it; a link, a
// missing file and bytes that are no program are refused with a reason that names the path.
TEST(ProgramStarter, AnOpenedProgramStartsTheBytesItOpened) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QString path = dir.filePath(QStringLiteral("Update.exe"));
    write(QStringLiteral("Update.exe"),
          "#!/bin/sh\nprintf 'opened|%s|%s' \"$HANDED\" \"$1\" > started.tmp && mv started.tmp "
          "started.txt\n");
    const Platform::OpenedProgram opened(path);
    ASSERT_TRUE(opened.isOpen()) << opened.error().toStdString();
    write(QStringLiteral("swap.tmp"), "#!/bin/sh\necho swapped > started.txt\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("swap.tmp")), path));
    QString error;
    qint64 pid = 0;
    ASSERT_TRUE(opened.startDetached({QStringLiteral("ZEBPrinter.exe")}, dir.path(),
                                     {QStringLiteral("HANDED=abc")}, &error, &pid))
        << error.toStdString();
    EXPECT_GT(pid, 0);
    QFile started(dir.filePath(QStringLiteral("started.txt")));
    const QDeadlineTimer guard(10'000);
    while (!started.exists() && !guard.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), "opened|abc|ZEBPrinter.exe");

    write(QStringLiteral("data.exe"), "no program\n");
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link.exe"))));
    const struct {
        const char* name;
        bool opens;
        const char* reason;
    } refusals[] = {
        {"link.exe", false, ": a symbolic link, not a program file"},
        {"none.exe", false, ": No such file or directory"},
        {"data.exe", true, ": Exec format error"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const QString file = dir.filePath(QString::fromLatin1(refusal.name));
        const Platform::OpenedProgram program(file);
        EXPECT_EQ(program.isOpen(), refusal.opens);
        EXPECT_FALSE(program.startDetached({}, dir.path(), {}, &error));
        EXPECT_TRUE(error.startsWith(file + QString::fromLatin1(refusal.reason)))
            << error.toStdString();
    }
}

} // namespace
