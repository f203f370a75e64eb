#pragma once

#include <QString>

// Where the agent keeps its files. Portable: the program's folder is writable, and everything
// lies beside the program file (config.ini, runtimeinfo/, dingdong.wav, the downloads), as on a
// shop computer that runs the agent from a folder of its own. Installed: the package manager
// owns the program's folder, and the files go to the user's XDG base directories
// (https://specifications.freedesktop.org/basedir-spec/): config.ini in
// $XDG_CONFIG_HOME/zebprinter/, runtimeinfo/ in $XDG_STATE_HOME/zebprinter/, the chime and the
// downloads in $XDG_DATA_HOME/zebprinter/. Every folder ends in "/".
struct AppFolders {
    QString program; // AppPath: the folder of the program file
    QString config;  // the folder of config.ini
    QString state;   // the folder that holds runtimeinfo/
    QString data;    // the folder of dingdong.wav and the downloads
    bool portable = true;

    // Everything beside the program.
    [[nodiscard]] static AppFolders portableIn(const QString& programFolder);
    // The XDG folders of the user running the agent (each variable's default under $HOME).
    [[nodiscard]] static AppFolders installedFor(const QString& programFolder);
    // Installed when `programFolder` is installed (below), else portable when a file can be
    // created in it, installed otherwise.
    [[nodiscard]] static AppFolders choose(const QString& programFolder);
    // True for a system program folder (/usr/bin, /usr/local/bin ...) and for a folder whose
    // tree holds the install mark, "../" + kInstalledMark from it.
    [[nodiscard]] static bool isInstalled(const QString& programFolder);

    static inline const QString kInstalledMark = QStringLiteral("share/zebprinter/installed");

    // Creates the folders that do not exist yet; false with `error` naming the first that
    // cannot be made.
    [[nodiscard]] bool create(QString* error = nullptr) const;
};
