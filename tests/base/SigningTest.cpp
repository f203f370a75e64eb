#include "base/Signing.h"
#include "base/ProgramStarter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// RFC 8032 section 7.1, test 1: the empty message.
constexpr char kRfcPublicKey[] = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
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

TEST_F(SigningTest, TheStandardVectorVerifies) {
    write(QStringLiteral("Update.exe"), {});
    write(QStringLiteral("Update.exe.sig"), base64OfHex(kRfcSignature).toLatin1());
    EXPECT_TRUE(Signing::verifyProgram(program(), base64OfHex(kRfcPublicKey)).ok);
}

// Every way a download can fail its check names the file and the reason.
TEST_F(SigningTest, OnlyAProgramSignedWithTheConfiguredKeyPasses) {
    ASSERT_FALSE(m_keys.publicKeyBase64.isEmpty());
    const Signing::KeyPair other = Signing::generateKeyPair();
    const QByteArray bytes = "#!/bin/sh\necho new version\n";
    const struct {
        const char* name;
        QByteArray programBytes; // what lies in the file when it is checked
        bool writeSignature;
        QByteArray signatureText; // empty: the real signature of `bytes`
        QString key;
        bool ok;
        const char* reasonPart;
    } cases[] = {
        {"signed", bytes, true, {}, m_keys.publicKeyBase64, true, ""},
        {"tampered",
         bytes + "rm -rf ~\n",
         true,
         {},
         m_keys.publicKeyBase64,
         false,
         "the signature does not match the file"},
        {"no signature file", bytes, false, {}, m_keys.publicKeyBase64, false, "Update.exe.sig"},
        {"signature not Base64", bytes, true, "%%%", m_keys.publicKeyBase64, false,
         "not the Base64 text of a 64-byte Ed25519 signature"},
        {"wrong key",
         bytes,
         true,
         {},
         other.publicKeyBase64,
         false,
         "the signature does not match the file"},
        {"no key configured", bytes, true, {}, QString(), false, "UpdatePublicKey is not set"},
        {"key too short",
         bytes,
         true,
         {},
         QStringLiteral("AAAA"),
         false,
         "32-byte Ed25519 public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program() + QStringLiteral(".sig"));
        if (c.writeSignature) {
            write(QStringLiteral("Update.exe.sig"),
                  c.signatureText.isEmpty()
                      ? Signing::sign(bytes, m_keys.privateKeyBase64).toLatin1()
                      : c.signatureText);
        }
        write(QStringLiteral("Update.exe"), c.programBytes);
        const Signing::Verdict verdict = Signing::verifyProgram(program(), c.key);
        EXPECT_EQ(verdict.ok, c.ok);
        EXPECT_TRUE(verdict.reason.contains(QString::fromUtf8(c.reasonPart)))
            << verdict.reason.toStdString();
    }
}

TEST_F(SigningTest, SignFileWritesTheSignatureBesideTheProgram) {
    write(QStringLiteral("Update.exe"), "program");
    QString error;
    ASSERT_TRUE(Signing::signFile(program(), m_keys.privateKeyBase64, &error))
        << error.toStdString();
    EXPECT_TRUE(Signing::verifyProgram(program(), m_keys.publicKeyBase64).ok);
    EXPECT_FALSE(Signing::signFile(m_dir.filePath(QStringLiteral("missing")),
                                   m_keys.privateKeyBase64, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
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
    EXPECT_EQ(error, dir.filePath(QStringLiteral("none")) + QStringLiteral(": no such file"));
}

} // namespace
