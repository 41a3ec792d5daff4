/*
 * Checks that the application style sheet really reaches the widgets: button fills, text colours,
 * weights and sizes, and a font that can draw Chinese. Most tests put their widgets on a fresh
 * page, show it, and read back either pixels or the resolved palette and font. Translucent fills
 * are compared with the colour they give once blended over the page background. Some tests also
 * write pictures to an output folder for a person to look at.
 */
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Where a translucent colour over the page background ends up.
QColor over(const QColor& top, const QColor& bottom) {
    // Ordinary alpha blending, channel by channel: white at an alpha of 0.1 over black gives 0.1,
    // a dark grey of about 26 out of 255. The lower colour is taken as opaque, and so is the
    // result.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Compares each channel on its own and ignores alpha. With the default tolerance 100 and 103
// match, 100 and 104 do not; the slack absorbs rounding in blending and painting.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Gives #rrggbb for failure messages; alpha is left out.
QString describe(const QColor& c) {
    return c.name();
}

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_page;

    // A page on the page background holding the widgets under test, polished by the application sheet.
    QWidget* page() {
        // Assigning a new page deletes the previous one with all its widgets. Call page() once per
        // test and use m_page afterwards, since a second call would destroy what was just added.
        m_page = std::make_unique<QWidget>();
        m_page->setAttribute(Qt::WA_StyledBackground);
        m_page->setObjectName(u"page"_s);
        // The rule is tied to the object name, so the background applies to the page alone and
        // does not spill onto the widgets inside it.
        m_page->setStyleSheet(
            u"#page { background-color: %1; }"_s.arg(AppTheme::cssColor(AppTheme::pageBackground)));
        // Widgets added to this layout become children of the page, which then deletes them; that
        // is why the tests create them with plain new.
        m_page->setLayout(new QVBoxLayout);
        return m_page.get();
    }

    // The folder comes from the environment variable, or is the system's temporary one when that
    // is not set. It is created if needed, as saving an image does not create folders.
    static QString outputPath(const QString& name) {
        const QString dir = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        return QDir(dir).filePath(name);
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    void heroButtons_data() {
        QTest::addColumn<AppTheme::ButtonStyle>("style");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("fill");
        // This fill is compared as it stands, while the rows with translucent fills go through
        // over() first.
        QTest::newRow("filled") << AppTheme::ButtonStyle::HeroFilled << true << AppTheme::brandViolet;
        QTest::newRow("filled, disabled: faint white, not grey-violet")
            << AppTheme::ButtonStyle::HeroFilled << false
            << over(AppTheme::heroFilledDisabledBackground, AppTheme::pageBackground);
        QTest::newRow("outlined") << AppTheme::ButtonStyle::HeroOutlined << true
                                  << over(AppTheme::heroOutlinedBackground, AppTheme::pageBackground);
        QTest::newRow("outlined, disabled")
            << AppTheme::ButtonStyle::HeroOutlined << false
            << over(AppTheme::heroOutlinedDisabledBackground, AppTheme::pageBackground);
    }

    void heroButtons() {
        QFETCH(AppTheme::ButtonStyle, style);
        QFETCH(bool, enabled);
        QFETCH(QColor, fill);
        auto* button = new QPushButton(u"获取验证码"_s);
        // The style is set before the button is shown, so the sheet is resolved with both style
        // and enabled state in place.
        AppTheme::applyButtonStyle(button, style);
        button->setEnabled(enabled);
        page()->layout()->addWidget(button);
        m_page->resize(360, 120);
        m_page->show();
        // The height and the pixels mean something only after the layout has run and the window
        // has been painted.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));

        QVERIFY(button->height() >= AppTheme::heroMinHeight);
        // Through the page: the translucent fills only mean something over the page background.
        const QImage image = m_page->grab(button->geometry()).toImage();
        // Inside the rounded corner's reach but away from the centred label.
        const QColor sampled = image.pixelColor(image.width() / 10, image.height() / 2);
        // On failure this returns from the test, so the picture below is written only for a button
        // whose colour matched.
        QVERIFY2(near(sampled, fill), qPrintable(describe(sampled) + u" != "_s + describe(fill)));
        image.save(outputPath(
            u"hero-%1-%2.png"_s.arg(AppTheme::buttonStyleName(style), enabled ? u"on"_s : u"off"_s)));
    }

    void headingsAndBodyUseTheirColours_data() {
        // Passed as a number, so that -1 can stand for a label that gets no text style at all.
        QTest::addColumn<int>("style");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("plain label is body text") << -1 << AppTheme::bodyText << int(QFont::Normal) << 14;
        QTest::newRow("headline large")
            << int(AppTheme::TextStyle::HeadlineLarge) << AppTheme::heading << int(QFont::ExtraBold) << 32;
        QTest::newRow("title large") << int(AppTheme::TextStyle::TitleLarge) << AppTheme::heading
                                     << int(QFont::Bold) << 22;
        QTest::newRow("title medium")
            << int(AppTheme::TextStyle::TitleMedium) << AppTheme::heading << int(QFont::DemiBold) << 16;
        QTest::newRow("body medium") << int(AppTheme::TextStyle::BodyMedium) << AppTheme::bodyText
                                     << int(QFont::Normal) << 14;
    }

    void headingsAndBodyUseTheirColours() {
        QFETCH(int, style);
        QFETCH(QColor, colour);
        QFETCH(int, weight);
        QFETCH(int, pixelSize);
        auto* label = new QLabel(u"服务额度 Vornalux"_s);
        if (style >= 0)
            AppTheme::applyTextStyle(label, AppTheme::TextStyle(style));
        page()->layout()->addWidget(label);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // The colour is read from the label's resolved palette, not from pixels, so smoothing at
        // the edges of the letters plays no part.
        QCOMPARE(label->palette().color(label->foregroundRole()), colour);
        QCOMPARE(int(label->font().weight()), weight);
        // pixelSize() returns -1 for a font sized in points, so this also pins the sizes to
        // pixels.
        QCOMPARE(label->font().pixelSize(), pixelSize);
    }

    void chineseRendersWithACjkFont() {
        const QFont font = AppTheme::font(AppTheme::TextStyle::BodyMedium);
        // Leaves out the first family and compares the fallbacks, whose order decides which font
        // is tried first.
        QCOMPARE(font.families().mid(1),
                 QStringList({u"PingFang SC"_s, u"Microsoft YaHei"_s, u"sans-serif"_s}));
#if defined(Q_OS_LINUX)
        // QFontInfo names the font the system really picked, not the one asked for, so the test
        // needs this font installed on Linux.
        QCOMPARE(QFontInfo(font).family(), u"Noto Sans CJK SC"_s);
#endif
        QFontMetrics metrics(font);
        // Checked one by one, so a single character missing from the font is enough to fail.
        for (const QChar c : u"服务额度不足"_s)
            QVERIFY(metrics.inFont(c));
    }

    void sampleScreenshot() {
        auto* root = page();
        auto* title = new QLabel(u"商品图工作台"_s);
        AppTheme::applyTextStyle(title, AppTheme::TextStyle::HeadlineMedium);
        auto* body = new QLabel(u"上传商品图，选择平台与比例，一键生成场景图、卖点图和白底图。"_s);
        // No style is applied to this button, so it shows what the application sheet gives a plain
        // QPushButton.
        auto* filled = new QPushButton(u"开始生成"_s);
        auto* outlined = new QPushButton(u"保存设置"_s);
        AppTheme::applyButtonStyle(outlined, AppTheme::ButtonStyle::Outlined);
        // The casts give the list a single element type, which a braced list in a range-for needs.
        for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(body),
                           static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined)})
            root->layout()->addWidget(w);
        root->resize(520, 280);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        // Only showing and saving are checked here; the look of the picture is left to the eye.
        QVERIFY(root->grab().save(outputPath(u"theme-sample.png"_s)));
    }
};

QTEST_MAIN(ThemeTest)
#include "ThemeTest.moc"
