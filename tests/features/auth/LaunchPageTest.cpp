/*
 * Drives the sign-in page as a person would and checks what it shows. Tests build a local screen
 * on the stack, stage replies on the harness's HTTP server, start the controller where they need
 * it, then click or type and read widgets back by object name. The page and the test share one
 * controller, so an action on either side can be checked on the other. Server replies must be
 * staged before the step that requests them, and results that arrive through the event loop are
 * polled for. Screenshots are saved along the way for people to look at.
 */
#include "features/auth/presentation/pages/LaunchPage.h"
#include "features/auth/SessionHarness.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/Banner.h"
#include "shared/widgets/GradientButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

using namespace harness;
using namespace Qt::StringLiterals;

namespace {

// The page inside a window-sized host, as the router shows it.
struct Screen {
    // Declared first because the controller's initializer calls it; members are built in
    // declaration order and destroyed in reverse.
    Harness h;
    std::shared_ptr<AppSessionController> controller = h.makeController();
    // The test's own clock, read through the controller's clock function. It stands still until a
    // test assigns to it, so countdowns can be checked exactly.
    QDateTime now = QDateTime::currentDateTime();
    std::unique_ptr<LaunchPage> page;
    QList<QUrl> opened;

    explicit Screen(QSize size = {1480, 940}) {
        // The lambda captures this and reads the field on each call, so a later change to it takes
        // effect without setting the clock again. The screen must therefore stay at one address.
        controller->setClock([this] { return now; });
        page = std::make_unique<LaunchPage>(controller, QUrl(u"https://www.example.com/legal/privacy/"_s));
        // Links are recorded in a list instead of being opened, so a test can compare exactly
        // which addresses were requested.
        page->setUrlOpener([this](const QUrl& url) { opened.append(url); });
        page->resize(size);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }
    // Kept out of the constructor so that a test can look at the loading panel, or stage a failing
    // server, before initialization runs.
    void start() { awaitTask(controller->initialize()); }
    void snap(const QString& name) { QVERIFY(page->grab().save(screenshotPath(name))); }

    // Widgets are found as people and tools find them, by name; the form is built when first shown.
    template <class W = QWidget>
    W* find(const char* name) const {
        // The lookup needs both the name and the type to match; a widget with the right name but
        // another class counts as not found.
        auto* widget = page->findChild<W*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no %s named %s on the sign-in screen", W::staticMetaObject.className(), name);
        // The abort above means callers can use the result without a null check. Where a widget
        // may rightly be absent, call findChild on the page directly instead.
        return widget;
    }
    QLineEdit* phone() const { return find<QLineEdit>("phoneField"); }
    QLineEdit* code() const { return find<QLineEdit>("codeField"); }
    QPushButton* send() const { return find<QPushButton>("sendCodeButton"); }
    QCheckBox* privacy() const { return find<QCheckBox>("privacyBox"); }
    GradientButton* submit() const { return find<GradientButton>("submitButton"); }
    QString shownPanel() const { return find<QStackedWidget>("panelStack")->currentWidget()->objectName(); }
    QString bannerText() const {
        auto* banner = find<Banner>("banner");
        // A hidden banner reads as empty text, whatever string it still holds, so comparing with
        // an empty string means that nothing is shown.
        return banner->isVisible() ? banner->text() : QString();
    }
    bool bannerIsError() const {
        auto* banner = find<Banner>("banner");
        return banner->isVisible() && banner->tone() == Banner::Tone::error;
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name without that ending, which then runs once per row.
class LaunchPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots, so all the screens and screenshots use the light theme.
    void initTestCase() { AppTheme::light().apply(*qApp); }

    void panelsFollowTheController() {
        Screen s;
        QCOMPARE(s.shownPanel(), u"loadingPanel"_s);
        s.snap(u"launch-loading"_s);

        // Staged before the start, so the first health check fails; the message in this reply is
        // the text expected on the error panel.
        s.h.server.on("GET", "/api/health", [](const auto&) {
            return TestHttpServer::failure(503, u"DOWN"_s, u"服务维护中，请稍后再试"_s);
        });
        s.start();
        QCOMPARE(s.shownPanel(), u"serviceErrorPanel"_s);
        QCOMPARE(s.find<QLabel>("serviceErrorText")->text(), u"服务维护中，请稍后再试"_s);
        QVERIFY(s.find("reconnectButton")->isEnabled());
        s.snap(u"launch-service-error"_s);

        // Reconnecting once the service is back shows the form.
        stageHealthyService(s.h.server);
        QTest::mouseClick(s.find<QPushButton>("reconnectButton"), Qt::LeftButton);
        // Polls, because the click returns before the new health check has been answered.
        QTRY_COMPARE(s.shownPanel(), u"formPanel"_s);
        QCOMPARE(s.bannerText(), QString());
        QCOMPARE(s.send()->text(), u"获取验证码"_s);
    }

    // The three panels at the two window sizes people use most, saved for people to compare. The text
    // cursor is kept steady so two runs of an unchanged screen differ only in the loading bar's phase.
    void panelScreenshots_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("panel");
        for (const QSize size : {QSize(1480, 940), QSize(1360, 860)}) {
            for (const QString& panel : {u"form"_s, u"loading"_s, u"error"_s}) {
                // Gives row names such as "form-1480x940", which also identify the row in the test
                // output.
                const QString name = u"%1-%2x%3"_s.arg(panel).arg(size.width()).arg(size.height());
                QTest::newRow(qPrintable(name)) << size << panel;
            }
        }
    }

    void panelScreenshots() {
        QFETCH(QSize, size);
        QFETCH(QString, panel);
        // This setting belongs to the whole application, so it stays in force for the tests that
        // run afterwards.
        QApplication::setCursorFlashTime(0);
        Screen s(size);
        if (panel == u"error"_s) {
            s.h.server.on("GET", "/api/health", [](const auto&) {
                return TestHttpServer::failure(503, u"DOWN"_s, u"服务维护中，请稍后再试"_s);
            });
        }
        // The loading case is simply a page whose controller was never started.
        if (panel != u"loading"_s)
            s.start();
        // Looked up without the aborting helper, since the form may not have been built in the
        // loading and error rows. A missing field and a hidden one both give false in the
        // comparison below.
        auto* phone = s.page->findChild<QLineEdit*>(u"phoneField"_s);
        QCOMPARE(phone && phone->isVisible(), panel == u"form"_s);
        QVERIFY(s.page->grab().save(
            screenshotPath(u"launch-panel-%1-%2x%3"_s.arg(panel).arg(size.width()).arg(size.height()))));
    }

    void fieldsTakeDigitsOnly_data() {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("phone letters") << true << u"13a8b0013c8000"_s << u"13800138000"_s;
        // Twelve digits typed, eleven kept: the last 1 is dropped and the earlier digits stay as
        // they were.
        QTest::newRow("phone twelfth digit") << true << u"138001380001"_s << u"13800138000"_s;
        QTest::newRow("code letters") << false << u"12x34"_s << u"1234"_s;
        QTest::newRow("code ninth digit") << false << u"123456789"_s << u"12345678"_s;
    }

    void fieldsTakeDigitsOnly() {
        QFETCH(bool, phone);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Screen s;
        s.start();
        QLineEdit* field = phone ? s.phone() : s.code();
        // Sends real key events, so the field's input rules apply to each character; setting the
        // text from code would not exercise typing.
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
    }

    // Right after sending: "60s 后重试" and disabled, ticking down each second, then "重新发送" again.
    void sendButtonCountsDown() {
        Screen s;
        s.start();
        QTest::keyClicks(s.phone(), u"13800138000"_s);
        QTest::mouseClick(s.send(), Qt::LeftButton);
        QTRY_VERIFY(s.controller->codeSent());
        // The full 60 can be compared without a race because the test's clock has not moved since
        // the code was sent.
        QCOMPARE(s.send()->text(), u"60s 后重试"_s);
        QVERIFY(!s.send()->isEnabled());
        QCOMPARE(s.bannerText(), u"验证码已发送，请查看短信。验证码在有效期内可直接登录。"_s);
        QVERIFY(!s.bannerIsError());
        auto* ticker = s.page->findChild<QTimer*>(u"resendTicker"_s);
        QVERIFY(ticker);
        QCOMPARE(ticker->interval(), 1000);
        QVERIFY(ticker->isActive());
        s.snap(u"launch-code-sent"_s);

        // Moves the clock without touching the page, so the new label can come only from the
        // running ticker. Its interval is 1000 ms, and the 2000 ms limit below leaves room for a
        // late tick.
        s.now = s.now.addSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(s.send()->text(), u"59s 后重试"_s, 2000); // the ticker repaints
        // With the earlier second this makes 1 + 59 = 60 seconds, the end of the wait. The page is
        // then rendered directly rather than waiting for another tick.
        s.now = s.now.addSecs(59);
        s.page->render();
        QCOMPARE(s.send()->text(), u"重新发送"_s);
        QVERIFY(s.send()->isEnabled());
    }

    // From the keyboard and a screen reader: Tab walks the form in reading order, the send key leaves the
    // focus in the code field once the code is on its way, and the fields' icons have names.
    void keyboardAndScreenReaderWalkTheForm() {
        Screen s;
        s.start();
        s.page->activateWindow();
        // Keyboard focus needs an active window; without this wait the focus checks below could
        // fail for reasons outside the page.
        QVERIFY(QTest::qWaitForWindowActive(s.page.get()));
        s.phone()->setFocus();
        QTRY_VERIFY(s.phone()->hasFocus());
        s.privacy()->setChecked(true); // the submit button takes the focus only when it can be pressed
        QList<QWidget*> walked;
        // Six presses cover the five other stops and then return to the phone field, which proves
        // that the order is a closed loop.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget();
        }
        const QList<QWidget*> expected{s.code(),   s.send(), s.privacy(), s.find("privacyLink"),
                                       s.submit(), s.phone()};
        QCOMPARE(walked, expected);

        for (QLineEdit* field : {s.phone(), s.code()}) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
            // Without at least one child the loop below would pass having checked nothing. The
            // children stand for the icons, and each must carry the same accessible name as its
            // field.
            QVERIFY(iface->childCount() >= 1);
            for (int i = 0; i < iface->childCount(); ++i)
                QCOMPARE(iface->child(i)->text(QAccessible::Name), iface->text(QAccessible::Name));
        }

        QTest::keyClicks(s.phone(), u"13800138000"_s);
        s.send()->setFocus();
        // Space is the key that presses a focused button, so this sends the code without the
        // mouse.
        QTest::keyClick(s.send(), Qt::Key_Space);
        QTRY_VERIFY(s.controller->codeSent());
        QTRY_COMPARE(QApplication::focusWidget(), s.code());
    }

    void privacyGatesSubmitOnly() {
        Screen s;
        s.start();
        QVERIFY(!s.privacy()->isChecked());
        QVERIFY(!s.submit()->isEnabled());
        QTest::keyClicks(s.phone(), u"13800138000"_s);
        QTest::keyClicks(s.code(), u"123456"_s);
        QTest::keyClick(s.code(), Qt::Key_Return);
        // Lets pending events run, so a submission queued by the Return key would have its chance
        // before the request count is checked.
        QTest::qWait(0);
        QCOMPARE(s.h.requestCount(u"/api/account/auth/phone/verify"_s), 0);
        QCOMPARE(s.controller->state(), SessionState::accountRequired);

        // Sending a code does not need the consent.
        QTest::mouseClick(s.send(), Qt::LeftButton);
        QTRY_VERIFY(s.controller->codeSent());

        // The link opens the policy whatever the box says.
        QTest::mouseClick(s.find<QPushButton>("privacyLink"), Qt::LeftButton);
        QCOMPARE(s.opened, QList<QUrl>{QUrl(u"https://www.example.com/legal/privacy/"_s)});

        // Tapping the row's text toggles as the box does.
        auto* rowText = s.find("privacyRow")->findChild<QLabel*>();
        QVERIFY(rowText);
        // The box starts unchecked, so the three clicks from here go on by the label, off by the
        // box, and on again by the box.
        QTest::mouseClick(rowText, Qt::LeftButton);
        QVERIFY(s.controller->privacyPolicyAccepted());
        QTest::mouseClick(s.privacy(), Qt::LeftButton);
        QVERIFY(!s.controller->privacyPolicyAccepted());
        QTest::mouseClick(s.privacy(), Qt::LeftButton);
        QVERIFY(s.controller->privacyPolicyAccepted());
        // The choice must reach the stored preferences as well as the controller's own state.
        QVERIFY(s.h.preferences->isPrivacyPolicyAccepted());
        QVERIFY(s.submit()->isEnabled());
        s.snap(u"launch-ready"_s);

        // Enter in the code field submits.
        QTest::keyClick(s.code(), Qt::Key_Return);
        QTRY_COMPARE(s.controller->state(), SessionState::signedIn);
    }

    void busyWhileVerifying() {
        Screen s;
        s.h.server.on("POST", "/api/account/auth/phone/verify", [](const auto&) {
            Response slow = TestHttpServer::failure(400, u"INVALID_CODE"_s, u"验证码错误或已过期"_s);
            // The delay holds the request open long enough to check the disabled widgets and take
            // the screenshot before the failure arrives.
            slow.delay = std::chrono::milliseconds(400);
            return slow;
        });
        s.controller->setPrivacyPolicyAccepted(true);
        s.start();
        QTest::keyClicks(s.phone(), u"13800138000"_s);
        QTest::keyClicks(s.code(), u"123456"_s);
        QTest::mouseClick(s.submit(), Qt::LeftButton);
        // Compared at once, not polled: the controller must enter this state during the click
        // itself, so that a second press finds the button already disabled.
        QCOMPARE(s.controller->state(), SessionState::verifyingCode);
        for (QWidget* w : {static_cast<QWidget*>(s.phone()), static_cast<QWidget*>(s.code()),
                           static_cast<QWidget*>(s.send()), static_cast<QWidget*>(s.privacy()),
                           static_cast<QWidget*>(s.submit())})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(s.submit()->isBusy());
        s.snap(u"launch-busy"_s);

        QTRY_COMPARE(s.controller->state(), SessionState::accountRequired);
        QVERIFY(!s.submit()->isBusy());
        QVERIFY(s.submit()->isEnabled());
        QVERIFY(s.bannerIsError());
        QCOMPARE(s.bannerText(), u"验证码错误或已过期"_s);
        // A rejected code must not cost the person the phone number already typed.
        QCOMPARE(s.phone()->text(), u"13800138000"_s);
        s.snap(u"launch-error-banner"_s);
    }

    void pendingPhoneRefillsAnEmptyField() {
        Screen s;
        s.start();
        // Sends through the controller with nothing typed, so the number in the field can come
        // only from the controller's state.
        awaitTask(s.controller->sendPhoneCode(u"13900139000"_s));
        QCOMPARE(s.phone()->text(), u"13900139000"_s);
        // Eleven is the length of the number, so the cursor sits after its last digit.
        QCOMPARE(s.phone()->cursorPosition(), 11);
    }

    void layoutFollowsWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide") << 1480 << true;
        // The breakpoint itself counts as wide: 880 gives two columns, and 879, one pixel less,
        // stacks them.
        QTest::newRow("at the breakpoint") << 880 << true;
        QTest::newRow("narrow") << 879 << false;
    }

    void layoutFollowsWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        Screen s({width, 900});
        s.start();
        // Wide: the brand panel beside the form card, top-aligned; narrow: above it.
        const QRect brand = s.find("brandPanel")->geometry();
        const QRect card = s.find("formCard")->geometry();
        // Rectangles here are relative to the parent widget, so the comparison relies on both
        // panels sharing one. Each layout must satisfy its own condition and fail the other, which
        // is why both lines run for every row.
        QCOMPARE(brand.right() < card.left() && brand.top() == card.top(), wide);
        QCOMPARE(brand.bottom() < card.top(), !wide);
        // A window that opens narrow does not build the details at all.
        const auto* details = s.page->findChild<QWidget*>(u"brandDetails"_s);
        QCOMPARE(details && details->isVisible(), wide);
        // Two rows are wide, so their file names carry the width to keep one from overwriting the
        // other; the single narrow row needs none.
        s.snap(wide ? u"launch-wide-%1"_s.arg(width) : u"launch-narrow"_s);
    }
};

// Supplies the main function. The moc include after it is needed because a class with Q_OBJECT is
// defined in this source file rather than in a header.
QTEST_MAIN(LaunchPageTest)
#include "LaunchPageTest.moc"
