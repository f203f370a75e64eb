#pragma once

#include <QString>

struct ssl_ctx_st;
struct x509_store_ctx_st;

namespace Tls {

// Makes a TLS client context trust the system's certificate authorities and, when `caFile` is
// named, those of that PEM file too. False with `error` when the file adds none.
[[nodiscard]] bool trustForClient(ssl_ctx_st* context, const QString& caFile,
                                  QString* error = nullptr);

// Why a CA file cannot be used ("CA 文件 <path>: <reason>"), or an empty text when it holds at
// least one PEM certificate.
[[nodiscard]] QString caFileProblem(const QString& caFile);

// One step of the verification of the server's chain, as OpenSSL calls it for each certificate
// (`chainOk`: OpenSSL found nothing wrong with it). The server's own certificate must also name
// `host` (a name, or an IP address, bracketed or not) in its subject alternative names; that
// check replaces OpenSSL's own name check, which may have been given another name. True
// when the step passes; otherwise the store holds the error and `failure` says
// "证书 <subject>: <OpenSSL's reason>", the first failure of the chain only.
[[nodiscard]] bool checkServerCertificate(x509_store_ctx_st* store, bool chainOk,
                                          const QString& host, QString& failure);

} // namespace Tls
