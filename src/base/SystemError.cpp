/*
 * Turns errno values, getaddrinfo codes and the system's own error texts into Chinese lines for an
 * operator. One constant table pairs errno values with words: text() searches it by number,
 * explained() by comparing texts. Where Chinese words and a system text meet, beside() joins them
 * and decides by whether the system text is pure ASCII.
 */
#include "base/SystemError.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace {

struct Words {
    int error;
    const char16_t* chinese;
};

// The errors an operator meets at the counter: the network, files and devices.
constexpr Words kErrors[] = {
    {ECONNREFUSED, u"连接被拒绝"},
    {ETIMEDOUT, u"连接超时"},
    {EHOSTUNREACH, u"无法到达主机"},
    {EHOSTDOWN, u"主机没有开机"},
    {ENETUNREACH, u"网络不可达"},
    {ENETDOWN, u"网络已断开"},
    {ECONNRESET, u"连接被对方重置"},
    {ECONNABORTED, u"连接被中止"},
    {EPIPE, u"连接已断开"},
    {ENOTCONN, u"没有连接"},
    {EADDRINUSE, u"地址已被占用"},
    {EADDRNOTAVAIL, u"地址不可用"},
    {ENOENT, u"没有这个文件或文件夹"},
    {EACCES, u"没有权限"},
    {EPERM, u"不允许这样操作"},
    {EEXIST, u"文件已经存在"},
    {EISDIR, u"这是一个文件夹"},
    {ENOTDIR, u"路径中有一段不是文件夹"},
    {ENOSPC, u"磁盘已满"},
    {EDQUOT, u"超出磁盘配额"},
    {EFBIG, u"文件太大"},
    {EROFS, u"磁盘只读"},
    {EIO, u"读写错误"},
    {EMFILE, u"打开的文件太多"},
    {ENFILE, u"系统打开的文件太多"},
    {ENOMEM, u"内存不足"},
    {EBUSY, u"设备或资源正忙"},
    {ELOOP, u"符号链接层次太多"},
    {ENAMETOOLONG, u"文件名太长"},
    {EAGAIN, u"资源暂时不可用"},
    {EINTR, u"调用被中断"},
    {EINVAL, u"参数无效"},
    {EXDEV, u"不能跨磁盘改名"},
    {ETXTBSY, u"文件正在运行"},
    {ENXIO, u"没有这个设备或地址"},
    {ENODEV, u"没有这个设备"},
};

// nullptr means the table has no words for the value, and text() then falls back to the number.
// EWOULDBLOCK needs no entry, as on Linux it equals EAGAIN.
const char16_t* wordsFor(int error) {
    for (const Words& words : kErrors)
        if (words.error == error)
            return words.chinese;
    return nullptr;
}

bool isAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace

QString SystemError::systemText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not live in `buffer`.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString SystemError::beside(const QString& chinese, const QString& system) {
    // An empty system text gives the Chinese words alone, without empty brackets after them.
    if (system.isEmpty() || !isAscii(system))
        return system.isEmpty() ? chinese : system;
    return chinese + QStringLiteral(" (") + system + u')';
}

QString SystemError::text(int error) {
    if (const char16_t* words = wordsFor(error))
        return beside(QString::fromUtf16(words), systemText(error));
    // With an English system text, 9999 gives "系统错误 9999 (Unknown error 9999)".
    return beside(QStringLiteral("系统错误 %1").arg(error), systemText(error));
}

QString SystemError::explained(const QString& system) {
    if (!isAscii(system))
        return system;
    // The number is no longer known here, so the text is compared with what the system now says
    // for each table value; it matches only if it was made in the same language. Case is ignored
    // and the given spelling kept: "connection refused" becomes "连接被拒绝 (connection refused)".
    for (const Words& words : kErrors)
        if (system.compare(systemText(words.error), Qt::CaseInsensitive) == 0)
            return beside(QString::fromUtf16(words.chinese), system);
    return system;
}

QString SystemError::lookupText(int code) {
    const QString system = QString::fromLocal8Bit(gai_strerror(code));
    switch (code) {
    case EAI_NONAME:
        return beside(QStringLiteral("找不到这个主机名"), system);
    case EAI_AGAIN:
        return beside(QStringLiteral("域名解析暂时失败"), system);
    case EAI_NODATA:
        return beside(QStringLiteral("这个主机名没有地址"), system);
    case EAI_SERVICE:
        return beside(QStringLiteral("端口无效"), system);
    // Other codes share one general wording, so the system text beside it carries the cause.
    default:
        return beside(QStringLiteral("域名解析失败"), system);
    }
}
