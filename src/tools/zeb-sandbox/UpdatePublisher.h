#pragma once

#include <QString>

// The sandbox's update folder: "ZEB_Client/" under `updateDir` with a version file that offers
// `version`, the agent and the updater found beside the sandbox's own program as
// "ZEBPrinter.exe" and "Update.exe", and their signatures. The development key pair is made at
// the first run and kept beside `updateDir`, in `updateDir` + "-keys", where the HTTP side never
// serves it ("dev-signing.key", owner-only, and "dev-signing.pub", which scripts/run writes into
// the agent's config.ini as UpdatePublicKey). Each program is signed as its served name of
// `version`, so an older version published and offered as newer is refused like a forgery.
struct PublishedUpdate {
    QString version;         // the version offered
    QString publicKeyBase64; // the key the programs are signed with
};

[[nodiscard]] bool publishUpdate(const QString& updateDir, const QString& programFolder,
                                 const QString& version, PublishedUpdate& published,
                                 QString& error);

// The version published when none is named: the one after the running agent's (4.153).
[[nodiscard]] QString defaultPublishedVersion();
