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

// Says which typed characters the file's encoding `current` cannot hold and offers the
// encodings that keep them and that the agent reads (UTF-8 or UTF-16 with a byte-order mark),
// or not to save; nullopt for not saving.
[[nodiscard]] std::optional<TextEncoding> askEncodingFor(QWidget* parent, TextEncoding current,
                                                         const QString& characters);

} // namespace Dialogs
