/*
 * Turns script lines into preview controls and into a rendered result page, and supplies the
 * command templates for the parameter form. A rebuild runs the lines in order through ExecAOrder,
 * which works out each control's rectangle and carries a running height from line to line, and it
 * gathers the text of the accepted lines. renderResult lays that text out on the canvas and
 * paintResult paints it from there, so they must follow in this order for the same rebuild. The
 * ScriptRebuild methods then answer what to show, mark and report.
 */
#include "editor/PrintDataEditor.h"

#include "base/MainLog.h"
#include "base/MyFunctions.h"
#include "editor/ParameterGrid.h"
#include "print/Code128.h"
#include "print/NetworkPrinter.h"
#include "print/PageFonts.h"
#include "print/PageLimits.h"
#include "print/QrSymbol.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

const QString kBar = QStringLiteral("|");
const QString kComma = QStringLiteral(",");
const QString kPiece = QStringLiteral("_");
const QString kEquals = QStringLiteral("=");
const QString kSemicolon = QStringLiteral(";");

// The sample content of the QR template; it holds none of "_", "," and "|".
const QString kQrSampleAddress = QStringLiteral("http://www.example.com");

// A preview drawing larger than this is not made: no receipt needs it, and the memory might
// not be there.
constexpr int kMaxSide = 32767;
// This is 16,777,216 pixels, or 64 MiB at four bytes each.
constexpr qint64 kMaxPixels = qint64(1) << 24;

// Each entry is a command name, "=", and the command with "#ZEB_label_default" placeholders.
// Fields written as plain text, such as the -1 in D_SX, are not offered in the form.
QStringList commandTemplates() {
    return {
        QStringLiteral("D_HX=D_HX,#ZEB_横向开始坐标_10,#ZEB_横向结束坐标_100|#ZEB_竖向坐标_-1,"
                       "#ZEB_线宽_1,#ZEB_占用高度_3"),
        QStringLiteral("D_SX=D_SX,#ZEB_横向坐标_100,#ZEB_竖向开始坐标_10,#ZEB_竖向结束坐标_200|-1,"
                       "#ZEB_线宽_1,#ZEB_占用高度_-1"),
        QStringLiteral("D_XX=D_XX,#ZEB_横向开始坐标_100,#ZEB_竖向开始坐标_10,#ZEB_横向结束坐标_200,"
                       "#ZEB_竖向结束坐标_200|-1,#ZEB_线宽_1,#ZEB_占用高度_-1"),
        QStringLiteral("D_FK=D_FK,#ZEB_横向开始坐标_10,#ZEB_竖向开始坐标_10,#ZEB_横向结束坐标_65,"
                       "#ZEB_竖向结束坐标_307|-1,#ZEB_线宽_1,#ZEB_占用高度_-1"),
        QStringLiteral("D_YQ=D_YQ,#ZEB_圆心横向坐标_35,#ZEB_圆心竖向坐标_180,#ZEB_半径_30|-1,"
                       "#ZEB_线宽_1,-1"),
        QStringLiteral("D_TMA=D_TMA,#ZEB_横向开始坐标_40,#ZEB_竖向开始坐标_75,#ZEB_条码内容_"
                       "1234567890,#ZEB_条码本身的宽度_520,#ZEB_条码本身的高度_90|-1,#ZEB_线宽_16,"
                       "#ZEB_占用高度_110"),
        QStringLiteral("D_EWM=D_EWM,#ZEB_横向开始坐标_35,#ZEB_竖向开始坐标_100,#ZEB_二维码内容_") +
            kQrSampleAddress + QStringLiteral("|-1,#ZEB_二维码的宽度_120,#ZEB_占用高度_-1"),
        QStringLiteral("D_TEXT=D_TEXT,#ZEB_横向开始坐标_20,#ZEB_文字宽度_100,#ZEB_需要打印的文字_"
                       "测试文字|#ZEB_竖向坐标_-1,#ZEB_字体大小_7,#ZEB_占用高度_30"),
        QStringLiteral("SET_Y=SET_Y,-1|#ZEB_竖向开始坐标_10,-1,-1"),
    };
}

// Both limits matter: 576 × 30000 passes the side limit, but its 17,280,000 pixels are too many.
bool tooLarge(int width, int height) {
    return width > kMaxSide || height > kMaxSide || qint64(width) * height > kMaxPixels;
}

bool hasDrawing(const QString& name) {
    return name == u"D_HX" || name == u"D_SX" || name == u"D_XX" || name == u"D_FK" ||
           name == u"D_YQ" || name == u"D_TMA" || name == u"D_EWM" || name == u"D_TEXT";
}

// v(P, n): field n of a part as an integer.
bool fieldValue(const QString& part, int n, qint64& value) {
    std::int32_t v = 0;
    if (!Text::tryStrToInt(GetFieldStr(part, kComma, n), v))
        return false;
    // The number is parsed as 32 bits and widened, so that the caller's sums and differences
    // cannot overflow. On failure the caller's variable is left as it was.
    value = v;
    return true;
}

bool fitsInt(qint64 v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// The pixels of `color` become transparent: the ground of a stretched barcode or QR image.
void makeTransparent(QImage& image, QRgb color) {
    // The image must have 32 bits per pixel, because its rows are read as QRgb. Alpha is forced to
    // opaque on both sides of the comparison, so only the colour counts.
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] | 0xFF000000u) == (color | 0xFF000000u))
                row[x] = 0;
    }
}

} // namespace

PrintDataEditor::PrintDataEditor(MainLog* log)
    : m_log(log)
    , m_drawData(commandTemplates()) {}

QString PrintDataEditor::templateOf(const QString& name) const {
    // The "=" belongs to the prefix, so that a name which merely begins another name does not
    // match that entry.
    const QString prefix = name + kEquals;
    for (const QString& entry : m_drawData)
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return {};
}

// Tags count from 1 in the order of this array, which is not the order of the templates: tag 3 is
// D_FK and tag 9 is D_XX. Another tag gives an empty name.
QString PrintDataEditor::toolCommand(int tag) {
    static const char* const names[] = {"D_HX",  "D_SX",   "D_FK",  "D_YQ", "D_TMA",
                                        "D_EWM", "D_TEXT", "SET_Y", "D_XX"};
    if (tag < 1 || tag > static_cast<int>(std::size(names)))
        return {};
    return QString::fromLatin1(names[tag - 1]);
}

// Template fields and line fields are paired by position within each part. For "D_HX,20,300|5,2,3"
// the first placeholder's default changes from 10 to 20, the next from 100 to 300. A field the
// line lacks gives an empty default, for which ParameterGrid makes no row. An unknown name has an
// empty template and so an empty result.
QString PrintDataEditor::GetOldOrderString(const QString& str) const {
    const QString templ = templateOf(GetFieldStr(str, kComma, 1));
    QString result = templ;
    for (int part = 1; part <= 2; ++part) {
        const QString templatePart = GetFieldStr(result, kBar, part);
        const QString valuePart = GetFieldStr(str, kBar, part);
        for (int i = 1;; ++i) {
            const QString field = GetFieldStr(templatePart, kComma, i);
            if (field.isEmpty())
                break;
            if (!ParameterGrid::isPlaceholder(field))
                continue;
            ReplaceSubStr(result, field,
                          QStringLiteral("#ZEB_") + GetFieldStr(field, kPiece, 2) + kPiece +
                              GetFieldStr(valuePart, kComma, i),
                          false);
        }
    }
    return result;
}

// The outer optional is empty when a needed field is not an integer, which ends the rebuild. The
// inner one is empty when the command is valid but has no control, as for SET_Y.
std::optional<std::optional<PreviewControl>> PrintDataEditor::ExecAOrder(const QString& AaOrder,
                                                                         int MemoLineNumber) {
    // The preview stands for the line's first command; the renderer draws the others too.
    const QString p1 = GetFieldStr(GetFieldStr(AaOrder, kBar, 1), kSemicolon, 1);
    const QString p2 = GetFieldStr(AaOrder, kBar, 2);
    const QString name = GetFieldStr(p1, kComma, 1);
    if (name == u"SET_Y") {
        qint64 s = 0;
        if (!fieldValue(p2, 1, s))
            return std::nullopt;
        m_baseY = static_cast<int>(s);
        return std::optional<PreviewControl>();
    }
    qint64 x = 0, y = 0, yr = 0, w = 0, h = 0;
    if (!fieldValue(p1, 2, x) || !fieldValue(p1, 3, y) || !fieldValue(p2, 1, yr))
        return std::nullopt;
    // A height of -1 means the running height. It is read before this command's own height is
    // added below: with 10 running, a D_TEXT of height 30 is placed at 10 and the next such
    // command at 40.
    if (yr == -1)
        yr = m_baseY;
    if (!fieldValue(p2, 2, w) || !fieldValue(p2, 3, h))
        return std::nullopt;
    // A height of -1 leaves the running height alone, so the next command can start at the same
    // place.
    if (h != -1)
        m_baseY = static_cast<int>(m_baseY + h); // wraps as the running height always has

    qint64 left = 0, top = 0, width = 0, height = 0;
    qint64 a = 0, b = 0;
    QString text;
    if (name == u"D_HX") {
        // Here y is the end of the line, not a height: from 10 to 100 with line width 1 and height
        // 3 gives a control 90 wide and 4 high.
        left = x, top = yr, width = y - x, height = w + (h == -1 ? 2 : h);
    } else if (name == u"D_SX") {
        if (!fieldValue(p1, 4, a))
            return std::nullopt;
        // From 10 down to 200 with line width 1, the control is 3 wide and 191 high; drawControl
        // takes the line width off again.
        left = x, top = y, width = w + 2, height = a + w - y;
    } else if (name == u"D_XX" || name == u"D_FK") {
        if (!fieldValue(p1, 4, a) || !fieldValue(p1, 5, b))
            return std::nullopt;
        // Only the frame grows by its line width: corners 10,10 and 65,307 with width 1 give 56 ×
        // 298.
        const qint64 grow = name == u"D_FK" ? w : 0;
        left = x, top = y, width = a + grow - x, height = b + grow - y;
    } else if (name == u"D_YQ") {
        if (!fieldValue(p1, 4, a))
            return std::nullopt;
        // The fields are centre and radius: centre 35,180 with radius 30 gives a square of 60 at
        // 5,150.
        left = x - a, top = y - a, width = 2 * a, height = 2 * a;
    } else if (name == u"D_TMA") {
        if (!fieldValue(p1, 5, a) || !fieldValue(p1, 6, b))
            return std::nullopt;
        // The size comes from the first part. The height in the second part only moves the running
        // height, and w serves as the font size that faultOf checks.
        left = x, top = y, width = a, height = b;
        text = GetFieldStr(p1, kComma, 4);
    } else if (name == u"D_EWM") {
        // The second part's w is the side of the square, not a line width.
        left = x, top = y, width = w, height = w;
        text = GetFieldStr(p1, kComma, 4);
    } else if (name == u"D_TEXT") {
        // For text, y is the width of the box and w the font size in points.
        left = x, top = yr, width = y, height = h;
        text = GetFieldStr(p1, kComma, 4);
    }

    // A name that matched no branch also gets here if its common fields are integers; its control
    // has an empty rectangle and no picture.
    PreviewControl control;
    control.name = name;
    control.line = MemoLineNumber;
    control.lineWidth = static_cast<int>(w);
    control.text = text;
    // Valid integers whose rectangle does not fit the sheet: the line is marked, not drawn,
    // and the rebuild goes on.
    if (!fitsInt(left) || !fitsInt(top) || !fitsInt(width) || !fitsInt(height)) {
        control.fault = QStringLiteral("位置或大小超出范围");
        return std::optional<PreviewControl>(std::move(control));
    }
    control.left = static_cast<int>(left);
    control.top = static_cast<int>(top);
    control.width = static_cast<int>(width);
    control.height = static_cast<int>(height);
    // This comes last, because the check reads the size set just above.
    control.fault = faultOf(control);
    return std::optional<PreviewControl>(std::move(control));
}

QString PrintDataEditor::faultOf(const PreviewControl& control) {
    const QString& name = control.name;
    const bool textOrBarcode = name == u"D_TEXT" || name == u"D_TMA";
    // drawControl dereferences this same lookup for D_TEXT without testing it, and relies on the
    // fault set here to keep such a control from being drawn.
    if (textOrBarcode && !PageFonts::pixelSizeForPoints(control.lineWidth))
        return PageFonts::sizeOutOfRangeMessage(control.lineWidth);
    if (name == u"D_TMA") {
        const Code128Symbol symbol = encodeCode128(control.text);
        if (!symbol.ok())
            return symbol.error;
    } else if (name == u"D_EWM") {
        // The outcome is kept per content, an empty text meaning that it can be encoded. A rebuild
        // after an edit therefore does not encode unchanged QR contents again.
        auto cached = m_qrFaults.constFind(control.text);
        if (cached == m_qrFaults.cend())
            cached = m_qrFaults.insert(control.text, encodeQr(control.text).error);
        if (!cached->isEmpty())
            return *cached;
    }
    // An empty or negative size is not a fault: the control stays in the rebuild, but drawControl
    // makes no picture for it.
    if (!hasDrawing(name) || control.width <= 0 || control.height <= 0)
        return {};
    if (tooLarge(control.width, control.height))
        return QStringLiteral("太大，无法预览 (%1 × %2)").arg(control.width).arg(control.height);
    return {};
}

std::vector<std::pair<int, QString>> ScriptRebuild::faults() const {
    std::vector<std::pair<int, QString>> out;
    for (const PreviewControl& control : controls)
        if (!control.fault.isEmpty())
            out.emplace_back(control.line, control.fault);
    return out;
}

std::vector<int> ScriptRebuild::controlsIn(const QRect& area) const {
    std::vector<int> out;
    for (size_t i = 0; i < controls.size(); ++i) {
        const PreviewControl& c = controls[i];
        // Negative sizes count as 0. An empty rectangle intersects nothing, so such a control is
        // looked up by its top left corner instead.
        const QRect rect(c.left, c.top, std::max(c.width, 0), std::max(c.height, 0));
        if (rect.isEmpty() ? area.contains(rect.topLeft()) : area.intersects(rect))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

std::vector<int> ScriptRebuild::controlsToShow(const QRect& area, int first, int last,
                                               size_t most) const {
    std::vector<int> inView = controlsIn(area);
    if (inView.size() <= most)
        return inView;
    std::stable_partition(inView.begin(), inView.end(), [&](int index) {
        const int line = controls[size_t(index)].line;
        return line >= first && line <= last;
    });
    inView.resize(most);
    return inView;
}

bool ScriptRebuild::stopIsShown() const {
    // A script that ends in a line break has an empty last line. Stopping there loses nothing, so
    // it is not reported.
    const bool closingLine = stoppedAtEmptyLine && stoppedAtLastLine;
    return stoppedAtLine >= 0 && !closingLine;
}

std::vector<ScriptRebuild::LineMark> ScriptRebuild::marks(size_t most) const {
    std::vector<LineMark> out;
    for (const auto& [line, fault] : faults()) {
        if (out.size() >= most)
            return out;
        out.push_back({line, LineMark::Kind::Fault});
    }
    // The stop goes last and keeps the marks in line order, since the rebuild makes no controls
    // from that line on.
    if (stopIsShown() && out.size() < most)
        out.push_back({stoppedAtLine, LineMark::Kind::Stop});
    return out;
}

namespace {

// A fault for the operator. The integer conversion's message keeps its fixed English wording
// (the main log has it so); a Chinese line before it says what it means.
QString faultWords(const QString& fault) {
    if (fault.endsWith(QLatin1String(" is not a valid integer value")))
        return QStringLiteral("数值不是整数 (") + fault + u')';
    return fault;
}

} // namespace

QString ScriptRebuild::statusText() const {
    // A fault takes precedence over a stop. Lines are stored from 0 and shown from 1.
    const std::vector<std::pair<int, QString>> faulted = faults();
    if (!faulted.empty())
        return QStringLiteral("第 %1 行无法预览 : %2")
            .arg(faulted.front().first + 1)
            .arg(faultWords(faulted.front().second));
    if (!stopIsShown())
        return {};
    return stoppedAtEmptyLine
               ? QStringLiteral("第 %1 行是空行，从这一行起没有预览").arg(stoppedAtLine + 1)
               : QStringLiteral("第 %1 行有一个数值不是整数，从这一行起没有预览")
                     .arg(stoppedAtLine + 1);
}

QSize ScriptRebuild::sheetSize(QSize viewport) const {
    qint64 right = viewport.width();
    qint64 bottom = viewport.height();
    for (const PreviewControl& c : controls) {
        // The sum is made in 64 bits, since a left edge near the int limit plus a width would
        // overflow. The sheet is never smaller than the viewport, up to the widget limit.
        right = std::max(right, qint64(c.left) + std::max(c.width, 0));
        bottom = std::max(bottom, qint64(c.top) + std::max(c.height, 0));
    }
    constexpr qint64 kMaxWidgetSide = (1 << 24) - 1; // QWIDGETSIZE_MAX
    return {int(std::min(right, kMaxWidgetSide)), int(std::min(bottom, kMaxWidgetSide))};
}

ScriptRebuild PrintDataEditor::ExecAllOrder(const QStringList& lines) {
    ScriptRebuild rebuild = rebuildPreviews(lines);
    renderResult(rebuild);
    return rebuild;
}

ScriptRebuild PrintDataEditor::rebuildPreviews(const QStringList& lines,
                                               const std::stop_token& stop) {
    // The stop is looked at now and then: a look costs more than a short line.
    constexpr int kLinesBetweenLooks = 256;
    ScriptRebuild rebuild;
    // The running height must start afresh, or controls would move down with each rebuild.
    m_baseY = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (i % kLinesBetweenLooks == 0 && stop.stop_requested()) {
            rebuild.stopped = true;
            break;
        }
        auto preview = ExecAOrder(commandOf(lines[i]), i);
        // Later positions may depend on this line's height, so nothing after it is previewed.
        // Neither this line nor those after it enter the result text.
        if (!preview) {
            rebuild.stoppedAtLine = i;
            rebuild.stoppedAtEmptyLine = lines[i].isEmpty();
            rebuild.stoppedAtLastLine = i + 1 == lines.size();
            break;
        }
        if (*preview)
            rebuild.controls.push_back(std::move(**preview));
        // Whole lines are joined, with the "$" and what follows it, and without a line break
        // between them.
        rebuild.resultScript += lines[i];
    }
    return rebuild;
}

void PrintDataEditor::renderResult(ScriptRebuild& rebuild, const std::stop_token& stop) {
    rebuild.rendered = true;
    // Laid out only; paintResult paints its rows.
    rebuild.render = m_canvas.render(rebuild.resultScript, kPageWidth, kPageHeight, stop);
    // This is tested before the error, so that a stop is not logged as a failure.
    if (rebuild.render.outcome == RenderResult::Outcome::Stopped) {
        rebuild.stopped = true;
        return;
    }
    if (!rebuild.render.ok() && m_log)
        m_log->add(rebuild.render.error);
}

void PrintDataEditor::dropResultLayout() {
    (void)m_canvas.render(QString(), kPageWidth, kPageHeight);
}

QImage PrintDataEditor::paintResult(const ScriptRebuild& rebuild,
                                    const std::stop_token& stop) const {
    // The canvas holds one layout at a time, so the rebuild passed in must be the one rendered
    // last; its page height is used with whatever the canvas holds.
    if (!rebuild.rendered || rebuild.stopped || !rebuild.pageShown())
        return {};
    QImage page(m_canvas.width(), std::min(rebuild.render.pageHeight, m_canvas.height()),
                QImage::Format_RGB32);
    if (page.isNull())
        return {};
    m_canvas.paintRows(page, 0, stop);
    // A stop can leave the page half painted, so the image is dropped.
    return stop.stop_requested() ? QImage() : page;
}

QString ScriptRebuild::resultFailure() const {
    if (!render.ok())
        return render.error;
    if (render.pageHeight > PageLimits::kMaxPageRows)
        return NetworkPrinter::tooTallMessage(render.pageHeight);
    return {};
}

// A page of height 0 is not shown, yet resultFailure reports nothing for it.
bool ScriptRebuild::pageShown() const {
    return render.ok() && render.pageHeight > 0 && render.pageHeight <= PageLimits::kMaxPageRows;
}

QString PrintDataEditor::commandOf(const QString& line) {
    return GetFieldStr(line, QStringLiteral("$"), 1);
}

QString PrintDataEditor::dragStatusText(int top, int left) {
    return QStringLiteral("Top : ") + QString::number(top) + QStringLiteral("  ;  ") +
           QStringLiteral("Left : ") + QString::number(left);
}

QImage PrintDataEditor::drawControl(const PreviewControl& control) {
    const QString& name = control.name;
    const int width = control.width;
    const int height = control.height;
    const int lineWidth = control.lineWidth;
    if (!control.fault.isEmpty() || !hasDrawing(name) || width <= 0 || height <= 0 ||
        tooLarge(width, height))
        return {};
    if (name == u"D_TMA" || name == u"D_EWM") {
        QImage stretched;
        if (name == u"D_TMA") {
            stretched = GetCode128Image(control.text, width, height, lineWidth).image;
        } else {
            // The symbol is encoded again, because the cache in faultOf keeps only the error text.
            const QrSymbol symbol = encodeQr(control.text);
            if (symbol.ok())
                stretched = qrModuleImage(symbol);
        }
        if (stretched.isNull())
            return {};
        // Stretched to the control module by module, its white ground transparent as well.
        QImage scaled =
            stretched.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        // The scaling does no smoothing, so no grey edges arise and comparing with pure white
        // finds the whole ground. The conversion before it supplies the 32-bit pixels this needs.
        makeTransparent(scaled, qRgb(255, 255, 255));
        return scaled;
    }

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A negative width cannot be set on a pen; the pen keeps its width of 1 then.
    const int penWidth = lineWidth < 0 ? 1 : lineWidth;
    QPen pen(Qt::black, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal lw = lineWidth;
    if (name == u"D_HX") {
        painter.drawLine(QPointF(0, 0), QPointF(width, 0));
    } else if (name == u"D_SX") {
        // Taking the line width off leaves the line's own length: 191 - 1 = 190 for a line from 10
        // to 200.
        painter.drawLine(QPointF(0, 0), QPointF(0, height - lw));
    } else if (name == u"D_XX") {
        painter.drawLine(QPointF(0, 0), QPointF(width, height));
    } else if (name == u"D_FK") {
        // The inset keeps the whole pen inside the image: a 56 × 298 control with width 1 gets a
        // frame from 1,1 to 55,297.
        painter.drawRect(QRectF(QPointF(lw, lw), QPointF(width - lw, height - lw)));
    } else if (name == u"D_YQ") {
        // The pen is centred on the outline, so half its width would otherwise be cut off at the
        // edges.
        const qreal inset = penWidth / 2.0;
        painter.drawEllipse(QRectF(0, 0, width, height).adjusted(inset, inset, -inset, -inset));
    } else if (name == u"D_TEXT") {
        painter.setFont(PageFonts::pageFont(*PageFonts::pixelSizeForPoints(lineWidth)));
        painter.drawText(QRect(0, 0, width, height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, control.text);
    }
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}
