#pragma once

#include "session/PrinterParameters.h"

#include <QString>

// The configuration that InitMyApp reads: the keys of config.ini (with their defaults filled in)
// and the accepted reply of the printer-parameter service. Modules receive it whole when the
// agent has started; it changes only when InitMyApp runs again.
struct AgentConfig {
    QString PrinterID;
    QString PrinterInfoURL;
    QString Close_Window;    // "CloseWindow": seconds before a timed popup closes
    QString UpdateURL;       // the update server's base URL
    QString UpdatePublicKey; // Base64 of the Ed25519 key that signs downloads; may be empty
    QString AutoReprint;     // "1": network jobs a printer could not take print by themselves
    QString PrinterStatus;   // "1": ask network printers for their status before a job
    QString ImTls;           // "1": the IM session runs over TLS (wss://)
    QString ImTlsCaFile;     // a PEM file of CAs trusted besides the system's; may be empty
    PrinterParameters parameters;
};
