// zeb-render: renders a print script exactly as a network print of the given width would, for
// trying scripts and for tests. Exit 0 rendered, 1 render failure (its main-log line on
// stderr), 2 usage or file error.

#include "base/TextCodec.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

constexpr int kExitRendered = 0;
constexpr int kExitRenderFailure = 1;
constexpr int kExitUsage = 2;
// The height of the network-print canvas.
constexpr int kCanvasHeight = 10000;

const char kUsage[] =
    "usage: zeb-render [--width W] [--png OUT.png] [--escpos OUT.bin] [--keep-newlines] [FILE]\n"
    "Renders a print script (FILE, or standard input) as a network print W dots wide (default\n"
    "800) would and prints the page height as the last line. --png writes the page (not when\n"
    "its height is 0), --escpos the exact ESC/POS stream (empty when the height is 0). CR and\n"
    "LF are removed from the script unless --keep-newlines is given.\n";

struct Options {
    int width = 800;
    QString pngPath;
    QString escPosPath;
    bool keepNewlines = false;
    QString scriptPath; // empty: standard input
};

void printError(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
}

std::optional<Options> parseOptions(const QStringList& args) {
    Options options;
    bool haveFile = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool takesValue = arg == u"--width" || arg == u"--png" || arg == u"--escpos";
        if (takesValue && i + 1 >= args.size())
            return std::nullopt;
        if (arg == u"--width") {
            bool ok = false;
            options.width = args[++i].toInt(&ok);
            if (!ok)
                return std::nullopt;
        } else if (arg == u"--png") {
            options.pngPath = args[++i];
        } else if (arg == u"--escpos") {
            options.escPosPath = args[++i];
        } else if (arg == u"--keep-newlines") {
            options.keepNewlines = true;
        } else if (arg.startsWith(u'-') && arg != u"-") {
            return std::nullopt;
        } else if (!haveFile) {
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
    explicit FileSink(QFile& file)
        : m_file(file) {}
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        return m_file.write(data, size) == size;
    }

private:
    QFile& m_file;
};

bool writeEscPos(const PageCanvas& page, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        printError(QStringLiteral("zeb-render: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    FileSink sink(file);
    if (!PrintImage(page, sink) || !file.flush()) {
        printError(QStringLiteral("zeb-render: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool writePng(const PageCanvas& page, const QString& path) {
    if (page.pageHeight() <= 0) {
        printError(QStringLiteral("zeb-render: page height 0, no PNG written"));
        return true;
    }
    const QImage image = page.pageImage();
    if (image.isNull()) {
        printError(QStringLiteral("zeb-render: the page of %1 × %2 pixels is too large to hold")
                       .arg(page.width())
                       .arg(page.pageHeight()));
        return false;
    }
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        printError(
            QStringLiteral("zeb-render: cannot write %1: %2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}

// The platform's own notices (a missing runtime folder, font substitutions) would mix with the
// failure line on stderr; only critical messages are let through.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        printError(message);
}

} // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);

    const std::optional<Options> options = parseOptions(QCoreApplication::arguments());
    if (!options) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::optional<QByteArray> bytes = readScript(options->scriptPath);
    if (!bytes)
        return kExitUsage;
    const DecodedText decoded = Text::decodeText(*bytes, true);
    if (!decoded.error.isEmpty()) {
        printError(QStringLiteral("zeb-render: ") + decoded.error);
        return kExitUsage;
    }
    QString script = decoded.text;
    if (!options->keepNewlines) {
        script.remove(u'\r');
        script.remove(u'\n');
    }

    PageCanvas page;
    const RenderResult result = page.render(script, options->width, kCanvasHeight);
    if (!result.hasCanvas()) {
        printError(QStringLiteral("zeb-render: ") + result.error);
        return kExitUsage;
    }
    if (!options->escPosPath.isEmpty() && !writeEscPos(page, options->escPosPath))
        return kExitUsage;
    if (!options->pngPath.isEmpty() && !writePng(page, options->pngPath))
        return kExitUsage;
    std::printf("%d\n", result.pageHeight);
    if (!result.ok()) {
        printError(result.error);
        return kExitRenderFailure;
    }
    return kExitRendered;
}
