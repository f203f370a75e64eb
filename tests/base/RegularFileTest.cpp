#include "base/RegularFile.h"
#include "base/FileWrite.h"
#include "base/HttpClient.h"
#include "base/LogTime.h"
#include "base/ProgramStarter.h"
#include "base/RuntimeLogFile.h"

#include "support/ShapedHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A writer of the agent's folders, given the folder: the name it writes there, and what it does
// (its error, "" when it succeeded).
struct Writer {
    const char* name;
    std::function<QString(const QString& folder)> fileIn;
    std::function<QString(const QString& folder)> write;
};

const QDateTime kAt(QDate(2026, 12, 21), QTime(8, 5, 9));

// Every way the agent and the updater write or start a file of their folders refuses a link
// planted at its name, whether the link leads to a file elsewhere or nowhere yet: the error
// names the link, the file elsewhere keeps its bytes and mode (or is never made), and the link
// stays a link.
TEST(RegularFile, ALinkAtTheNameIsRefusedAndNothingElsewhereIsWritten) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    const Writer writers[] = {
        {"writeWhole", [](const QString& f) -> QString { return f + u"/print-errors.json"_s; },
         [](const QString& f) {
             QString error;
             (void)Files::writeWhole(f + u"/print-errors.json"_s, "{}", &error,
                                     Files::Access::OwnerOnly);
             return error;
         }},
        {"writeUnsynced", [](const QString& f) -> QString { return f + u"/print-job.json"_s; },
         [](const QString& f) {
             QString error;
             (void)Files::writeUnsynced(f + u"/print-job.json"_s, "{}", &error,
                                        Files::Access::OwnerOnly);
             return error;
         }},
        {"httpDownload", [](const QString& f) -> QString { return f + u"/ZEBPrinter_1.exe"_s; },
         [&head](const QString& f) {
             const ShapedHttpServer server(head, 4096, 4096);
             return Net::httpDownload(server.url(), f + u"/ZEBPrinter_1.exe"_s).error;
         }},
        {"writeRuntimeLog",
         [](const QString& f) -> QString {
             return Log::runtimeLogFolder(f) + u'/' + Log::runtimeLogBaseName(kAt) + u".txt"_s;
         },
         [](const QString& f) {
             QString error;
             (void)Log::writeRuntimeLog(f, kAt, {u"a receipt"_s}, &error);
             return error;
         }},
        {"startDetached", [](const QString& f) -> QString { return f + u"/Update.exe"_s; },
         [](const QString& f) {
             QString error;
             (void)Platform::startDetached(f + u"/Update.exe"_s, {}, f, &error);
             return error;
         }},
    };
    for (const Writer& w : writers) {
        for (const bool targetExists : {true, false}) {
            SCOPED_TRACE(std::string(w.name) + (targetExists ? ", to a file" : ", dangling"));
            QTemporaryDir folder;
            QTemporaryDir elsewhere;
            ASSERT_TRUE(QDir().mkpath(Log::runtimeLogFolder(folder.path())));
            const QString name = w.fileIn(folder.path());
            const QString target = elsewhere.filePath(u"target"_s);
            // A script that would leave a mark if it ran; not executable, so a start that
            // followed the link would have to change its mode first.
            const QByteArray script = "#!/bin/sh\ntouch \"$0.ran\"\n";
            if (targetExists) {
                QFile file(target);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(script);
                file.close();
                ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
            }
            ASSERT_TRUE(QFile::link(target, name));

            const QString error = w.write(folder.path());
            EXPECT_TRUE(error.startsWith(name + u": "_s)) << error.toStdString();
            EXPECT_TRUE(error.contains(u"符号链接"_s)) << error.toStdString();
            EXPECT_EQ(Files::entryAt(name), Files::Entry::Link);
            EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files),
                      targetExists ? QStringList{u"target"_s} : QStringList{});
            if (targetExists) {
                EXPECT_EQ(contentOf(target), script);
                EXPECT_EQ(modeOf(target), 0600u);
            }
            EXPECT_EQ(QDir(QFileInfo(name).path()).entryList(QDir::Files | QDir::System),
                      QStringList{QFileInfo(name).fileName()})
                << "a temporary file stayed";
        }
    }
}

// The operator's own files (an edited script, the configuration he opened) are still written
// through a link: the file it leads to gets the bytes, and the link stays.
TEST(RegularFile, AFileTheOperatorChoseIsWrittenThroughItsLink) {
    QTemporaryDir folder;
    const QString target = folder.filePath(u"shared.ini"_s);
    const QString link = folder.filePath(u"config.ini"_s);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    ASSERT_TRUE(Files::writeWholeThroughLink(link, "new", &error)) << error.toStdString();
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(Files::entryAt(link), Files::Entry::Link);
}

} // namespace
