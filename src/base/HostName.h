#pragma once

#include <QString>

// A host as a URL writes it: "[::1]" (RFC 3986 3.2.2) is the IPv6 address ::1; any other host
// is returned as it is.
[[nodiscard]] inline QString withoutBrackets(const QString& host) {
    if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']'))
        return host.mid(1, host.size() - 2);
    return host;
}
