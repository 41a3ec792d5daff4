/*
 * Drives hand-painted controls from outside, with key events, accessibility interfaces and
 * rendered pixels, and checks what a user or screen reader would notice. Qt Test runs a slot once
 * for each row that its _data partner fills in. Tests that depend on keyboard focus first put the
 * control in a shown host window and wait for it to be exposed.
 */
#include "shared/theme/AppTheme.h"
#include "shared/widgets/Banner.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/GradientButton.h"
#include "shared/widgets/Pill.h"
#include "shared/widgets/TickBox.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

class PaintedWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the widgets below are built under the theme.
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // Both controls answer Space and Enter as a mouse click would, and a disabled one answers nothing.
    void keysActivate_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        // Five rows for each control; the control's name in the row title tells a failing tick box
        // from a failing gradient button.
        for (const bool tick : {false, true}) {
            const char* control = tick ? "tick box" : "gradient button";
            QTest::addRow("%s space", control) << tick << int(Qt::Key_Space) << true << 1;
            QTest::addRow("%s return", control) << tick << int(Qt::Key_Return) << true << 1;
            QTest::addRow("%s keypad enter", control) << tick << int(Qt::Key_Enter) << true << 1;
            QTest::addRow("%s letter", control) << tick << int(Qt::Key_A) << true << 0;
            // Return clicks once on an enabled control, so the zero here can only come from being
            // disabled.
            QTest::addRow("%s disabled", control) << tick << int(Qt::Key_Return) << false << 0;
        }
    }

    void keysActivate() {
        QFETCH(bool, tick);
        QFETCH(int, key);
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        // Owns the layout and the control as children and deletes them when the row ends.
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        QAbstractButton* control = tick ? static_cast<QAbstractButton*>(new TickBox(&host))
                                        : new GradientButton(u"登录并进入工作台"_s, &host);
        column->addWidget(control);
        control->setEnabled(enabled);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        control->setFocus();
        // Attached right before the key press, so only clicks caused by that key are counted.
        QSignalSpy clicked(control, &QAbstractButton::clicked);
        // The event is sent to the control itself, so it arrives even in the disabled rows, where
        // setFocus has no effect.
        QTest::keyClick(control, Qt::Key(key));
        QCOMPARE(clicked.count(), clicks);
        // The box starts unticked: one click must leave it checked, and no click must leave it as
        // it was.
        if (tick)
            QCOMPARE(control->isChecked(), clicks == 1);
    }

    void controlsAreReachableAndNamed() {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* box = new TickBox(&host);
        box->setAccessibleName(u"我已阅读并同意隐私政策"_s);
        auto* button = new GradientButton(u"登录并进入工作台"_s, &host);
        column->addWidget(box);
        column->addWidget(button);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        box->setFocus();
        // Tab follows the order in which the children were created, so the button comes right
        // after the box, provided it accepts tab focus.
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(button->hasFocus());

        // Qt keeps ownership of the returned interface, so the test must not delete it.
        QAccessibleInterface* buttonAccess = QAccessible::queryAccessibleInterface(button);
        QVERIFY(buttonAccess);
        QCOMPARE(buttonAccess->role(), QAccessible::Button);
        // No accessible name was set on the button, so this one has to come from its caption.
        QCOMPARE(buttonAccess->text(QAccessible::Name), u"登录并进入工作台"_s);
        QAccessibleInterface* boxAccess = QAccessible::queryAccessibleInterface(box);
        QVERIFY(boxAccess);
        QCOMPARE(boxAccess->role(), QAccessible::CheckBox);
        QVERIFY(boxAccess->state().checkable);
    }

    // Disabled, the face is a faint white; busy, it keeps the brand gradient under the spinner even though
    // the button takes no clicks.
    void faceFollowsEnabledAndBusy_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("branded");
        QTest::newRow("enabled") << true << false << true;
        QTest::newRow("disabled") << false << false << false;
        // Enabled is false here as well, so the gradient has to come from the busy state alone.
        QTest::newRow("busy") << false << true << true;
    }

    void faceFollowsEnabledAndBusy() {
        QFETCH(bool, enabled);
        QFETCH(bool, busy);
        QFETCH(bool, branded);
        GradientButton button(u"登录并进入工作台"_s);
        // The glow margin is added above and below the face, so half the height lands on the
        // middle of the face.
        button.resize(400, GradientButton::faceHeight + 2 * GradientButton::glowMargin);
        button.setEnabled(enabled);
        button.setBusy(busy);
        QCOMPARE(button.isBusy(), busy);
        // Near the left end of the face the gradient is still mostly violet.
        const QColor face =
            button.grab().toImage().pixelColor(GradientButton::glowMargin + 24, button.height() / 2);
        // White has equal green and blue, 255 - 255 = 0, and stays under the threshold; violet has
        // far more blue than green and passes it.
        const bool violet = face.blue() - face.green() > 60;
        QCOMPARE(violet, branded);
    }

    // Service messages are shown as they are written, never read as markup.
    // Glyphs are found by name: one that goes missing draws nothing rather than failing, so each name a page
    // asks for is checked to draw, and an unknown one to draw nothing.
    void glyphsDrawByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("drawn");
        for (const char* name : {"mosaic", "note", "palette", "clock", "error", "cloud-off", "flame",
                                 "megaphone", "new-badge", "cloud-check", "check"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        QTest::newRow("unknown") << u"no-such-glyph"_s << false;
    }

    void glyphsDrawByName() {
        QFETCH(QString, name);
        QFETCH(bool, drawn);
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory; without the fill, leftover alpha would be
        // counted as ink.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        GlyphIcon::paint(painter, name, QRectF(0, 0, 24, 24), Qt::white);
        // Drawing has to be finished before the pixels are read.
        painter.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        }
        // One pixel with some alpha counts as drawn; the shape itself is not checked.
        QCOMPARE(inked > 0, drawn);
    }

    void bannerShowsPlainText() {
        Banner banner;
        banner.setMessage(Banner::Tone::error, u"<b>验证码错误</b>"_s);
        QCOMPARE(banner.tone(), Banner::Tone::error);
        QCOMPARE(banner.text(), u"<b>验证码错误</b>"_s);
        auto* label = banner.findChild<QLabel*>();
        QVERIFY(label);
        // QLabel's default format guesses, and would take the bold tags in this message for rich
        // text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(banner.accessibleName(), u"<b>验证码错误</b>"_s);
    }

    void pillsFitTheirLabel() {
        for (Pill* pill :
             {Pill::feature(u"shield"_s, u"安全验证"_s), Pill::status(AppTheme::online, u"服务已连接"_s)}) {
            // Deletes the pill at the end of its round, also when a failing check returns early.
            std::unique_ptr<Pill> owner(pill);
            const QSize before = pill->sizeHint();
            pill->setLabel(pill->label() + u"与更长的说明"_s);
            QVERIFY(pill->sizeHint().width() > before.width());
            // A longer label may only widen the pill; wrapping onto a second line would change the
            // height.
            QCOMPARE(pill->sizeHint().height(), before.height());
            QCOMPARE(pill->accessibleName(), pill->label());
        }
    }
};

// Creates the application object that initTestCase reaches through qApp.
QTEST_MAIN(PaintedWidgetsTest)
#include "PaintedWidgetsTest.moc"
