/*
 * Splits a received message into a Command, logs it and passes it to at most one handler. dispatch
 * prefers a handler registered for the sub-command and falls back to the one for the number.
 * Registering the same key again replaces the earlier handler.
 */
#include "session/CommandDispatcher.h"

#include "base/MyFunctions.h"

#include <exception>

// For "S<p>H<c>14<c>1" the sender is "S", the frame "H<c>14<c>1" and the number "14"; field(3)
// then gives "1".
Command Command::fromMessage(const QString& message) {
    Command command;
    command.message = message;
    command.sender = GetFieldStr(message, QStringLiteral("<p>"), 1);
    command.frame = GetFieldStr(message, QStringLiteral("<p>"), 2);
    command.number = GetFieldStr(command.frame, QStringLiteral("<c>"), 2);
    return command;
}

QString Command::field(int n) const {
    return GetFieldStr(frame, QStringLiteral("<c>"), n);
}

void CommandDispatcher::setHandler(const QString& number, Handler handler) {
    m_handlers.insert(number, std::move(handler));
}

void CommandDispatcher::setSubCommandHandler(const QString& number, int subCommand,
                                             Handler handler) {
    m_subCommandHandlers[number].insert(subCommand, std::move(handler));
}

void CommandDispatcher::dispatch(const QString& message) {
    const Command command = Command::fromMessage(message);
    m_log.addTimed(QStringLiteral(" 收到消息:"));
    m_log.add(command.number == QStringLiteral("-1") ? QStringLiteral("请求本地打印机名称")
                                                     : command.frame);
    const Handler* handler = nullptr;
    if (const auto subs = m_subCommandHandlers.constFind(command.number);
        subs != m_subCommandHandlers.cend()) {
        const auto sub = subs->constFind(Text::strToIntDef(command.field(3), -1));
        if (sub != subs->cend())
            handler = &*sub;
    }
    if (!handler) {
        const auto own = m_handlers.constFind(command.number);
        // A number without a handler has been logged by now and is otherwise ignored.
        if (own == m_handlers.cend())
            return;
        handler = &*own;
    }
    // Catches what derives from std::exception; anything else thrown passes on to the caller.
    try {
        (*handler)(command);
    } catch (const std::exception& e) {
        m_log.add(QStringLiteral("处理命令出错 : ") + QString::fromUtf8(e.what()));
    }
}
