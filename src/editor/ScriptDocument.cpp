#include "editor/ScriptDocument.h"

#include "editor/ScriptFile.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ScriptDocument::ScriptDocument(QTextDocument& document)
    : m_document(document)
    , m_texts(blockTexts())
    , m_changes(QObject::connect(
          &document, &QTextDocument::contentsChange,
          [this](int position, int, int added) { contentsChanged(position, added); })) {
    // Only a document with a layout tells its changes (a text edit gives it one).
    (void)m_document.documentLayout();
}

ScriptDocument::~ScriptDocument() {
    QObject::disconnect(m_changes);
}

void ScriptDocument::contentsChanged(int position, int added) {
    // The blocks from the one at `position` to the one at the end of the added text are new;
    // as many blocks stood there before as the count of blocks has not changed by.
    const int count = m_document.blockCount();
    const int first = m_document.findBlock(position).blockNumber();
    int last = m_document.findBlock(position + added).blockNumber();
    if (last < 0)
        last = count - 1;
    const qsizetype replaced = (last - first + 1) - (count - m_texts.size());
    if (first < 0 || last < first || replaced < 0 || first + replaced > m_texts.size()) {
        m_texts = blockTexts(); // a change of a shape not foreseen: read every block
        return;
    }
    QStringList changed;
    for (QTextBlock block = m_document.findBlockByNumber(first);
         block.isValid() && block.blockNumber() <= last; block = block.next())
        changed.append(block.text());
    if (changed.size() == replaced) { // a line edited in place, as typing does
        for (qsizetype i = 0; i < replaced; ++i)
            m_texts[first + i] = changed[i];
        return;
    }
    m_texts = m_texts.mid(0, first) + changed + m_texts.mid(first + replaced);
}

QString ScriptDocument::load(const QString& path) {
    ScriptFileText loaded = ScriptFile::load(path);
    if (!loaded.ok())
        return loaded.error;
    m_file = std::move(loaded.file);
    m_document.setPlainText(m_file.texts().join(u'\n'));
    tagLines();
    return {};
}

void ScriptDocument::tagLines() {
    int i = 0;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        block.setUserState(i++);
}

QString ScriptDocument::unencodable(TextEncoding encoding) const {
    return m_file.encode(lines(), encoding).unencodable;
}

bool ScriptDocument::save(const QString& path, TextEncoding encoding, QString* error) {
    const QList<TextLines::Line> current = lines();
    if (!m_file.save(path, current, encoding, error))
        return false;
    const ScriptFileText saved = ScriptFile::load(path);
    if (saved.ok() && saved.file.size() == current.size()) {
        m_file = saved.file;
        tagLines();
    }
    return true;
}

QList<TextLines::Line> ScriptDocument::lines() const {
    QList<TextLines::Line> lines;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        lines.append({block.text(), block.userState()});
    // An empty editor is a file of no lines, unless it holds the one empty line of its file.
    const bool oneEmptyLineFile = m_file.size() == 1 && m_file.text(0).isEmpty();
    if (lines.size() == 1 && lines[0].text.isEmpty() && !oneEmptyLineFile)
        lines.clear();
    return lines;
}

QStringList ScriptDocument::blockTexts() const {
    QStringList texts;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

void ScriptDocument::appendLine(const QString& text) {
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    if (!cursor.block().text().isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

std::optional<QString> ScriptDocument::lineText(int line) const {
    const QTextBlock block = m_document.findBlockByNumber(line);
    if (!block.isValid())
        return std::nullopt;
    return block.text();
}

void ScriptDocument::replaceLine(int line, const QString& text) {
    const QTextBlock block = m_document.findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}
