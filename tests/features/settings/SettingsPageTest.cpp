/*
 * Drives the settings page through its own widgets while a scripted HTTP server supplies the
 * session and update answers. Screen wires server, session controller, update controller and page
 * together; a test changes what the server serves, clicks a button or awaits the controller, and
 * reads the result back through object names. A click returns before its request is answered, so
 * results that depend on the server are awaited with the QTRY macros. Each test builds its own
 * Screen, leaving the signing key and the applied theme as shared state. Screenshots are saved for
 * viewing and are not compared with anything.
 */
#include "../auth/SessionHarness.h"
#include "../update/UpdateSigningFixtures.h"

#include "core/logging/GuardedZone.h"
#include "core/session/SessionView.h"
#include "features/settings/presentation/pages/SettingsPage.h"
#include "features/update/application/ClientUpdateController.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using harness::Harness;
using harness::Response;

namespace {

// Used twice, as the server route and as the end of the address given to the update controller, so
// the two cannot drift apart. The signature is served from this path plus ".sig".
const QString kManifestPath = u"/downloads/vornalux/updates/linux-x86_64.json"_s;

// The folder comes from the environment variable, or from the system's temporary directory when it
// is unset. With the name "settings-checking-900" the result ends in
// "/settings/settings-checking-900.png". mkpath also succeeds when the folder exists already.
QString shotPath(const QString& name) {
    const QString root = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/settings"_s;
    QDir().mkpath(root);
    return root + u"/"_s + name + u".png"_s;
}

// The key is made on first use and then kept for the run. Signing and verifying must share it: the
// controller is given this key's public half, and serveManifest signs with the same key.
const fixtures::TestKey& releaseKey() {
    static const fixtures::TestKey key = fixtures::TestKey::make();
    return key;
}

// Nothing listens on loopback's port 443, so a download from it fails at once, never leaving the machine.
QByteArray manifest(bool mandatory, const QString& downloadUrl = u"https://127.0.0.1/a.zip"_s) {
    // Version 0.3.3 is one step above the 0.3.2 the controller is told it runs, so this manifest
    // counts as an update.
    return fixtures::jsonBytes(fixtures::withArchiveSignature(
        QJsonObject{{u"version"_s, u"0.3.3"_s},
                    {u"mandatory"_s, mandatory},
                    {u"download_url"_s, downloadUrl},
                    {u"release_notes"_s, QJsonArray{u"更稳定的商品图生成"_s, u"新增批量导出"_s}}},
        releaseKey(), "not served"));
}

// The page over a real session controller (the scriptable service behind it) and a real update
// controller reading its signed manifest from the same server. By default the client runs from a portable
// install folder whose archive cannot be downloaded, so an installation fails; `executable` puts it
// elsewhere (a package-manager install).
struct Screen {
    // Members are initialised in this order and destroyed in reverse: the session is made from the
    // harness, and the page goes before the controllers and the server behind it.
    Harness h;
    std::shared_ptr<AppSessionController> session = h.makeController();
    std::shared_ptr<ClientUpdateController> updates;
    std::unique_ptr<SettingsPage> page;
    // Holds the pretend install folder and also serves as the updater's temporary root, so both
    // disappear with the Screen.
    QTemporaryDir dir;

    // When a path is passed in, nothing is created on disk and the controller gets the path as it
    // stands.
    explicit Screen(QString executable = {}) {
        if (executable.isEmpty()) {
            const QString folder = dir.filePath(u"Vornalux Studio"_s);
            QDir().mkpath(folder + u"/bin"_s);
            // Empty files are enough here: with them in place updateStates is offered the install
            // button.
            for (const QString& file : {u"/bin/vornalux-studio"_s, u"/vornalux-install-folder"_s}) {
                QFile made(folder + file);
                made.open(QIODevice::WriteOnly);
            }
            executable = folder + u"/bin/vornalux-studio"_s;
        }
        ClientUpdateController::Environment env;
        // The platform is the same for each Screen, so the differences between portable,
        // package-manager and build-tree clients come from the executable path alone.
        env.platform = InstallPlatform::linuxPortable;
        env.executablePath = [executable] { return executable; };
        // No process is started. An attempt to start one is reported as failed.
        env.startDetached = [](const QString&, const QStringList&) { return false; };
        // QFAIL marks the running test as failed but returns from this lambda only, so the test
        // body carries on after it.
        env.exitClient = [] { QFAIL("the client must keep running"); };
        env.temporaryRoot = dir.path();
        env.canUnpack = [] { return true; };
        updates = std::make_shared<ClientUpdateController>(
            ClientUpdateController::Settings{u"0.3.2"_s,
                                             QUrl(h.server.origin() + kManifestPath),
                                             {u"https://127.0.0.1"_s},
                                             {releaseKey().publicKey},
                                             nullptr},
            env);
        // Routes are in place before the page exists, so the first check finds a valid, optional
        // update unless the test has replaced it.
        serveManifest(manifest(false));
        // The page reads the controller through the view the client hands it.
        h.container->overrideWithValue(sessionControllerProvider, session);
        // Must follow the override above, so that the view is built on this Screen's session and a
        // test can steer the page through `session`.
        page = std::make_unique<SettingsPage>(h.container->read(sessionViewProvider), updates, u"0.3.2"_s);
        page->resize(1400, 1100);
        // isVisible() is true only when the ancestors are shown too, so the tests that ask for it
        // depend on this call.
        page->show();
    }
    // Replaces both routes together, so the signature belongs to whatever body was given last,
    // even an empty or broken one. A later failure is then caused by the content, not by a bad
    // signature. `hang` holds back the manifest but not its signature.
    void serveManifest(const QByteArray& body, bool hang = false) {
        h.server.on("GET", kManifestPath, [body, hang](const auto&) {
            Response r;
            r.body = body;
            r.hang = hang;
            return r;
        });
        h.server.on("GET", kManifestPath + u".sig"_s, [body](const auto&) {
            Response r;
            r.body = releaseKey().sign(body).toLatin1();
            return r;
        });
    }
    // A missing line and a hidden one both give "<hidden>", so a misspelt name passes for a hidden
    // line. The value label is searched for inside the line because the lines share the object
    // name "infoValue".
    QString line(const char* name) const {
        auto* line = page->findChild<QWidget*>(QString::fromLatin1(name));
        if (!line || line->isHidden())
            return u"<hidden>"_s;
        return line->findChild<QLabel*>(u"infoValue"_s)->text();
    }
    // Gives null when no button has that name; callers use the result unchecked, so the names must
    // match those set by the page.
    QPushButton* button(const char* name) const {
        return page->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QLabel* label(const char* name) const { return page->findChild<QLabel*>(QString::fromLatin1(name)); }
    // Saves the page at a wide and a narrow width, then restores the starting size so that later
    // steps see the same layout as before.
    void snap(const QString& name) {
        for (const int width : {1400, 900}) {
            page->resize(width, 1500);
            // A resize only queues the new layout; the events must run before the page is grabbed
            // or the picture shows the old one.
            QCoreApplication::processEvents();
            page->findChild<QScrollArea*>(u"settingsScroll"_s)->verticalScrollBar()->setValue(0);
            QVERIFY(page->grab().save(shotPath(name + u"-"_s + QString::number(width))));
        }
        page->resize(1400, 1100);
    }
};

} // namespace

class SettingsPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first page is built, so the pages are created under the light theme.
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // Nobody signs in, so these are the page's own fallbacks. The workflow engine name, for
    // example, is replaced by the service's in sessionLinesAndActions.
    void withoutDeviceSession() {
        Screen s;
        QCOMPARE(s.line("deviceNameLine"), u"未连接"_s);
        QCOMPARE(s.line("deviceIdLine"), u"--"_s);
        QCOMPARE(s.line("systemVersionLine"), u"--"_s);
        QCOMPARE(s.line("clientVersionLine"), u"0.3.2"_s);
        QCOMPARE(s.line("phoneLine"), u"未登录"_s);
        QCOMPARE(s.line("updateStatusLine"), u"等待检查"_s);
        QCOMPARE(s.line("availableVersionLine"), u"<hidden>"_s);
        QCOMPARE(s.line("remainingLine"), u"0 点"_s);
        QCOMPARE(s.line("totalLine"), u"0 点"_s);
        QCOMPARE(s.line("workflowEngineLine"), u"Vornalux 自研算法引擎"_s);
        QCOMPARE(s.line("imageEngineLine"), u"Vornalux Vision Engine"_s);
        QCOMPARE(s.line("copyEngineLine"), u"Vornalux Copy Engine"_s);
        QCOMPARE(s.line("posterEngineLine"), u"Vornalux Poster Engine"_s);
        QCOMPARE(s.line("engineStatusLine"), u"未连接"_s);
        QCOMPARE(s.line("serviceHealthLine"), u"服务端连接失败"_s);
        QCOMPARE(s.line("serviceErrorLine"), u"<hidden>"_s);
        QVERIFY(s.button("installUpdateButton")->isHidden());
        QVERIFY(s.label("updateMessage")->isHidden());
        // Fixed texts of the page.
        QStringList texts;
        // The search is recursive and includes hidden labels. A text must equal a label's whole
        // content, as QStringList::contains does not look for parts.
        for (auto* label : s.page->findChildren<QLabel*>())
            texts << label->text();
        for (const QString& text :
             {u"设置"_s, u"客户端信息"_s, u"当前设备"_s, u"Quenvo 账户"_s, u"客户端更新"_s, u"服务额度账户"_s,
              u"引擎状态"_s, u"消费规则"_s, u"连接状态"_s, u"每次成功消耗 5 点"_s, u"每成功 1 张消耗 9 点"_s,
              u"每次成功消耗 3 点"_s, u"免费"_s, u"失败、取消和审核未通过不扣费。"_s,
              u"这里展示当前设备、客户端版本与公开引擎信息，确保产品内外表达与官网保持一致。"_s,
              u"该账户可用于恢复本产品的服务额度，并将逐步用于其他 Quenvo 产品。各产品的服务额度分别管理。"_s,
              u"兑换码和支付宝购买的服务额度都进入当前 Quenvo 账户。服务额度不可转让、提现或兑换现金。"_s})
            QVERIFY2(texts.contains(text), qPrintable(text));
        s.snap(u"settings-no-device-session"_s);
    }

    void layoutFollowsTheWidth() {
        Screen s;
        auto* client = s.page->findChild<QWidget*>(u"clientInfoCard"_s);
        auto* column = s.page->findChild<QWidget*>(u"settingsColumn"_s);
        s.page->resize(1400, 1100);
        // Equal tops mean the two stand side by side. Layout happens in the event loop after the
        // resize, hence the waiting comparison.
        QTRY_COMPARE(client->geometry().top(), column->geometry().top());
        QVERIFY(client->width() > column->width()); // 7 parts against 5
        s.page->resize(1000, 1100);
        // At 1000 wide the column starts below the card's bottom edge, so the two are stacked.
        QTRY_VERIFY(column->geometry().top() > client->geometry().bottom());
    }

    // `required` changes the label in the available state: true gives "需要更新", false "发现新版本". The
    // downloading and failed rows pass true and still get their plain label.
    void statusLabels_data() {
        QTest::addColumn<UpdateState>("state");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("label");
        QTest::newRow("idle") << UpdateState::idle << false << u"等待检查"_s;
        QTest::newRow("checking") << UpdateState::checking << false << u"正在检查"_s;
        QTest::newRow("latest") << UpdateState::latest << false << u"已是最新版本"_s;
        QTest::newRow("required") << UpdateState::available << true << u"需要更新"_s;
        QTest::newRow("not required") << UpdateState::available << false << u"发现新版本"_s;
        QTest::newRow("downloading") << UpdateState::downloading << true << u"正在下载更新"_s;
        QTest::newRow("failed") << UpdateState::failed << true << u"暂时无法检查"_s;
    }
    void statusLabels() {
        QFETCH(UpdateState, state);
        QFETCH(bool, required);
        QFETCH(QString, label);
        QCOMPARE(SettingsPage::updateStatusLabel(state, required), label);
    }

    // One long walk through the update card, where each step starts from the state the previous
    // one left, so the order of the blocks matters.
    void updateStates() {
        Screen s;
        auto* check = s.button("checkUpdateButton");
        auto* install = s.button("installUpdateButton");

        // An unanswered request keeps the card in its checking state long enough to be examined.
        // The click sets that state at once, so no waiting is needed below.
        s.serveManifest({}, /*hang=*/true);
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(s.line("updateStatusLine"), u"正在检查"_s);
        QVERIFY(!check->isEnabled());
        s.snap(u"settings-checking"_s);

        // A newer check wins over the one still hanging.
        s.serveManifest(manifest(false));
        // Asked of the controller directly because the check button is disabled while the first
        // check is pending.
        awaitTask(s.updates->checkForUpdate());
        QCOMPARE(s.line("updateStatusLine"), u"发现新版本"_s);
        QCOMPARE(s.line("availableVersionLine"), u"0.3.3"_s);
        QCOMPARE(s.label("releaseNotes")->text(), u"更稳定的商品图生成\n新增批量导出"_s);
        QVERIFY(check->isEnabled());
        QVERIFY(install->isVisible());
        QCOMPARE(install->text(), u"下载并安装"_s);

        // The mandatory flag is all that differs from the previous manifest, yet it changes both
        // the status and the button text.
        s.serveManifest(manifest(true));
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_COMPARE(s.line("updateStatusLine"), u"需要更新"_s);
        QCOMPARE(install->text(), u"立即更新"_s);
        QVERIFY(s.label("updateMessage")->isHidden());
        s.snap(u"settings-required-update"_s);

        // The archive cannot be had: the installation fails and the client goes on.
        QTest::mouseClick(install, Qt::LeftButton);
        // A failed installation shows the same status as a failed check; the message below is what
        // tells them apart.
        QTRY_COMPARE(s.line("updateStatusLine"), u"暂时无法检查"_s);
        QVERIFY(s.label("updateMessage")->isVisible());
        QCOMPARE(s.label("updateMessage")->text(), u"更新下载或安装失败，当前版本未受影响，请稍后重试。"_s);
        QVERIFY(install->isHidden());
        // The version found earlier stays on show after the failure, although the install button
        // is gone.
        QCOMPARE(s.line("availableVersionLine"), u"0.3.3"_s);
        s.snap(u"settings-failed-install"_s);

        // The mandatory manifest is still being served, so a fresh check clears the failure
        // message and brings the install button back.
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_COMPARE(s.line("updateStatusLine"), u"需要更新"_s);
        QVERIFY(install->isVisible());
        QVERIFY(s.label("updateMessage")->isHidden());

        // Correctly signed but not valid JSON, so reading the manifest is what fails.
        s.serveManifest(QByteArray("{"));
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_COMPARE(s.label("updateMessage")->text(), u"暂时无法检查更新，请稍后重试。"_s);

        // The offered version equals the running 0.3.2, so the mandatory flag has no effect and
        // the card reports the latest version.
        s.serveManifest(fixtures::jsonBytes(
            fixtures::withArchiveSignature(QJsonObject{{u"version"_s, u"0.3.2"_s},
                                                       {u"mandatory"_s, true},
                                                       {u"download_url"_s, u"https://127.0.0.1/a.zip"_s}},
                                           releaseKey(), "not served")));
        QTest::mouseClick(check, Qt::LeftButton);
        QTRY_COMPARE(s.line("updateStatusLine"), u"已是最新版本"_s);
        QCOMPARE(s.line("availableVersionLine"), u"<hidden>"_s);
        QVERIFY(s.label("releaseNotes")->isHidden());
        QVERIFY(install->isHidden());
    }

    // A client the package manager installed cannot replace itself: the card says how to update, with the
    // command, instead of an install button that could only fail.
    void packageManagerClientIsToldHowToUpdate() {
        Screen s(u"/usr/bin/vornalux-studio"_s);
        s.serveManifest(manifest(true));
        awaitTask(s.updates->checkForUpdate());
        QCOMPARE(s.line("updateStatusLine"), u"需要更新"_s);
        QVERIFY(s.button("installUpdateButton")->isHidden());
        QCOMPARE(s.label("updateHowTo")->text(),
                 u"请通过系统的软件包管理器更新 Vornalux Studio 至 0.3.3 后继续使用。"_s);
        QCOMPARE(s.label("updateCommand")->text(), u"sudo apt install ./vornalux-studio_0.3.3_amd64.deb"_s);
        QVERIFY(s.label("updateHowTo")->isVisible());
        s.snap(u"settings-package-manager-update"_s);

        // A build tree is told to install the new version; there is no package command to give.
        Screen tree(u"/home/dev/vornalux/build/debug/src/app/vornalux-studio"_s);
        // The tree Screen has its own server, so its routes are set separately from the first
        // one's.
        tree.serveManifest(manifest(false));
        awaitTask(tree.updates->checkForUpdate());
        QCOMPARE(tree.line("updateStatusLine"), u"发现新版本"_s);
        QVERIFY(tree.button("installUpdateButton")->isHidden());
        QCOMPARE(tree.label("updateHowTo")->text(),
                 u"此客户端不能自行更新，请安装 Vornalux Studio 0.3.3。"_s);
        QVERIFY(tree.label("updateCommand")->isHidden());
    }

    void sessionLinesAndActions() {
        Screen s;
        // The lines below are read without waiting, so the page must have taken in the new session
        // by the time this returns.
        s.h.signIn(*s.session);
        QCOMPARE(s.line("deviceNameLine"), u"studio-mac"_s);
        QCOMPARE(s.line("phoneLine"), u"138****8000"_s);
        QCOMPARE(s.line("workflowEngineLine"), u"Quenvo 流程引擎"_s);
        QCOMPARE(s.line("engineStatusLine"), u"正常"_s);
        QCOMPARE(s.line("totalLine"), u"300 点"_s);
        // Compared with the controller's figure, not a literal. The next check rules out both
        // being zero, which would pass here without showing anything.
        QCOMPARE(s.line("remainingLine"), QString::number(s.session->quotaOverview().remaining) + u" 点"_s);
        QVERIFY(s.line("remainingLine") != u"0 点"_s);
        QCOMPARE(s.line("serviceHealthLine"), u"服务端已连接"_s);
        QCOMPARE(s.line("serviceErrorLine"), u"<hidden>"_s);
        s.snap(u"settings-signed-in"_s);

        QTest::mouseClick(s.button("logoutButton"), Qt::LeftButton);
        QTRY_COMPARE(s.line("phoneLine"), u"未登录"_s);

        s.h.server.on("GET", "/api/health", [](const auto&) {
            return TestHttpServer::failure(503, u"DOWN"_s, u"服务维护中，请稍后再试"_s);
        });
        // Taken before the click. A rise in the count proves that the button sent a request, since
        // the error text alone would not say who asked.
        const int healthChecks = s.h.requestCount(u"/api/health"_s);
        QTest::mouseClick(s.button("retryConnectionButton"), Qt::LeftButton);
        QTRY_COMPARE(s.line("serviceErrorLine"), u"服务维护中，请稍后再试"_s);
        QVERIFY(s.h.requestCount(u"/api/health"_s) > healthChecks);
        QCOMPARE(s.line("serviceHealthLine"), u"服务端连接失败"_s);
        s.snap(u"settings-service-error"_s);
    }

    void everyControlIsNamed() {
        Screen s;
        // Hidden buttons are included, so a control that appears only in some states, such as the
        // install button, must be named as well.
        for (auto* button : s.page->findChildren<QPushButton*>()) {
            QVERIFY2(!button->objectName().isEmpty(), qPrintable(button->text()));
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->text()));
            // Tests the Tab bit, so a policy such as Qt::StrongFocus, which contains it, passes
            // too.
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        }
    }
};

// Creates a QApplication before the tests run, which widgets require.
QTEST_MAIN(SettingsPageTest)
#include "SettingsPageTest.moc"
