/*
 * Runs edits through cursors on a QTextDocument and, after each one, checks that the lines
 * ScriptDocument keeps equal its block texts. A fixed list of named edits comes first, then 500
 * pseudo-random ones. Both parts share one document and one ScriptDocument, so an error in the
 * kept lines can carry into later steps.
 */
#include "editor/ScriptDocument.h"

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// characterCount() includes the final block separator, so the last valid position is one less. An
// empty document has count 1 and gives 0, and a position like 1 << 20 lands at the end.
QTextCursor at(QTextDocument& document, int position) {
    QTextCursor cursor(&document);
    cursor.setPosition(std::clamp(position, 0, document.characterCount() - 1));
    return cursor;
}

// Selects from `from` to `to` (characters).
QTextCursor selection(QTextDocument& document, int from, int to) {
    QTextCursor cursor = at(document, from);
    cursor.setPosition(std::clamp(to, 0, document.characterCount() - 1), QTextCursor::KeepAnchor);
    return cursor;
}

// The lines kept for a rebuild are the document's blocks after every kind of edit: typing in a
// line, breaking and joining lines, pasting and deleting many lines, a new text, undo and redo,
// the editor's own line edits.
TEST(ScriptDocument, TheKeptLinesAreTheBlocksAfterEveryEdit) {
    QTextDocument document;
    ScriptDocument script(document);
    // Even an empty document has one block, hence one empty string and not an empty list.
    EXPECT_EQ(script.texts(), QStringList{QString()});
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"a new text", [&] { document.setPlainText(u"D_HX,0,800|-1,2,3$\nb\nc\nd"_s); }},
        {"a character typed in a line", [&] { at(document, 3).insertText(u"x"_s); }},
        {"a line break typed", [&] { at(document, 5).insertText(u"\n"_s); }},
        {"a line break deleted", [&] { selection(document, 5, 6).removeSelectedText(); }},
        {"lines pasted in the middle",
         [&] { at(document, 21).insertText(u"p1\np2\np3 \u2028 still p3\n"_s); }},
        {"a selection over three lines deleted",
         [&] { selection(document, 2, 26).removeSelectedText(); }},
        {"a selection over lines replaced by one line",
         [&] { selection(document, 1, 9).insertText(u"one"_s); }},
        {"undo", [&] { document.undo(); }},
        {"undo again", [&] { document.undo(); }},
        {"redo", [&] { document.redo(); }},
        {"text at the end", [&] { at(document, 1 << 20).insertText(u"\nlast\n"_s); }},
        {"a line appended", [&] { script.appendLine(u"appended"_s); }},
        {"a line replaced", [&] { script.replaceLine(1, u"replaced\nin two"_s); }},
        {"everything deleted", [&] { selection(document, 0, 1 << 20).removeSelectedText(); }},
        {"typing into the empty document", [&] { at(document, 0).insertText(u"a\nb"_s); }},
        {"cleared", [&] { document.clear(); }},
    };
    // The order matters: positions such as 21 or 26 refer to the text the earlier edits left, and
    // undo reverts them.
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        e.edit();
        EXPECT_EQ(script.texts(), script.blockTexts());
    }

    // Many edits of every size at random places.
    document.setPlainText(u"first\nsecond\nthird"_s);
    // The fixed seed repeats the same edits on every run, so a failing edit number can be
    // reproduced.
    QRandomGenerator random(29);
    const QStringList pieces = {u"x"_s, u"\n"_s, u"ab\ncd"_s, u"\n\n"_s, u"line\nline\nline\n"_s};
    for (int i = 0; i < 500; ++i) {
        const int length = document.characterCount();
        const int from = int(random.bounded(length));
        // from is at most length - 1, so the bound is at least 1 and to stays a valid position.
        // With length 19 and from 17 the bound is 2, and to is 17 or 18.
        const int to = from + int(random.bounded(std::min(length - from, 12)));
        QTextCursor cursor = selection(document, from, to);
        if (random.bounded(3) == 0)
            cursor.removeSelectedText();
        else
            cursor.insertText(pieces[int(random.bounded(pieces.size()))]);
        // Stops at the first mismatch, so the number printed is the edit that caused it.
        ASSERT_EQ(script.texts(), script.blockTexts()) << "edit " << i;
    }
}

} // namespace
