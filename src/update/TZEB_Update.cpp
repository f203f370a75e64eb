/*
 * Runs one update check on a worker thread. Execute fetches the version file, reads the offered
 * version from its text block and compares it with the running one as numbers; only a greater one
 * can lead to the downloads, the signature check and the notes. The outcome gathers in one
 * UpdateOffer, which goes to the report callback before the closing message is posted. Old
 * signatures and notes are removed before new ones are fetched, so that files of two versions do
 * not mix.
 */
#include "update/TZEB_Update.h"

#include "base/FileWrite.h"
#include "base/WindowMessage.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace {

// Bounds of what the check keeps in memory per download.
constexpr qsizetype kMaxVersionFileBytes = 1024 * 1024;
constexpr qsizetype kMaxProgramBytes = 256 * 1024 * 1024;
constexpr qsizetype kMaxSignatureBytes = 4 * 1024;
constexpr qsizetype kMaxNotesBytes = 1024 * 1024;

const QString kSignatureSuffix = QStringLiteral(".sig");

QString withClosingSlash(const QString& text) {
    return text.endsWith(u'/') ? text : text + u'/';
}

// The index of the first line of `lines` in [from, to) equal to `line`, letter case ignored.
qsizetype indexOfLine(const QStringList& lines, const QString& line, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        if (lines.at(i).compare(line, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Lines as a text list reads them: CR LF, LF and CR each end one.
QStringList splitLines(QString text) {
    // The pair goes first: with single CRs replaced before it, "a\r\nb" would split into "a", ""
    // and "b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A closing line end adds no line: "a\n" gives one line, "a\n\n" gives "a" and an empty one,
    // and an empty text gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TZEB_Update::TZEB_Update(const QString& AppPath, const QString& DownURLPath,
                         QString ZEB_Printer_ver, int UpdateMode, UpdateCheckSettings settings)
    : FDURL(withClosingSlash(DownURLPath))
    , Fzeb_ver(std::move(ZEB_Printer_ver))
    , FAppPath(withClosingSlash(AppPath))
    , FUpdateMode(UpdateMode)
    , m_settings(std::move(settings)) {}

int TZEB_Update::GetControlEditorKeyStr(const QStringList& SourceFile, QStringList& ReturnList,
                                        const QString& StartSubStr, const QString& EndSubStr,
                                        const QString& KeyStr) {
    const qsizetype start = indexOfLine(SourceFile, StartSubStr, 0, SourceFile.size());
    // Searched from the top, not from the start line, so an end line standing before it is found
    // too; the block is then empty, yet the start index is still returned.
    const qsizetype end = indexOfLine(SourceFile, EndSubStr, 0, SourceFile.size());
    if (start < 0 || end < 0)
        return -1;
    const QStringList block =
        end >= start + 2 ? SourceFile.mid(start + 1, end - start - 1) : QStringList();
    if (KeyStr.isEmpty()) {
        ReturnList = block;
    } else {
        // Cleared first, so a missing or empty key section gives an empty list and not the
        // caller's old lines.
        ReturnList.clear();
        const qsizetype open = indexOfLine(block, u'<' + KeyStr + u'>', 0, block.size());
        const qsizetype close =
            indexOfLine(block, QStringLiteral("</") + KeyStr + u'>', 0, block.size());
        if (open >= 0 && close >= open + 2)
            ReturnList = block.mid(open + 1, close - open - 1);
    }
    return static_cast<int>(start);
}

double TZEB_Update::versionNumber(const QString& text) {
    QLocale c = QLocale::c();
    // Without this option "1,234" would read as 1234; with the comma refused it gives 0.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    // "inf" and "nan" read as numbers too; a version file saying "inf" would offer an update
    // at every check.
    return ok && std::isfinite(value) ? value : 0.0;
}

double TZEB_Update::offeredVersion(const QByteArray& versionFile) {
    return versionNumber(offeredVersionText(versionFile));
}

QString TZEB_Update::offeredVersionText(const QByteArray& versionFile) {
    QByteArray bytes = versionFile;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList block;
    GetControlEditorKeyStr(splitLines(QString::fromUtf8(bytes)), block, QStringLiteral("<Version>"),
                           QStringLiteral("</Version>"), QString());
    static const QString name = QStringLiteral("ZEB_Printer");
    for (const QString& line : block) {
        const qsizetype equals = line.indexOf(u'=');
        // The name must reach right up to the first "=": "ZEB_Printer= 2.5" gives "2.5", while
        // "ZEB_Printer =2.5" is passed over. The first match decides, even when its value is
        // empty.
        if (equals >= 0 && line.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

bool TZEB_Update::download(const QString& url, const QString& path, qsizetype maxBytes,
                           const BackgroundTask::Control& control) const {
    Net::HttpOptions options = m_settings.http;
    options.noCache = true; // the server's current file, never a cached copy
    options.maxBodyBytes = maxBytes;
    options.cancelled = [&control] { return control.stopRequested(); };
    return Net::httpDownload(url, path, options).ok;
}

bool TZEB_Update::downloadProgram(const QString& serverName, const QString& localName,
                                  const BackgroundTask::Control& control) const {
    // A signature left from an earlier check must never stand beside the new file.
    QFile::remove(FAppPath + localName + kSignatureSuffix);
    if (!download(FDURL + serverName, FAppPath + localName, kMaxProgramBytes, control))
        return false;
    [[maybe_unused]] const bool signature =
        download(FDURL + serverName + kSignatureSuffix, FAppPath + localName + kSignatureSuffix,
                 kMaxSignatureBytes, control);
    return true;
}

void TZEB_Update::verifyDownloads(const QString& version, UpdateOffer& offer) const {
    // The file is opened under its local name but checked under its served one, because
    // ZEBPrinter.exe is stored as ZEBPrinter_1.exe. The member pointer says which hash of the
    // offer each program fills.
    const struct {
        QString local, served;
        QByteArray UpdateOffer::*sha256;
    } programs[] = {
        {QStringLiteral("Update.exe"), QStringLiteral("Update.exe"), &UpdateOffer::updaterSha256},
        {QStringLiteral("ZEBPrinter_1.exe"), QStringLiteral("ZEBPrinter.exe"),
         &UpdateOffer::programSha256}};
    for (const auto& program : programs) {
        Signing::Verdict verdict = Signing::verifyProgram(
            FAppPath + program.local, {program.served, version}, m_settings.publicKeyBase64);
        if (!verdict.ok) {
            // The first refusal ends the loop. The updater's hash may already be set by then, so
            // the hashes count only with an ok verdict.
            offer.verdict = std::move(verdict);
            return;
        }
        offer.*program.sha256 = verdict.sha256;
    }
    offer.verdict = {true, {}, {}};
}

void TZEB_Update::downloadNotes(const QString& version,
                                const BackgroundTask::Control& control) const {
    const QString notesPath = FAppPath + QStringLiteral("NewPrinterFunction.txt");
    // Notes whose version cannot be named would be shown by whatever version runs next.
    if (download(FDURL + QStringLiteral("NewPrinterFunction.txt"), notesPath, kMaxNotesBytes,
                 control) &&
        !Files::writeWhole(FAppPath + kNotesVersionFile, version.toUtf8() + '\n'))
        QFile::remove(notesPath);
}

void TZEB_Update::Execute(const BackgroundTask::Control& control) const {
    using namespace WindowMessages;
    const double running = versionNumber(Fzeb_ver);

    const QString versionPath = FAppPath + QStringLiteral("downloadversion.ini");
    if (!download(FDURL + QStringLiteral("version.txt"), versionPath, kMaxVersionFileBytes,
                  control)) {
        post(kVersionFileFailed);
        return;
    }
    QByteArray versionFile;
    {
        // The inner scope closes the file before it is removed, since Windows does not delete an
        // open one. If it cannot be opened, the bytes stay empty and the offered version counts as
        // 0.
        QFile file(versionPath);
        if (file.open(QIODevice::ReadOnly))
            versionFile = file.read(kMaxVersionFileBytes);
    }
    QFile::remove(versionPath);
    const QString version = offeredVersionText(versionFile);

    // With 2.5 running, 2.5 and 2.4 stop here and 2.6 goes on. A stop request leaves the same way,
    // with the same message.
    if (!(versionNumber(version) > running) || control.stopRequested()) {
        post(kUpdateNotNewer);
        return;
    }
    UpdateOffer offer;
    offer.version = version;
    const auto ready = [&] {
        // The offer is handed over before the message, because UpdateModule takes it while
        // handling that message and would otherwise find none.
        if (m_settings.report)
            m_settings.report(offer);
        post(kUpdateReady, static_cast<std::uint32_t>(FUpdateMode));
    };
    if (!m_settings.downloadPrograms) {
        ready(); // an installed agent only says that there is a newer version
        return;
    }
    post(kUpdateDownloading);
    if (!downloadProgram(QStringLiteral("ZEBPrinter.exe"), QStringLiteral("ZEBPrinter_1.exe"),
                         control)) {
        post(kUpdateDownloadFailed);
        return;
    }
    if (!downloadProgram(QStringLiteral("Update.exe"), QStringLiteral("Update.exe"), control)) {
        post(kUpdaterDownloadFailed);
        return;
    }
    offer.downloaded = true;
    // A refused signature does not end the check: the offer is still reported, and UpdateModule
    // logs the verdict's reason instead of starting the updater.
    verifyDownloads(version, offer);
    const QString notesPath = FAppPath + QStringLiteral("NewPrinterFunction.txt");
    if (QFile::exists(notesPath) && !QFile::remove(notesPath))
        return; // old notes that cannot go end the check here, as they always have
    // Removed only once the notes are gone: while they remain, this file still says which version
    // they belong to.
    QFile::remove(FAppPath + kNotesVersionFile);
    if (offer.verdict.ok) // notes of a version that will not be installed are not wanted
        downloadNotes(version, control);
    ready();
}
