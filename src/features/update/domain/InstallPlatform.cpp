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

// The client has already unpacked the archive and checked the tree on disk before it exited; the script
// only waits for the client to go, keeps the old client as a dated backup, moves the checked one in and
// opens it. Should the second move fail, the backup goes back so a client stays installed. The client's
// download folder goes whatever the outcome.
const auto kMacScript = uR"SH(set -eu
new_app="$1"
target="$2"
app_pid="$3"
download="$4"
cleanup() {
  case "$download" in
    */vornalux-update-*) /bin/rm -rf "$download" ;;
  esac
}
trap cleanup EXIT
while /bin/kill -0 "$app_pid" 2>/dev/null; do
  /bin/sleep 1
done
case "$new_app" in
  *.app) ;;
  *) exit 1 ;;
esac
if [ ! -d "$new_app" ]; then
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
// "kill" waits for the client: "/bin/kill" is not part of every Linux installation. The folder was
// checked for links by the client; one that appeared since is refused here as well.
const auto kLinuxScript = uR"SH(set -eu
new_folder="$1"
target="$2"
app_pid="$3"
download="$4"
case "$app_pid" in
  '' | 0 | *[!0-9]*) exit 1 ;;
esac
swapped=0
finish() {
  status=$?
  case "$download" in
    */vornalux-update-*) /bin/rm -rf "$download" ;;
  esac
  if [ "$status" -ne 0 ] && [ "$swapped" -eq 0 ] && [ -x "$target/%2" ]; then
    /usr/bin/nohup "$target/%2" </dev/null >/dev/null 2>&1 &
  fi
}
trap finish EXIT
while kill -0 "$app_pid" 2>/dev/null; do
  /bin/sleep 1
done
if [ ! -f "$new_folder/%1" ] || [ ! -f "$new_folder/%2" ]; then
  exit 1
fi
if [ -n "$(/usr/bin/find "$new_folder" -type l -print -quit)" ]; then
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

QStringList installerArguments(InstallPlatform platform, const QString& newClientPath,
                               const QString& targetPath, qint64 processId, const QString& downloadFolder) {
    return {u"-c"_s,
            installerScript(platform),
            QString::fromUtf16(kInstallerProcessName),
            newClientPath,
            targetPath,
            QString::number(processId),
            downloadFolder};
}

QStringList unpackCommand(InstallPlatform platform, const QString& archivePath, const QString& folder) {
    if (platform == InstallPlatform::macOS)
        return {u"/usr/bin/ditto"_s, u"-x"_s,     u"-k"_s, u"--sequesterRsrc"_s,
                u"--rsrc"_s,         archivePath, folder};
    return {u"/usr/bin/unzip"_s, u"-qq"_s, archivePath, u"-d"_s, folder};
}

} // namespace UpdateInstall
