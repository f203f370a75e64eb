/*
 * Starts a cupsd from generated configuration files and drives it through the CUPS command line
 * programs. The constructor runs start(), which writes the files, sets the environment, launches
 * the process and polls until the scheduler answers; its result, kept in `m_problem`, is empty on
 * success and decides running(). The queue methods and status queries go through runClient(),
 * whose child processes inherit CUPS_SERVER and so reach this scheduler. A printed job is read
 * back from a file named after its queue, once waitUntilIdle() has reported true.
 */
#include "CupsTestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Given to findExecutable() in place of PATH, which for ordinary users often lacks the sbin
// folders where cupsd and lpadmin live.
const QStringList kSystemBinFolders = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                       QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

// A PostScript printer description with two page sizes (A4 and Letter, the printable area inset
// by 1/4 inch at the sides and 1/2 inch at top and bottom) and 288 dpi (4 dots per point, a
// scale that is exact in binary), whose only filter copies PDF unchanged.
constexpr char kPassThroughPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFPASS.PPD"
*Manufacturer: "Test"
*Product: "(PDF pass-through)"
*ModelName: "PDF pass-through"
*ShortNickName: "PDF pass-through"
*NickName: "PDF pass-through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/Letter: "18 36 594 756"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 288dpi
*Resolution 288dpi/288 DPI: "<</HWResolution[288 288]>>setpagedevice"
*CloseUI: *Resolution
)PPD";

// A write of fewer bytes than given counts as failure. The file is flushed and closed when `file`
// goes out of scope, before cupsd is launched.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// The first call blocks while start() runs; later calls return the same object, even when starting
// failed. The static is destroyed at program exit, which stops cupsd.
CupsTestServer& CupsTestServer::instance() {
    static CupsTestServer server;
    return server;
}

// A failure is kept as text and not thrown, so a test can skip with the reason.
CupsTestServer::CupsTestServer() {
    m_problem = start();
}

// `m_cupsd` is null when start() returned before creating it. SIGTERM gets 10 s, then SIGKILL
// another 5 s. This body runs before the members are destroyed, so the temporary folder is removed
// only after this wait.
CupsTestServer::~CupsTestServer() {
    if (m_cupsd && m_cupsd->state() != QProcess::NotRunning) {
        m_cupsd->terminate();
        if (!m_cupsd->waitForFinished(10'000))
            m_cupsd->kill();
        m_cupsd->waitForFinished(5000);
    }
}

bool CupsTestServer::writeConfiguration() const {
    const QString root = m_dir.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd"}) {
        if (!QDir(root).mkpath(QString::fromLatin1(sub)))
            return false;
    }
    // A unix socket path holds at most 107 bytes on Linux, and "/cups.sock" takes 10, which leaves
    // 97 for the folder. The open policy lets lpadmin change queues without asking for a password.
    const QByteArray cupsd = "Listen " + QFile::encodeName(root) +
                             "/cups.sock\n"
                             "LogLevel warn\n"
                             "WebInterface No\n"
                             "Browsing No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                             "    Allow all\n  </Limit>\n</Policy>\n";
    const QByteArray r = QFile::encodeName(root);
    const QByteArray files = "ServerRoot " + r +
                             "\n"
                             "RequestRoot " +
                             r +
                             "/spool\n"
                             "TempDir " +
                             r +
                             "/tmp\n"
                             "CacheDir " +
                             r +
                             "/cache\n"
                             "StateDir " +
                             r +
                             "/state\n"
                             "ErrorLog " +
                             r +
                             "/log/error_log\n"
                             "AccessLog " +
                             r +
                             "/log/access_log\n"
                             "PageLog " +
                             r +
                             "/log/page_log\n"
                             "Printcap " +
                             r +
                             "/printcap\n"
                             "FileDevice Yes\n"
                             "ServerBin /usr/lib/cups\n"
                             "DataDir /usr/share/cups\n";
    return writeFile(root + QStringLiteral("/cupsd.conf"), cupsd) &&
           writeFile(root + QStringLiteral("/cups-files.conf"), files) &&
           writeFile(root + QStringLiteral("/pdfpass.ppd"), QByteArray(kPassThroughPpd));
}

// Returns the reason for a failure, or an empty string once the scheduler answers. The environment
// is changed only after the programs are found and the configuration is written.
QString CupsTestServer::start() {
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for cupsd");
    const QString cupsd =
        QStandardPaths::findExecutable(QStringLiteral("cupsd"), kSystemBinFolders);
    if (cupsd.isEmpty())
        return QStringLiteral("cupsd is not installed (package cups)");
    // Checked here although only the queue methods use it, so a missing lpadmin becomes a reason
    // to skip and not a failed assertion later.
    if (QStandardPaths::findExecutable(QStringLiteral("lpadmin"), kSystemBinFolders).isEmpty())
        return QStringLiteral("lpadmin is not installed (package cups-client)");
    if (!writeConfiguration())
        return QStringLiteral("cannot write the cupsd configuration in ") + m_dir.path();

    // Every CUPS client of this process, Qt Print Support included, talks to this server.
    qputenv("CUPS_SERVER", QFile::encodeName(m_dir.path() + QStringLiteral("/cups.sock")));
    // CUPS clients take their default printer from these two variables ahead of the server's own,
    // which would hide the effect of setDefault().
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");

    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
    // cupsd ends with the test program, even when that is killed.
    m_cupsd->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // "-f" keeps cupsd in the foreground. Without it cupsd would fork away, and `m_cupsd` would no
    // longer stand for the process that the destructor has to end.
    m_cupsd->start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                           m_dir.path() + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                           m_dir.path() + QStringLiteral("/cups-files.conf")});
    // This proves only that the program was launched; its socket may not exist yet, hence the
    // polling below.
    if (!m_cupsd->waitForStarted(10'000))
        return QStringLiteral("cupsd did not start: ") + m_cupsd->errorString();

    // Looked at between rounds only, so a slow lpstat can stretch the wait beyond 20 s.
    QDeadlineTimer deadline(20'000);
    QString output;
    while (!deadline.hasExpired()) {
        if (m_cupsd->state() == QProcess::NotRunning) {
            QFile log(m_dir.path() + QStringLiteral("/log/error_log"));
            const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            return QStringLiteral("cupsd ended at once: ") +
                   QString::fromLocal8Bit(m_cupsd->readAll() + logText).trimmed();
        }
        // The text decides as well as the exit code: "scheduler is not running" does not contain
        // the phrase looked for.
        if (runClient(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &output) &&
            output.contains(QStringLiteral("scheduler is running")))
            return {};
        QThread::msleep(50);
    }
    return QStringLiteral("cupsd did not answer within 20 s: ") + output.trimmed();
}

// Blocks for up to 10 s to start and 30 s to finish. `output` is filled on failure too, with
// stderr merged in, which start() uses for its message. A client still running after the timeout
// is killed when `process` is destroyed. The exit code means something only after a normal exit,
// so both are checked.
bool CupsTestServer::runClient(const QString& program, const QStringList& arguments,
                               QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForStarted(10'000) && process.waitForFinished(30'000);
    if (output != nullptr)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool CupsTestServer::addQueue(const QString& name, const QString& pageSize) {
    // The page size is set whatever the PPD says: lpadmin would make the locale's paper the
    // default.
    return running() &&
           runClient(QStringLiteral("lpadmin"),
                     {QStringLiteral("-p"), name, QStringLiteral("-v"),
                      QStringLiteral("file://") + outputPath(name), QStringLiteral("-P"),
                      m_dir.path() + QStringLiteral("/pdfpass.ppd"), QStringLiteral("-o"),
                      QStringLiteral("PageSize=") + pageSize, QStringLiteral("-E")});
}

// With media "A4" the options end in "-o media-default=A4 -E"; with an empty one the "-o" pair is
// left out and the queue keeps the CUPS default.
bool CupsTestServer::addRawQueue(const QString& name, const QString& deviceUri,
                                 const QString& media) {
    QStringList arguments = {QStringLiteral("-p"), name,
                             QStringLiteral("-v"), deviceUri,
                             QStringLiteral("-m"), QStringLiteral("raw")};
    if (!media.isEmpty())
        arguments << QStringLiteral("-o") << QStringLiteral("media-default=") + media;
    // Must follow "-p": there it enables the queue and accepts jobs, while before "-p" lpadmin
    // reads it as a request for encryption.
    arguments << QStringLiteral("-E");
    return running() && runClient(QStringLiteral("lpadmin"), arguments);
}

// Jobs already in the queue are still printed.
bool CupsTestServer::rejectJobs(const QString& name) {
    return running() && runClient(QStringLiteral("cupsreject"), {name});
}

bool CupsTestServer::setDefault(const QString& name) {
    return running() && runClient(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

QString CupsTestServer::outputPath(const QString& name) const {
    return m_dir.path() + QStringLiteral("/") + name + QStringLiteral(".out");
}

// "-o" without a name lists the unfinished jobs of all queues, so one busy queue keeps this
// waiting. A failed lpstat counts as busy. Call it after the job was submitted, since an empty
// list returns true at once; a timeout of 0 returns false without asking.
bool CupsTestServer::waitUntilIdle(int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    QString output;
    while (!deadline.hasExpired()) {
        if (runClient(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &output) &&
            output.trimmed().isEmpty())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// CUPS counts canceled and aborted jobs as "completed" too, so this number alone does not prove
// that a job printed.
int CupsTestServer::completedJobs(const QString& name) const {
    return jobCount(name, QStringLiteral("completed"));
}

// lpstat prints a line per job. Skipping empty parts drops the piece after the last newline:
// "a\nb\n" counts 2, not 3. A failed call gives -1, which keeps it apart from a queue without
// jobs.
int CupsTestServer::jobCount(const QString& name, const QString& which) const {
    QString output;
    if (!runClient(QStringLiteral("lpstat"),
                   {QStringLiteral("-W"), which, QStringLiteral("-o"), name}, &output))
        return -1;
    return static_cast<int>(output.split(u'\n', Qt::SkipEmptyParts).size());
}

// Wait for the queue to be idle first, or the bytes may be incomplete. Removing the file means a
// second call returns nothing until another job prints, so old output cannot pass for new.
QByteArray CupsTestServer::takeOutput(const QString& name) const {
    QFile file(outputPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    return bytes;
}
