#pragma once

#include "base/TextCodec.h"

#include <QString>

#include <optional>

class QWidget;

namespace Dialogs {

// The standard question box with OK and Cancel, OK the default; true when OK was pressed.
// `caption` is "提示" where the program asks, "错误" where it reports a failure first.
[[nodiscard]] bool askOkCancel(QWidget* parent, const QString& text,
                               const QString& caption = QStringLiteral("提示"));

// Says which typed characters the file's encoding `current` cannot hold (and `note`, when
// given, below) and offers the encodings that keep them and that the agent reads (UTF-8 or
// UTF-16 with a byte-order mark), or `decline` ("不保存", or "返回编辑" where the operator goes
// back to the edits); nullopt for `decline`.
[[nodiscard]] std::optional<TextEncoding>
askEncodingFor(QWidget* parent, TextEncoding current, const QString& characters,
               const QString& note = {}, const QString& decline = QStringLiteral("不保存"));

} // namespace Dialogs
