#pragma once

#include "base/MainLog.h"

#include <QHash>
#include <QString>

#include <functional>

// One IM message that carries a command: "<sender><p><command frame>", the frame's fields
// separated by "<c>" (field 1: the answer's handler name, field 2: the command number).
struct Command {
    QString message; // the whole IM message
    QString sender;  // field 1 of the message
    QString frame;   // field 2 of the message
    QString number;  // field 2 of the frame, compared as text

    [[nodiscard]] static Command fromMessage(const QString& message);
    // Field n of the frame ("" beyond the last one).
    [[nodiscard]] QString field(int n) const;
};

// Logs every command and runs the handler registered for its number. A command may also have
// handlers by sub-command (field 3 read as an integer, -1 when it is not one): one registered
// for the frame's sub-command runs instead of the command's own handler. A handler that throws
// ends only its own message: the error is logged and the next message is handled as usual.
class CommandDispatcher final {
public:
    using Handler = std::function<void(const Command&)>;

    explicit CommandDispatcher(MainLog& log)
        : m_log(log) {}

    void setHandler(const QString& number, Handler handler);
    // The handler of sub-command `subCommand` of command `number` (command 14 has 0 and 1).
    void setSubCommandHandler(const QString& number, int subCommand, Handler handler);
    void dispatch(const QString& message);

private:
    MainLog& m_log;
    QHash<QString, Handler> m_handlers;
    QHash<QString, QHash<int, Handler>> m_subCommandHandlers;
};
