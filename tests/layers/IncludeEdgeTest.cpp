#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The layer table of the README: what each folder of src/ may include besides itself.
// "X/gui" is a subsystem's windows; a logic folder never includes a gui folder.
const QHash<QString, QSet<QString>>& allowedEdges() {
    static const QHash<QString, QSet<QString>> table = [] {
        const QSet<QString> lower = {QStringLiteral("session"), QStringLiteral("base")};
        const auto withGui = [&](const QString& subsystem, QSet<QString> more = {}) {
            return lower + more + QSet<QString>{subsystem, QStringLiteral("gui")};
        };
        QHash<QString, QSet<QString>> t;
        t.insert(QStringLiteral("base"), {});
        t.insert(QStringLiteral("session"), {QStringLiteral("base")});
        t.insert(QStringLiteral("gui"), {QStringLiteral("base")});
        for (const char* name : {"print", "notify", "wanxiang", "update"}) {
            const QString subsystem = QString::fromLatin1(name);
            t.insert(subsystem, lower);
            t.insert(subsystem + QStringLiteral("/gui"), withGui(subsystem));
        }
        // The editors edit print scripts: editor -> print is the one edge between subsystems.
        t.insert(QStringLiteral("editor"), lower + QSet<QString>{QStringLiteral("print")});
        t.insert(QStringLiteral("editor/gui"),
                 withGui(QStringLiteral("editor"),
                         {QStringLiteral("print"), QStringLiteral("print/gui")}));
        // Agent names no subsystem; the composition root above it names them all.
        t.insert(QStringLiteral("app"), lower);
        QSet<QString> everything;
        for (auto it = t.cbegin(); it != t.cend(); ++it)
            everything.insert(it.key());
        t.insert(QStringLiteral("app/gui"), everything + QSet<QString>{QStringLiteral("app")});
        // The tools use the logic layers only.
        QSet<QString> logic;
        for (const QString& unit : everything)
            if (!unit.endsWith(QStringLiteral("gui")))
                logic.insert(unit);
        t.insert(QStringLiteral("tools"), logic);
        return t;
    }();
    return table;
}

// The unit of a path below src/: its first folder, with "/gui" when the second one is gui.
// The program's main.cpp stands at the very top, with the composition root.
QString unitOf(const QString& relativePath) {
    if (relativePath == QStringLiteral("app/main.cpp"))
        return QStringLiteral("app/gui");
    const QStringList parts = relativePath.split(u'/');
    if (parts.size() > 2 && parts[1] == QStringLiteral("gui"))
        return parts[0] + QStringLiteral("/gui");
    return parts[0];
}

// Every include edge under `srcRoot` that the table does not allow, as
// "FILE: FROM -> TO (\"INCLUDE\")". Includes without a folder stay within their own folder.
QStringList forbiddenEdges(const QString& srcRoot) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"),
                                            QRegularExpression::MultilineOption);
    QStringList found;
    QDirIterator files(srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(srcRoot).relativeFilePath(path);
        const QString from = unitOf(relative);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << relative + QStringLiteral(": unreadable");
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = include.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            if (!target.contains(u'/'))
                continue;
            const QString to = unitOf(target);
            if (to == from)
                continue;
            if (!allowedEdges().value(from).contains(to))
                found << QStringLiteral("%1: %2 -> %3 (\"%4\")").arg(relative, from, to, target);
        }
    }
    found.sort();
    return found;
}

TEST(IncludeEdges, EverySourceIncludesOnlyTheLayersBelowIt) {
    const QString srcRoot = QStringLiteral(ZEB_SOURCE_DIR "/src");
    ASSERT_TRUE(QDir(srcRoot + QStringLiteral("/base")).exists()) << srcRoot.toStdString();
    const QStringList edges = forbiddenEdges(srcRoot);
    EXPECT_TRUE(edges.isEmpty()) << "include edges the layers do not allow:\n"
                                 << edges.join(u'\n').toStdString();
}

TEST(IncludeEdges, UpwardAndSidewaysIncludesAreFound) {
    QTemporaryDir dir;
    const auto write = [&](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(dir.filePath(path)).path());
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("base/A.h"), "#include \"session/ImSession.h\"\n#include \"base/B.h\"\n");
    write(QStringLiteral("print/P.cpp"), "#include \"notify/N.h\"\n#include \"session/S.h\"\n");
    write(QStringLiteral("print/Q.cpp"), "#include \"print/gui/DriverPrinter.h\"\n");
    write(QStringLiteral("app/Agent.cpp"), "  #  include \"print/PrintModule.h\"\n");
    write(QStringLiteral("app/gui/Root.cpp"), "#include \"print/gui/PrintSubsystem.h\"\n");
    write(QStringLiteral("editor/gui/E.cpp"), "#include \"print/gui/X.h\"\n#include \"Local.h\"\n");
    EXPECT_EQ(forbiddenEdges(dir.path()),
              (QStringList{
                  QStringLiteral("app/Agent.cpp: app -> print (\"print/PrintModule.h\")"),
                  QStringLiteral("base/A.h: base -> session (\"session/ImSession.h\")"),
                  QStringLiteral("print/P.cpp: print -> notify (\"notify/N.h\")"),
                  QStringLiteral("print/Q.cpp: print -> print/gui (\"print/gui/DriverPrinter.h\")"),
              }));
}

} // namespace
