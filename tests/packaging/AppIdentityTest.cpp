// The running client and the files the packages install must name each other the same way, or the desktop
// shows a generic icon, opens a second launcher entry for the window, or lists an outdated release.
#include "app/AppIdentity.h"
#include "core/config/AppConfig.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// VORNALUX_PACKAGING_DIR must be defined by the build as a string literal, since QStringLiteral
// accepts nothing else.
QString packagingPath(const QString& relative) {
    return QStringLiteral(VORNALUX_PACKAGING_DIR) + u'/' + relative;
}

// The keys of the [Desktop Entry] group; localised keys keep their [locale] suffix.
QHash<QString, QString> readDesktopEntry(const QString& path) {
    // A file that cannot be opened gives an empty map, which the caller reports together with the
    // path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QString, QString> keys;
    // Lines count only while the reader is inside [Desktop Entry]. Without this flag an action
    // group further down could overwrite Name, Icon or Exec, because insert() replaces an existing
    // key.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]"_s;
        else if (inEntry && !line.startsWith(u'#') && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

struct Metainfo {
    QString id;
    QString launchable;
    QStringList releases; // newest first, as the file lists them
    // A summary without xml:lang adds an empty string, which stands for the untranslated text.
    QStringList summaryLanguages;
};

Metainfo readMetainfo(const QString& path) {
    QFile file(path);
    Metainfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    QXmlStreamReader xml(&file);
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and leaves the
    // fields read up to that point.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Elements are matched by local name at whatever depth they stand. readElementText() moves
        // the reader on to the matching end tag, so the loop goes on after the element.
        const auto name = xml.name();
        if (name == u"id")
            info.id = xml.readElementText();
        else if (name == u"launchable")
            info.launchable = xml.readElementText();
        else if (name == u"release")
            info.releases << xml.attributes().value(u"version"_s).toString();
        else if (name == u"summary")
            info.summaryLanguages << xml.attributes().value(u"xml:lang"_s).toString();
    }
    return info;
}

} // namespace

class AppIdentityTest : public QObject {
    Q_OBJECT

    const QString m_id = QString::fromLatin1(AppIdentity::kDesktopFileName);

private Q_SLOTS:
    // Qt Test runs this before the first test. The tests below read the desktop file name, the
    // application name and the window icon from the application object, so the identity has to be
    // applied by then.
    void initTestCase() { AppIdentity::apply(); }

    void desktopEntryNamesTheRunningClient() {
        // The file is looked up by the name the running application reports, while its content is
        // compared with the constant, so the two cannot drift apart unnoticed.
        const QString path = packagingPath(QGuiApplication::desktopFileName() + u".desktop"_s);
        const auto entry = readDesktopEntry(path);
        QVERIFY2(!entry.isEmpty(), qPrintable(path));
        QCOMPARE(entry.value(u"Icon"_s), m_id);
        // Qt on X11 puts the application name into the class part of WM_CLASS.
        QCOMPARE(entry.value(u"StartupWMClass"_s), QCoreApplication::applicationName());
        // Only the command is compared: from "vornalux-studio %F" the section before the first
        // space is "vornalux-studio".
        QCOMPARE(entry.value(u"Exec"_s).section(u' ', 0, 0), u"vornalux-studio"_s);
        QVERIFY(!entry.value(u"Name[zh_CN]"_s).isEmpty());
    }

    void metainfoDescribesThisRelease() {
        const auto info = readMetainfo(packagingPath(m_id + u".metainfo.xml"_s));
        QCOMPARE(info.id, m_id);
        QCOMPARE(info.launchable, m_id + u".desktop"_s);
        QVERIFY(!info.releases.isEmpty());
        // The first release is held against two sources, the version the client reports and the
        // version of the project, so a version bump needs a new metainfo entry too.
        QCOMPARE(info.releases.first(), AppConfig::fromEnvironment().appVersion);
        QCOMPARE(info.releases.first(), QStringLiteral(VORNALUX_PROJECT_VERSION));
        QVERIFY(info.summaryLanguages.contains(QString()));
        QVERIFY(info.summaryLanguages.contains(u"zh_CN"_s));
    }

    void iconRenderingsHaveTheirFolderSize_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
            // arg() fills both markers at once: 16 becomes "16x16", which is the folder name and
            // the row name.
            const QString folder = u"%1x%1"_s.arg(size);
            QTest::newRow(qPrintable(folder))
                << packagingPath(u"icons/hicolor/%1/apps/%2.png"_s.arg(folder, m_id)) << size;
        }
    }

    void iconRenderingsHaveTheirFolderSize() {
        QFETCH(QString, file);
        QFETCH(int, size);
        QImageReader reader(file);
        // A missing or unreadable file has an empty format and fails here, before its size is
        // asked.
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(size, size));
    }

    void windowsCarryTheApplicationIcon() {
        // A widget without an icon of its own returns the application's, so a bare one is enough.
        QWidget window;
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) {
            // pixmap() can scale a larger image down, so the size must also be among those the
            // icon really holds. The ratio 1.0 keeps the result in plain pixels on high-density
            // screens.
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
            QCOMPARE(icon.pixmap(QSize(size, size), 1.0).size(), QSize(size, size));
        }
    }

    // The macOS icon file is built here without Apple's tools, so its container is checked here too: a wrong
    // length or a size in the wrong slot leaves the Finder with a blank icon.
    void macIconFileIsWellFormed() {
        QFile file(packagingPath(u"icons/"_s + m_id + u".icns"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const auto be32 = [&data](qsizetype at) { return qFromBigEndian<quint32>(data.constData() + at); };
        QCOMPARE(data.left(4), QByteArray("icns"));
        // The length in the header covers the whole file, the eight header bytes included.
        QCOMPARE(qsizetype(be32(4)), data.size());
        const QHash<QByteArray, int> slotSizes{{"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
                                               {"ic11", 32},  {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
        QSet<QByteArray> seen;
        // After the header come chunks of a four-byte type, a four-byte length and the image. The
        // length includes its own eight bytes: a chunk at 8 with length 1008 holds 1000 bytes of
        // PNG, and the next starts at 1016.
        for (qsizetype at = 8; at < data.size();) {
            QVERIFY(at + 8 <= data.size());
            const QByteArray type = data.mid(at, 4);
            const qsizetype length = be32(at + 4);
            QVERIFY2(slotSizes.contains(type), type.constData());
            // A length of 8 or less would leave no image, and 0 would keep the loop at the same
            // place for ever.
            QVERIFY(length > 8 && at + length <= data.size());
            const QImage image = QImage::fromData(data.mid(at + 8, length - 8), "PNG");
            QCOMPARE(image.size(), QSize(slotSizes[type], slotSizes[type]));
            seen.insert(type);
            at += length;
        }
        // Each type in the table has to turn up; 256 and 512 stand there twice, so types are
        // counted and not sizes.
        QCOMPARE(seen.size(), slotSizes.size());
    }
};

QTEST_MAIN(AppIdentityTest)
#include "AppIdentityTest.moc"
