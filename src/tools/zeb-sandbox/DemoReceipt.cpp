#include "DemoReceipt.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

namespace {

constexpr int kPageWidth = 576;
constexpr int kMargin = 16;

// Builds a print script line by line and keeps track of the running Y, so that the commands
// with an absolute y (box, barcode, QR code) land where the flowing lines have got to.
class ReceiptScript final {
public:
    // One row of texts side by side, all in `size` points; the row takes `height` dots.
    void row(std::initializer_list<std::pair<int, const char*>> cells, int size, int height) {
        QStringList commands;
        for (const auto& [x, text] : cells)
            commands.append(QStringLiteral("D_TEXT,%1,0,%2").arg(x).arg(QString::fromUtf8(text)));
        // An explicit line Y, so that the row counts towards the page height with its height.
        add(commands.join(u';') + QStringLiteral("|%1,%2,%3").arg(m_y).arg(size).arg(height),
            height);
    }
    void centred(const char* text, int size, int height) {
        const QString t = QString::fromUtf8(text);
        const int charWidth = size * 96 / 72; // CJK glyphs are about one em wide
        row({{(kPageWidth - charWidth * static_cast<int>(t.size())) / 2, text}}, size, height);
    }
    void rule(int pen, int height) {
        add(QStringLiteral("D_HX,%1,%2|-1,%3,%4")
                .arg(kMargin)
                .arg(kPageWidth - kMargin)
                .arg(pen)
                .arg(height),
            height);
    }
    // A framed note of two lines.
    void box(const char* first, const char* second) {
        const int top = m_y;
        const int bottom = top + 70;
        add(QStringLiteral("D_FK,%1,%2,%3,%4|-1,2,-1")
                .arg(kMargin + 4)
                .arg(top)
                .arg(kPageWidth - kMargin - 4)
                .arg(bottom),
            0);
        add(QStringLiteral("D_TEXT,40,0,%1|%2,10,-1").arg(QString::fromUtf8(first)).arg(top + 10),
            0);
        add(QStringLiteral("D_TEXT,40,0,%1|%2,10,%3")
                .arg(QString::fromUtf8(second))
                .arg(top + 40)
                .arg(bottom - top + 16),
            bottom - top + 16);
    }
    void barcode(const char* digits, int width, int height) {
        const int occupied = height + 36;
        add(QStringLiteral("D_TMA,%1,%2,%3,%4,%5|-1,12,%6")
                .arg((kPageWidth - width) / 2)
                .arg(m_y)
                .arg(QString::fromUtf8(digits))
                .arg(width)
                .arg(height)
                .arg(occupied),
            occupied);
    }
    void qrCode(const char* content, int side) {
        const int occupied = side + 20;
        add(QStringLiteral("D_EWM,%1,%2,%3|-1,%4,%5")
                .arg((kPageWidth - side) / 2)
                .arg(m_y)
                .arg(QString::fromUtf8(content))
                .arg(side)
                .arg(occupied),
            occupied);
    }
    [[nodiscard]] QString text() const { return m_lines.join(u'$') + u'$'; }

private:
    void add(const QString& line, int advance) {
        m_lines.append(line);
        m_y += advance;
    }

    static constexpr int kTop = 10;
    QStringList m_lines{QStringLiteral("SET_Y,-1|%1,-1,-1").arg(kTop)};
    int m_y = kTop;
};

} // namespace

QString demoReceiptScript() {
    ReceiptScript s;
    s.centred("示范便利店", 18, 44);
    s.centred("收银小票", 11, 30);
    s.row({{20, "单号：201910260001"}, {360, "收银员：01"}}, 9, 22);
    s.row({{20, "时间：2019-10-26 14:30:05"}, {360, "款台：2号"}}, 9, 24);
    s.rule(2, 10);
    s.row({{20, "商品"}, {330, "数量"}, {440, "金额"}}, 10, 28);
    s.rule(1, 8);
    s.row({{20, "矿泉水 550ml"}, {345, "2"}, {440, "4.00"}}, 10, 28);
    s.row({{20, "牛奶面包"}, {345, "1"}, {440, "6.50"}}, 10, 28);
    s.row({{20, "红富士苹果 (500g)"}, {345, "3"}, {440, "12.00"}}, 10, 28);
    s.row({{20, "冰绿茶"}, {345, "2"}, {440, "7.00"}}, 10, 28);
    s.row({{20, "原味薯片"}, {345, "1"}, {440, "8.50"}}, 10, 28);
    s.rule(2, 10);
    s.row({{20, "合计"}, {345, "9"}, {440, "38.00"}}, 12, 32);
    s.row({{20, "实收：50.00"}, {300, "找零：12.00"}}, 10, 34);
    s.box("会员积分：本次 +38  累计 1288", "感谢惠顾  欢迎再次光临");
    s.barcode("201910260001", 400, 80);
    s.qrCode("https://example.com/receipt/201910260001", 160);
    s.centred("扫码开具电子发票", 9, 30);
    return s.text();
}

QString demoReceiptFrame(const QString& printerHost, int printerPort) {
    return QStringLiteral("SANDBOX<p><c>1<c>%1<c>%2<c>576<c>").arg(printerHost).arg(printerPort) +
           demoReceiptScript();
}
