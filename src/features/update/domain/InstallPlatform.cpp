#include "features/update/domain/InstallPlatform.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace UpdateInstall {

InstallPlatform currentPlatform() {
#ifdef Q_OS_MACOS
    return InstallPlatform::macOS;
#else
    return InstallPlatform::linuxPortable;
#endif
}

std::optional<QString> locateInstallTarget(InstallPlatform platform, const QString& executablePath,
                                           const std::function<bool(const QString&)>& isFile) {
    if (platform == InstallPlatform::macOS) {
        const qsizetype at = executablePath.indexOf(u".app/Contents/MacOS"_s);
        if (at < 0)
            return std::nullopt;
        return executablePath.left(at + 4);
    }
    const QString executable = QDir::cleanPath(executablePath);
    const QString suffix = u"/"_s + QString::fromUtf16(kLinuxExecutable);
    if (!QDir::isAbsolutePath(executable) || !executable.endsWith(suffix))
        return std::nullopt;
    const QString folder = executable.left(executable.size() - suffix.size());
    if (folder.isEmpty() || folder == u"/"_s)
        return std::nullopt;
    if (!isFile(folder + u"/"_s + QString::fromUtf16(kInstallFolderMarker)))
        return std::nullopt;
    return folder;
}

namespace {

// The steps are the same on both systems: wait for the client to go, unpack into a private staging folder
// that is removed however the script ends, find the new client in it, keep the old one as a dated backup
// and open the new one. Should the second move fail, the backup goes back so a client stays installed.
const auto kMacScript = uR"SH(set -eu
archive="$1"
target="$2"
app_pid="$3"
staging="$(/usr/bin/mktemp -d "${TMPDIR:-/tmp}/vornalux-update.XXXXXX")"
trap '/bin/rm -rf "$staging"' EXIT
while /bin/kill -0 "$app_pid" 2>/dev/null; do
  /bin/sleep 1
done
/usr/bin/ditto -x -k --sequesterRsrc --rsrc "$archive" "$staging"
new_app="$(/usr/bin/find "$staging" -maxdepth 2 -type d -name '*.app' | /usr/bin/head -n 1)"
if [ -z "$new_app" ]; then
  exit 1
fi
backup="$target.backup-$(/bin/date +%Y%m%d%H%M%S)"
/bin/mv "$target" "$backup"
if ! /bin/mv "$new_app" "$target"; then
  /bin/mv "$backup" "$target"
  exit 1
fi
/usr/bin/open "$target"
)SH"_s;

// On Linux a failure after the client has gone starts the old client again, so the user is never left
// without one; the new client and that fallback are started detached from the script. The shell's own
// "kill" waits for the client: "/bin/kill" is not part of every Linux installation.
const auto kLinuxScript = uR"SH(set -eu
archive="$1"
target="$2"
app_pid="$3"
case "$app_pid" in
  '' | 0 | *[!0-9]*) exit 1 ;;
esac
staging="$(/usr/bin/mktemp -d "${TMPDIR:-/tmp}/vornalux-update.XXXXXX")"
swapped=0
finish() {
  status=$?
  /bin/rm -rf "$staging"
  if [ "$status" -ne 0 ] && [ "$swapped" -eq 0 ] && [ -x "$target/%2" ]; then
    /usr/bin/nohup "$target/%2" </dev/null >/dev/null 2>&1 &
  fi
}
trap finish EXIT
while kill -0 "$app_pid" 2>/dev/null; do
  /bin/sleep 1
done
/usr/bin/unzip -qq "$archive" -d "$staging"
marker="$(/usr/bin/find "$staging" -mindepth 2 -maxdepth 3 -type f -name '%1' -print -quit)"
if [ -z "$marker" ]; then
  exit 1
fi
new_folder="$(/usr/bin/dirname "$marker")"
if [ ! -f "$new_folder/%2" ]; then
  exit 1
fi
backup="$target.backup-$(/bin/date +%Y%m%d%H%M%S)"
/bin/mv "$target" "$backup"
if ! /bin/mv "$new_folder" "$target"; then
  /bin/mv "$backup" "$target"
  exit 1
fi
swapped=1
/usr/bin/nohup "$target/%2" </dev/null >/dev/null 2>&1 &
)SH"_s;

} // namespace

QString installerScript(InstallPlatform platform) {
    if (platform == InstallPlatform::macOS)
        return kMacScript;
    return kLinuxScript.arg(QString::fromUtf16(kInstallFolderMarker), QString::fromUtf16(kLinuxExecutable));
}

QStringList installerArguments(InstallPlatform platform, const QString& archivePath,
                               const QString& targetPath, qint64 processId) {
    return {u"-c"_s,    installerScript(platform), QString::fromUtf16(kInstallerProcessName), archivePath,
            targetPath, QString::number(processId)};
}

} // namespace UpdateInstall
