#pragma once

#include "base/TextCodec.h"

#include <QString>

#include <optional>

class QWidget;

// Every question, message box and standard dialog of the agent. Each belongs to the modal
// dialog in front when there is one, else to `parent`, and comes above every window of the
// agent, the ones kept on top too (see Stacking).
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

enum class MessageIcon { None, Information, Warning, Critical };

// A message box with one OK button.
void tell(QWidget* parent, MessageIcon icon, const QString& caption, const QString& text);

// A one-line text input starting with `preset`; nullopt when cancelled.
[[nodiscard]] std::optional<QString> askText(QWidget* parent, const QString& caption,
                                             const QString& label, const QString& preset = {});

// The file dialog for opening or for saving a file; empty when cancelled.
[[nodiscard]] QString askFileToOpen(QWidget* parent);
[[nodiscard]] QString askFileToSave(QWidget* parent);

} // namespace Dialogs
