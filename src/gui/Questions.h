#pragma once

#include <QString>

class QWidget;

namespace Dialogs {

// The standard question box with OK and Cancel, OK the default; true when OK was pressed.
// `caption` is "提示" where the program asks, "错误" where it reports a failure first.
[[nodiscard]] bool askOkCancel(QWidget* parent, const QString& text,
                               const QString& caption = QStringLiteral("提示"));

} // namespace Dialogs
