// zeb-render: renders a print script exactly as a network print of the given width would, for
// trying scripts and for tests. Exit 0 rendered, 1 render failure or a page the network print
// refuses (its main-log line alone on stderr, nothing written), 2 usage or file error.

#include "base/TextCodec.h"
#include "PngBandWriter.h"
#include "print/EscPosWriter.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int kExitRendered = 0;
constexpr int kExitRenderFailure = 1;
constexpr int kExitUsage = 2;
// The height of the network-print canvas.
constexpr int kCanvasHeight = 10000;
// Pixels painted at a time for the PNG files: the page is written band by band.
constexpr qint64 kPaintPixels = qint64(1) << 20;

const char kUsage[] =
    "usage: zeb-render [--width W] [--png OUT.png] [--printed-png OUT.png] [--escpos OUT.bin]\n"
    "                  [--keep-newlines] [FILE]\n"
    "Renders a print script (FILE, or standard input) as a network print W dots wide (1 to\n"
    "65535, default 800) would and prints the page height as the last line. --png writes the\n"
    "page, --printed-png the page as the printer prints it (black and white after the\n"
    "darkness rule), neither when its height is 0; --escpos writes the exact ESC/POS stream\n"
    "(empty when the height is 0). A script that fails, or a page taller than the network\n"
    "print sends, writes nothing. CR and LF are removed from the script unless\n"
    "--keep-newlines is given. -h, --help shows this text.\n"
    "Exit status: 0 rendered, 1 the script failed (its log line on standard error), 2 usage,\n"
    "file or page-size error.\n";

struct Options {
    // The usage text names this default too; change both together.
    int width = 800;
    QString pngPath;
    QString printedPngPath;
    QString escPosPath;
    bool keepNewlines = false;
    QString scriptPath; // empty: standard input
};

// The line feed is added here, so callers pass the bare text. The characters go out in the local
// 8-bit encoding.
void printError(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
}

// Reads the arguments from index 1, after the program name; nullopt means a usage error. A value
// is taken as it stands, even if it begins with "-", and a repeated option keeps its last value.
// The width is only checked to be a number here; main() checks its range.
std::optional<Options> parseOptions(const QStringList& args) {
    Options options;
    bool haveFile = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Checked once for all four options, so that each args[++i] below stays within the list.
        const bool takesValue =
            arg == u"--width" || arg == u"--png" || arg == u"--printed-png" || arg == u"--escpos";
        if (takesValue && i + 1 >= args.size())
            return std::nullopt;
        if (arg == u"--width") {
            bool ok = false;
            options.width = args[++i].toInt(&ok);
            if (!ok)
                return std::nullopt;
        } else if (arg == u"--png") {
            options.pngPath = args[++i];
        } else if (arg == u"--printed-png") {
            options.printedPngPath = args[++i];
        } else if (arg == u"--escpos") {
            options.escPosPath = args[++i];
        } else if (arg == u"--keep-newlines") {
            options.keepNewlines = true;
        } else if (arg.startsWith(u'-') && arg != u"-") {
            return std::nullopt;
        } else if (!haveFile) {
            // A separate flag is needed because "-" leaves scriptPath empty, just as no argument
            // does; with it, "- other.txt" is still refused as two scripts.
            haveFile = true;
            options.scriptPath = arg == u"-" ? QString() : arg;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::optional<QByteArray> readScript(const QString& path) {
    QFile file;
    // Standard input is already open and is only attached; for a file, the comma expression sets
    // the name before opening it.
    const bool opened = path.isEmpty() ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        printError(
            QStringLiteral("zeb-render: cannot read %1: %2")
                .arg(path.isEmpty() ? QStringLiteral("standard input") : path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

// Streams the ESC/POS bytes into a file as they are made.
class FileSink final : public ByteSink {
public:
    // The sink only borrows the file, which must stay open for as long as the sink is written to.
    explicit FileSink(QFile& file)
        : m_file(file) {}
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        // A short write counts as a failure too.
        return m_file.write(data, size) == size;
    }

private:
    QFile& m_file;
};

// Returns false after printing the reason. The file is truncated on opening, so a failure later on
// can leave it incomplete.
bool writeEscPos(const PageCanvas& page, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        printError(QStringLiteral("zeb-render: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    FileSink sink(file);
    // The flush belongs to the test: bytes still in QFile's buffer could otherwise fail to reach
    // the disk unnoticed.
    if (!PrintImage(page, sink) || !file.flush()) {
        printError(QStringLiteral("zeb-render: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Writes the page as PNG files, band by band: the colour page to `pngPath` and what the printer
// prints to `printedPath` (either may be empty).
bool writePngs(const PageCanvas& page, const QString& pngPath, const QString& printedPath) {
    // The writers can be neither copied nor moved, so emplace() builds them in place, and only for
    // the paths that were given.
    std::optional<PngBandWriter> colour;
    std::optional<PngBandWriter> printed;
    // Always returns false, so that each caller can report and leave in one statement.
    const auto failed = [](const QString& path, const PngBandWriter& writer) {
        printError(
            QStringLiteral("zeb-render: cannot write %1: %2").arg(path, writer.errorString()));
        return false;
    };
    if (!pngPath.isEmpty() &&
        !colour.emplace(pngPath, PngBandWriter::Kind::Colour).open(page.width(), page.pageHeight()))
        return failed(pngPath, *colour);
    if (!printedPath.isEmpty() && !printed.emplace(printedPath, PngBandWriter::Kind::BlackAndWhite)
                                       .open(page.width(), page.pageHeight()))
        return failed(printedPath, *printed);
    // Wider pages get fewer rows per band. At 800 dots, 1048576 / 800 gives 1310 rows; at 200
    // dots, 5242 is cut to 4096. Very wide pages are held at kBandRows at least. The width cannot
    // be 0 here, as main() has refused that.
    const int bandRows =
        int(std::clamp<qint64>(kPaintPixels / page.width(), PageLimits::kBandRows, 4096));
    QImage rows(page.width(), bandRows, QImage::Format_RGB32);
    if (rows.isNull()) {
        printError(QStringLiteral("zeb-render: no memory for a band of the page"));
        return false;
    }
    // Each band is painted once and feeds both files. With 1310 rows per band, a page of 3000 rows
    // starts bands at 0, 1310 and 2620, and `count` limits the last one to 380.
    for (int top = 0; top < page.pageHeight(); top += bandRows) {
        page.paintRows(rows, top);
        const int count = std::min(bandRows, page.pageHeight() - top);
        if (colour && !colour->writeRows(rows, count))
            return failed(pngPath, *colour);
        if (printed && !printed->writeRows(rows, count))
            return failed(printedPath, *printed);
    }
    // Without finish() a file would lack the end of its deflate stream and its IEND chunk, and so
    // be no complete PNG.
    if (colour && !colour->finish())
        return failed(pngPath, *colour);
    if (printed && !printed->finish())
        return failed(printedPath, *printed);
    return true;
}

// The platform's own notices (a missing runtime folder, font substitutions) would mix with the
// failure line on stderr; only critical messages are let through.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printError(message);
}

} // namespace

// Works in stages, each leaving with its own exit status: options, script bytes, decoded text,
// rendered page, output files. Output files are opened only after the page has passed every check,
// so a refused script leaves existing files untouched.
int main(int argc, char** argv) {
    // Fonts need a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application object, whose start-up already produces such notices. The
    // platform variable is also read there, so it has to be set earlier as well.
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    // Looked for before parsing, which would refuse both as unknown options. Help therefore wins
    // wherever it stands, even beside a faulty argument.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return kExitRendered;
    }
    const std::optional<Options> options = parseOptions(arguments);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // A page is at least one dot wide: a printer cannot feed a page of no columns.
    if (options->width < 1 || options->width > PageCanvas::kMaxWidth) {
        printError(QStringLiteral("zeb-render: the width must be 1 to %1, not %2")
                       .arg(PageCanvas::kMaxWidth)
                       .arg(options->width));
        return kExitUsage;
    }
    // Read after the options have been checked, so a wrong width is reported without waiting for
    // standard input.
    std::optional<QByteArray> bytes = readScript(options->scriptPath);
    if (!bytes)
        return kExitUsage;
    DecodedText decoded = Text::decodeText(*bytes, true);
    bytes.reset(); // a long script is held once, as text
    if (!decoded.error.isEmpty()) {
        printError(QStringLiteral("zeb-render: ") + decoded.error);
        return kExitUsage;
    }
    QString script = std::move(decoded.text);
    if (!options->keepNewlines) {
        // Removed without a replacement: "ab", CR, LF, "cd" becomes "abcd".
        script.remove(u'\r');
        script.remove(u'\n');
    }

    PageCanvas page;
    const RenderResult result = page.render(script, options->width, kCanvasHeight);
    // Without a canvas there is no height to print, so this case ends before the one below, which
    // prints it.
    if (!result.hasCanvas()) {
        printError(QStringLiteral("zeb-render: ") + result.error);
        return kExitUsage;
    }
    // Two cases share this exit: a script that failed, and one that rendered but is taller than
    // kMaxPageRows. The height goes to standard output in both; result.ok() picks the message.
    if (!result.ok() || result.pageHeight > PageLimits::kMaxPageRows) {
        std::printf("%d\n", result.pageHeight);
        printError(result.ok() ? NetworkPrinter::tooTallMessage(result.pageHeight) : result.error);
        return kExitRenderFailure;
    }
    // Runs for a page of height 0 too. It comes before the PNG files, so it remains if one of
    // those fails.
    if (!options->escPosPath.isEmpty() && !writeEscPos(page, options->escPosPath))
        return kExitUsage;
    const bool wantsPng = !options->pngPath.isEmpty() || !options->printedPngPath.isEmpty();
    // PNG allows no image of height 0. This is only a notice: the run goes on and still exits with
    // 0.
    if (wantsPng && result.pageHeight <= 0)
        printError(QStringLiteral("zeb-render: page height 0, no PNG written"));
    else if (wantsPng && !writePngs(page, options->pngPath, options->printedPngPath))
        return kExitUsage;
    // Printed once the requested files are written, so a failed output leaves no height on
    // standard output.
    std::printf("%d\n", result.pageHeight);
    return kExitRendered;
}
