#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "base/Signing.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a check that found a newer version hands to the reaction to 2021.
struct UpdateOffer {
    QString version;         // the offered version, as the version file writes it
    bool downloaded = false; // false: the check only looked (an installed agent)
    // Both downloaded programs checked on the worker as "ZEBPrinter.exe" and "Update.exe" of
    // `version`; ok means they may be installed.
    Signing::Verdict verdict;
    // The SHA-256 (lower-case hex) of the bytes that verified, when ok: only these bytes are
    // handed to the updater.
    QByteArray programSha256; // ZEBPrinter_1.exe
    QByteArray updaterSha256; // Update.exe
};

// What a check needs beyond the folder, the download URL, the running version and the mode.
struct UpdateCheckSettings {
    Net::HttpOptions http;        // the time-outs and speed limit of each download
    QString publicKeyBase64;      // UpdatePublicKey, for the check of the downloaded programs
    bool downloadPrograms = true; // false: report a newer version without fetching it
    // Called on the worker with what was found, just before 2021 is posted.
    std::function<void(const UpdateOffer&)> report;
};

// One update check: fetches the version file from the update server's download folder,
// compares the offered version with the running one and, when it is newer, downloads the new
// program, the updater (each with its signature file) and the release notes into the program
// folder, each streamed to its file as it arrives, and checks their signatures there and then.
// It runs on a BackgroundTask and reports only through WindowMessages::post, in one of the
// sequences 2023; 2018; 2019 2017; 2019 2020; 2019 2021 (first parameter FUpdateMode); 2019
// alone when old release notes cannot be deleted; 2021 alone when it only looks. The release
// notes get a file beside them, "NewPrinterFunction.version", naming the version they belong to.
class TZEB_Update final {
public:
    // `AppPath` gets a closing "/" and `DownURLPath` a closing "/" when they lack one.
    // `settings.http` holds the time-outs of each download; the check sets the rest of them.
    TZEB_Update(const QString& AppPath, const QString& DownURLPath, QString ZEB_Printer_ver,
                int UpdateMode, UpdateCheckSettings settings = {});

    static inline const QString kNotesVersionFile = QStringLiteral("NewPrinterFunction.version");

    // The check, in its fixed order. A stop request (the agent is closing) ends a download
    // under way as a failed one, and is looked at again before the program downloads begin.
    void Execute(const BackgroundTask::Control& control) const;

    // The lines of `SourceFile` strictly between its first line `StartSubStr` and its first line
    // `EndSubStr` (whole lines, letter case ignored) go to `ReturnList`; with `KeyStr`, only
    // those between the block's first lines "<KeyStr>" and "</KeyStr>". The index of the start
    // line, or -1 (and `ReturnList` untouched) when either line is missing.
    static int GetControlEditorKeyStr(const QStringList& SourceFile, QStringList& ReturnList,
                                      const QString& StartSubStr, const QString& EndSubStr,
                                      const QString& KeyStr);

    // A version text as a number, "." the decimal separator whatever the locale; 0 when it is
    // empty or no finite number.
    [[nodiscard]] static double versionNumber(const QString& text);
    // The version that a version file's bytes offer (UTF-8, a byte-order mark skipped): the
    // first "ZEB_Printer" pair of its "<Version>" block, 0 without one.
    [[nodiscard]] static double offeredVersion(const QByteArray& versionFile);
    // The same pair's value as text, blanks trimmed (what the signatures name); empty
    // without one.
    [[nodiscard]] static QString offeredVersionText(const QByteArray& versionFile);

    [[nodiscard]] const QString& DURL() const { return FDURL; }
    [[nodiscard]] const QString& AppPath() const { return FAppPath; }

private:
    // GETs `url` without a cached copy into `path` (replaced whole or not at all); a stop
    // request of `control` ends it as failed.
    [[nodiscard]] bool download(const QString& url, const QString& path, qsizetype maxBytes,
                                const BackgroundTask::Control& control) const;
    // Both downloaded programs checked as the files of `version`: the verdict and the hashes
    // of what verified go to `offer`.
    void verifyDownloads(const QString& version, UpdateOffer& offer) const;
    // The release notes of `version`, and the file that names their version.
    void downloadNotes(const QString& version, const BackgroundTask::Control& control) const;
    // A program and its signature file: `serverName` (+ ".sig") stored as `localName` (+ ".sig").
    // A missing signature is not a failed download: the check before starting refuses it.
    [[nodiscard]] bool downloadProgram(const QString& serverName, const QString& localName,
                                       const BackgroundTask::Control& control) const;

    QString FDURL;
    QString Fzeb_ver;
    QString FAppPath;
    int FUpdateMode;
    UpdateCheckSettings m_settings;
};
