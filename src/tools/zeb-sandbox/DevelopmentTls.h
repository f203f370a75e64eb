#pragma once

#include <QSslConfiguration>
#include <QString>

// The TLS side of the sandbox's IM server: a development CA and a server certificate for
// 127.0.0.1, ::1 and localhost signed by it, made at the first run and kept in the key folder
// (where the HTTP side never serves anything): "dev-im-ca.pem" (the CA certificate that
// config.ini's ImTlsCaFile names), "dev-im-ca.key", "dev-im-server.pem" and "dev-im-server.key",
// the private keys owner-only (0600). A server certificate and key found there are served as
// they are, so that a certificate of one's own can be tried.
struct DevelopmentTls {
    QString caFile;
    QSslConfiguration configuration; // the server's certificate and key
};

[[nodiscard]] bool prepareDevelopmentTls(const QString& keyFolder, DevelopmentTls& tls,
                                         QString& error);

// Where the sandbox keeps its development keys: beside the update folder ("<dir>-keys"), or
// "zeb-sandbox-keys" in the working folder without one.
[[nodiscard]] QString sandboxKeyFolder(const QString& updateDir);
