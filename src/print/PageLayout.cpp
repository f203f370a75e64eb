/*
 * Turns a print script into a list of draw operations and a page height, painting nothing.
 * Layouter splits the script into lines at '$', reads a line's parameters after '|', then runs its
 * commands, split at ';'. Each drawing command converts its own fields in order, adds one
 * operation and may extend the page. The running Y, previous Y and pen width carry from line to
 * line, so lines must be laid out in order. A bad field, symbol or font size throws LineFailure,
 * which run() catches and turns into an empty page with a failure line.
 */
#include "print/PageLayout.h"

#include "base/MyFunctions.h"
#include "print/Code128.h"
#include "print/PageFonts.h"
#include "print/QrSymbol.h"
#include "print/TextShape.h"

#include <QStringView>

#include <algorithm>
#include <limits>

namespace {

// Field n (from 1) of `text` split at `separator`: the same fields as GetFieldStr, without its
// quadratic copying (a script is split thousands of times).
class Fields final {
public:
    // Holds a view, not a copy: the text must outlive the object. The views used here point into
    // the script that run() takes by reference.
    Fields(QStringView text, QChar separator)
        : m_rest(text)
        , m_separator(separator) {}

    // The next field; after the last one, the empty text (and done() is true).
    QStringView next() {
        if (m_done)
            return {};
        const qsizetype at = m_rest.indexOf(m_separator);
        if (at < 0) {
            // m_rest still holds the last field; without the flag the next call would return it
            // again, and loops that wait for an empty field would not end.
            m_done = true;
            return m_rest;
        }
        const QStringView field = m_rest.left(at);
        m_rest = m_rest.mid(at + 1);
        return field;
    }

private:
    QStringView m_rest;
    QChar m_separator;
    bool m_done = false;
};

// Field `n` (from 1) of `text`, GetFieldStr's rule.
QStringView fieldAt(QStringView text, QChar separator, int n) {
    Fields fields(text, separator);
    QStringView field = fields.next();
    // Counting past the last field gives empty text, not an error: a line without '|' has an empty
    // parameter part.
    for (int i = 1; i < n; ++i)
        field = fields.next();
    return field;
}

// Ends the layout of a script line with its failure message.
struct LineFailure {
    QString message;
};

int toInt(QStringView field) {
    const QString text = field.toString();
    std::int32_t value = 0;
    if (!Text::tryStrToInt(text, value))
        throw LineFailure{QStringLiteral("''%1'' is not a valid integer value").arg(text)};
    return value;
}

// Sums saturate: positions come from outside and must not overflow.
int add(qint64 a, qint64 b) {
    // The sum is made in 64 bits and then clamped: 2147483647 + 10 stays 2147483647.
    return static_cast<int>(std::clamp<qint64>(a + b, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

class Layouter final {
public:
    Layouter(int penWidth, int canvasWidth)
        : m_canvasWidth(canvasWidth) {
        m_layout.penWidth = penWidth;
    }

    PageLayout run(const QString& info, const std::stop_token& stop) {
        Fields lines(info, u'$');
        // An empty line ends the script: of "A$$B" only A is laid out, and a closing '$' adds
        // nothing. Commands within a line end the same way.
        for (QStringView line = lines.next(); !line.isEmpty(); line = lines.next()) {
            if (stop.stop_requested()) {
                m_layout.stopped = true;
                break;
            }
            try {
                layoutLine(line);
            } catch (const LineFailure& failure) {
                // Operations of earlier lines go too, so a failed script leaves no page. The pen
                // width stays as the commands before the failure set it.
                m_layout.ops.clear();
                m_layout.pageHeight = 0;
                m_layout.failureLine = line.toString() + u':' + failure.message;
                break;
            }
        }
        // The member is moved out, so a Layouter serves one run only.
        return std::move(m_layout);
    }

private:
    // The parameter part and the commands of one script line; then the running-Y advance.
    void layoutLine(QStringView line) {
        // In "D_HX,0,500|10,2,30" the line Y is 10, the size 2 and the occupied height 30. They
        // are converted before the commands, so a bad parameter fails the line before it adds an
        // operation.
        const QStringView parameters = fieldAt(line, u'|', 2);
        Fields parameterFields(parameters, u',');
        m_lineY = toInt(parameterFields.next());
        m_size = toInt(parameterFields.next());
        m_occupied = toInt(parameterFields.next());
        Fields commands(fieldAt(line, u'|', 1), u';');
        for (QStringView command = commands.next(); !command.isEmpty(); command = commands.next())
            layoutCommand(command);
        // Saved before the advance: with the running Y at 100 and 30 occupied, a next line with y
        // -2 lands on 100 and one with y -1 on 130.
        m_previousY = m_runningY;
        if (m_occupied != -1)
            m_runningY = add(m_runningY, m_occupied);
    }

    void layoutCommand(QStringView command) {
        Fields fields(command, u',');
        const QStringView name = fields.next();
        // Converted before the name is looked at, so SET_Y needs a valid x although it does not
        // use it. An unknown name with a valid x is passed over.
        const int x = toInt(fields.next());
        if (name == u"SET_Y")
            m_runningY = m_lineY;
        else if (name == u"D_HX")
            horizontalLine(x, fields);
        else if (name == u"D_SX")
            verticalLine(x, fields);
        else if (name == u"D_XX")
            slantedLine(x, fields);
        else if (name == u"D_FK")
            box(x, fields);
        else if (name == u"D_YQ")
            circle(x, fields);
        else if (name == u"D_TMA")
            barcode(x, fields);
        else if (name == u"D_EWM")
            qrCode(x, fields);
        else if (name == u"D_TEXT")
            text(x, fields);
    }

    // Sets the pen for a drawing command: a negative size keeps the width it has.
    int pen() {
        // The width set here stays for later commands and lines: after a line of size 3, one of
        // size -1 still draws with 3.
        if (m_size >= 0)
            m_layout.penWidth = m_size;
        return m_layout.penWidth;
    }

    // The y of D_HX and D_TEXT: -1 the running Y, -2 the previous Y, else the line Y.
    [[nodiscard]] int resolvedY() const {
        if (m_lineY == -1)
            return m_runningY;
        if (m_lineY == -2)
            return m_previousY;
        return m_lineY;
    }

    void extendPage(qint64 candidate) {
        // The height starts at 0 and only grows, so a negative candidate changes nothing. Callers
        // add up in 64 bits; add() brings the result back into int range.
        m_layout.pageHeight = std::max(m_layout.pageHeight, add(candidate, 0));
    }

    // A drawing command's own y replaces the line Y for the rest of the script line.
    int ownY(Fields& fields) {
        // After a D_FK with y 40, a D_TEXT later on the same line is placed at 40, whatever y the
        // parameters gave.
        m_lineY = toInt(fields.next());
        return m_lineY;
    }

    void horizontalLine(int x, Fields& fields) {
        const int x2 = toInt(fields.next());
        const int y = resolvedY();
        m_layout.ops.push_back(LineOp{x, y, x2, y, pen()});
        // At y 100 with size 2, 30 occupied gives 130 and -1 occupied gives 102. A line drawn on
        // the previous Y leaves the height alone.
        if (m_lineY != -2)
            extendPage(qint64(y) + std::max(m_occupied, m_size));
    }

    void verticalLine(int x, Fields& fields) {
        const int y1 = ownY(fields);
        const int y2 = toInt(fields.next());
        m_layout.ops.push_back(LineOp{x, y1, x, y2, pen()});
        // The difference is taken in 64 bits because two int positions can be too far apart for an
        // int. A line drawn upwards makes it negative, and the occupied height wins: 50 to 20 with
        // 10 occupied gives 60.
        extendPage(qint64(y1) + std::max<qint64>(qint64(y2) - y1, m_occupied));
    }

    void slantedLine(int x, Fields& fields) {
        const int y1 = ownY(fields);
        const int x2 = toInt(fields.next());
        const int y2 = toInt(fields.next());
        m_layout.ops.push_back(LineOp{x, y1, x2, y2, pen()});
        extendPage(qint64(y1) + std::max<qint64>(qint64(y2) - y1, m_occupied));
    }

    void box(int x, Fields& fields) {
        const int y1 = ownY(fields);
        const int x2 = toInt(fields.next());
        const int y2 = toInt(fields.next());
        m_layout.ops.push_back(BoxOp{x, y1, x2, y2, pen()});
        extendPage(qint64(y1) + std::max<qint64>(qint64(y2) - y1, m_occupied));
    }

    void circle(int x, Fields& fields) {
        const int cy = ownY(fields);
        const int r = toInt(fields.next());
        m_layout.ops.push_back(CircleOp{x, cy, r, pen()});
        // Measured from the circle's top: centre 100, radius 40 and 30 occupied give 60 + 80 =
        // 140, the lower edge; 120 occupied gives 180.
        extendPage(qint64(cy) - r + std::max<qint64>(2 * qint64(r), m_occupied));
    }

    void barcode(int x, Fields& fields) {
        const int y = ownY(fields);
        const QString content = fields.next().toString();
        const int width = toInt(fields.next());
        const int height = toInt(fields.next());
        Code128Symbol symbol = encodeCode128(content);
        if (!symbol.ok())
            throw LineFailure{symbol.error};
        // Checked after the content, so a bad barcode is reported before a bad size; the size must
        // be valid even when no digit shapes are made.
        const int points = PageFonts::linePoints(m_size);
        const std::optional<int> pixelSize = PageFonts::pixelSizeForPoints(points);
        if (!pixelSize)
            throw LineFailure{PageFonts::sizeOutOfRangeMessage(points)};
        std::vector<TextShape> digits;
        if (content.size() >= 2)
            digits = makeDigitShapes(PageFonts::dialogFont(*pixelSize));
        m_layout.ops.push_back(BarcodeOp{x, y, width, height, barsOf(symbol.modules),
                                         content.toLatin1(), std::move(digits)});
        extendPage(qint64(y) + std::max(height, m_occupied));
    }

    void qrCode(int x, Fields& fields) {
        const int y = ownY(fields);
        QrSymbol symbol = encodeQr(fields.next().toString());
        if (!symbol.ok())
            throw LineFailure{symbol.error};
        m_layout.ops.push_back(QrOp{x, y, m_size, symbol.side, std::move(symbol.modules)});
        // The size is the symbol's height here, not a pen width, so pen() is not called and the
        // carried width stays.
        extendPage(qint64(y) + std::max(m_size, m_occupied));
    }

    void text(int x, Fields& fields) {
        fields.next(); // the text width: never converted, never used
        const QString content = fields.next().toString();
        const int y = resolvedY();
        const int points = PageFonts::linePoints(m_size);
        const std::optional<int> pixelSize = PageFonts::pixelSizeForPoints(points);
        if (!pixelSize)
            throw LineFailure{PageFonts::sizeOutOfRangeMessage(points)};
        m_layout.ops.push_back(TextOp{
            x, y, makeTextShape(content, PageFonts::pageFont(*pixelSize), x, m_canvasWidth)});
        // Text on the running Y extends the page only to its own top, and text on the previous Y
        // not at all. At a line Y of 200 with 30 occupied the page reaches 230.
        if (m_lineY == -1)
            extendPage(y);
        else if (m_lineY != -2)
            extendPage(qint64(y) + m_occupied);
    }

    PageLayout m_layout;
    int m_canvasWidth = 0;
    int m_runningY = 0;
    int m_previousY = 0;
    int m_lineY = 0;
    int m_size = 0;
    int m_occupied = 0;
};

} // namespace

PageLayout layoutScript(const QString& info, int penWidth, int canvasWidth, std::stop_token stop) {
    // A new Layouter for each call starts both Y positions at 0; only the pen width comes in from
    // the previous render.
    return Layouter(penWidth, canvasWidth).run(info, stop);
}
