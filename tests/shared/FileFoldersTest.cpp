// Where file dialogs open: Pictures first, then the folder last chosen for the same purpose.
#include "shared/widgets/FileFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using FileFolders::Purpose;

class FileFoldersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void startsInPicturesThenWhereTheSamePurposeLeftOff() {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));
        QCOMPARE(FileFolders::start(Purpose::photos), pictures);

        QTemporaryDir shoot;
        const QString photo = QDir(shoot.path()).filePath(u"front.jpg"_s);
        FileFolders::remember(Purpose::photos, photo);
        QCOMPARE(FileFolders::start(Purpose::photos), QDir(shoot.path()).absolutePath());
        // Each purpose keeps its own folder; a chosen folder is kept as it is.
        QCOMPARE(FileFolders::start(Purpose::materials), pictures);
        QTemporaryDir saves;
        FileFolders::remember(Purpose::downloads, saves.path());
        QCOMPARE(FileFolders::start(Purpose::downloads), QDir(saves.path()).absolutePath());
        QCOMPARE(FileFolders::start(Purpose::photos), QDir(shoot.path()).absolutePath());
    }

    void aFolderThatWentAwayFallsBackToPictures() {
        auto gone = std::make_unique<QTemporaryDir>();
        FileFolders::remember(Purpose::materials, QDir(gone->path()).filePath(u"logo.png"_s));
        gone.reset();
        QCOMPARE(FileFolders::start(Purpose::materials),
                 QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    }
};

QTEST_GUILESS_MAIN(FileFoldersTest)
#include "FileFoldersTest.moc"
