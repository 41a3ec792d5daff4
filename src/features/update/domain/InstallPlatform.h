#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How this build replaces itself: what the installed client is (a macOS application bundle, or on Linux
// the portable install folder), how to find it from the running executable, and the shell script that
// swaps it once the client has exited.
enum class InstallPlatform { macOS, linuxPortable };

namespace UpdateInstall {

// The file at the root of a portable Linux install folder that marks it as one the client may replace.
// A client run from anywhere else (a system package, a build tree) never replaces its own files.
inline constexpr char16_t kInstallFolderMarker[] = u"vornalux-install-folder";
// The client's executable inside a Linux install folder.
inline constexpr char16_t kLinuxExecutable[] = u"bin/vornalux-studio";
// The name the installer runs under, so it can be told apart in a process list.
inline constexpr char16_t kInstallerProcessName[] = u"vornalux-updater";

InstallPlatform currentPlatform();

// The installed client that contains `executablePath`, or nothing when the client does not run from one.
// macOS: the text up to and including ".app" before "/Contents/MacOS". Linux: the folder above "bin"
// when it holds the marker file (`isFile` is asked, so tests need no real folders).
std::optional<QString> locateInstallTarget(InstallPlatform platform, const QString& executablePath,
                                           const std::function<bool(const QString&)>& isFile);

// The script run by "/bin/sh -c": "$1" the new client, already unpacked and checked (install folder or
// bundle), "$2" the installed client, "$3" the process id of the running client, "$4" the download folder,
// removed when the script ends. Every path reaches it as an argument, never as part of the script text.
QString installerScript(InstallPlatform platform);

// "/bin/sh" arguments that start the installer.
QStringList installerArguments(InstallPlatform platform, const QString& newClientPath,
                               const QString& targetPath, qint64 processId, const QString& downloadFolder);

// The program and arguments that unpack `archivePath` into `folder`, with the tool each system's installer
// has always used (unzip on Linux, ditto on macOS, which keeps the bundle's resource forks).
QStringList unpackCommand(InstallPlatform platform, const QString& archivePath, const QString& folder);

} // namespace UpdateInstall
