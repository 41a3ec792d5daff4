/*
 * Turns the theme's colours, sizes and text styles into a QPalette and one application style
 * sheet, both built once behind light() and installed by apply(). Widgets opt in through dynamic
 * properties: the apply and make helpers set textStyle, buttonStyle, role, card, chip or divider,
 * and rules in the sheet match those values. Qt evaluates such selectors when it polishes a
 * widget, so these helpers set the property first and repolish last. specOf() and the name
 * functions feed both the sheet and the helpers, which keeps the two sides in step.
 */
#include "shared/theme/AppTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleFactory>

namespace {

// One row of the type scale. Everything except letterSpacing also goes into the style sheet.
struct TextStyleSpec {
    int pixelSize;
    QFont::Weight weight;
    QColor colour;
    // Extra pixels between letters, used as QFont::AbsoluteSpacing. The sheet leaves it out, so
    // font() and applyTextStyle() put it on the QFont.
    qreal letterSpacing;
    const char* name;
};

// The single source for text styles: the sheet generator, font(), textColor(), pixelSize() and
// textStyleName() all read it, so changing a row here changes sheet and fonts together.
TextStyleSpec specOf(AppTheme::TextStyle style) {
    using S = AppTheme::TextStyle;
    switch (style) {
    case S::HeadlineLarge:
        return {32, QFont::ExtraBold, AppTheme::heading, 0, "headlineLarge"};
    case S::HeadlineMedium:
        return {28, QFont::ExtraBold, AppTheme::heading, 0, "headlineMedium"};
    case S::TitleLarge:
        return {22, QFont::Bold, AppTheme::heading, 0, "titleLarge"};
    case S::TitleMedium:
        return {16, QFont::DemiBold, AppTheme::heading, 0.15, "titleMedium"};
    case S::BodyLarge:
        return {16, QFont::Normal, AppTheme::bodyText, 0.5, "bodyLarge"};
    case S::BodyMedium:
        return {14, QFont::Normal, AppTheme::bodyText, 0.25, "bodyMedium"};
    case S::LabelMedium:
        return {12, QFont::Medium, AppTheme::bodyText, 0.1, "labelMedium"};
    }
    // Reached only by a value outside the enum, such as a cast integer; it gives the body medium
    // look without its 0.25 spacing. As the switch has no default label, a compiler can warn about
    // a style without a case.
    return {14, QFont::Normal, AppTheme::bodyText, 0, "bodyMedium"};
}

// Styles that get a rule in the sheet. One missing here would still receive its property and
// letter spacing from applyTextStyle(), but no rule would give it a size, weight or colour.
constexpr AppTheme::TextStyle kAllTextStyles[] = {
    AppTheme::TextStyle::HeadlineLarge, AppTheme::TextStyle::HeadlineMedium, AppTheme::TextStyle::TitleLarge,
    AppTheme::TextStyle::TitleMedium,   AppTheme::TextStyle::BodyLarge,      AppTheme::TextStyle::BodyMedium,
    AppTheme::TextStyle::LabelMedium,
};

QString css(const QColor& c) {
    return AppTheme::cssColor(c);
}

// Works on a copy, so the theme colour passed in keeps its own alpha. Alpha runs from 0 to 255:
// white with 40 becomes "rgba(255, 255, 255, 40)" once it passes through css().
QColor withAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QString px(int value) {
    return QString::number(value) + QStringLiteral("px");
}

// One generator for the hero rules, so the application sheet and the per-button fragments cannot drift.
QString heroFilledRules(const QString& selector) {
    // Twelve placeholders are filled in two calls: the first takes %1 to %9, the second the
    // remaining %10 to %12. The selector, colours and pixel sizes contain no percent sign, so the
    // second call finds no stray placeholder in text already inserted. Hover raises the brightness
    // of the violet by 12 percent, pressed divides it by 1.15.
    return QStringLiteral("%1 { background-color: %2; color: %3; border: none; border-radius: %4;"
                          " padding: %5 %6; min-height: %7; font-size: %8; font-weight: 700; }\n"
                          "%1:hover { background-color: %9; }\n"
                          "%1:pressed { background-color: %10; }\n"
                          "%1:disabled { background-color: %11; color: %12; }\n")
        .arg(selector, css(AppTheme::brandViolet), css(AppTheme::onBrandViolet), px(AppTheme::heroRadius),
             px(AppTheme::heroPaddingV), px(AppTheme::heroPaddingH),
             // min-height counts the content box only; the padding is added on top of it.
             px(AppTheme::heroMinHeight - 2 * AppTheme::heroPaddingV), px(AppTheme::heroTextSize),
             css(AppTheme::brandViolet.lighter(112)))
        .arg(css(AppTheme::brandViolet.darker(115)), css(AppTheme::heroFilledDisabledBackground),
             css(AppTheme::heroFilledDisabledText));
}

// Same layout as the filled hero button, plus a border. The min-height loses two pixels more than
// there, one each for the top and bottom of the 1px border, so both kinds end up equally tall.
QString heroOutlinedRules(const QString& selector) {
    return QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: %5;"
                          " padding: %6 %7; min-height: %8; font-size: %9; font-weight: 600; }\n"
                          "%1:hover { background-color: rgba(255, 255, 255, 14); }\n"
                          "%1:pressed { background-color: rgba(255, 255, 255, 24); }\n"
                          "%1:disabled { background-color: %10; color: %11; }\n")
        .arg(selector, css(AppTheme::heroOutlinedBackground), css(AppTheme::onBrandViolet),
             css(AppTheme::heroOutlinedBorder), px(AppTheme::heroRadius), px(AppTheme::heroPaddingV),
             px(AppTheme::heroPaddingH), px(AppTheme::heroMinHeight - 2 * AppTheme::heroPaddingV - 2),
             px(AppTheme::heroTextSize))
        .arg(css(AppTheme::heroOutlinedDisabledBackground), css(AppTheme::heroOutlinedDisabledText));
}

// Puts the name that applyButtonStyle() stores in the property into a selector, for example
// QPushButton[buttonStyle="outlined"]. Other button classes can carry the property, but these
// rules do not reach them.
QString buttonSelector(AppTheme::ButtonStyle style) {
    return QStringLiteral("QPushButton[buttonStyle=\"%1\"]").arg(AppTheme::buttonStyleName(style));
}

// Appends all rules to one string, where order matters. In a selector a type name counts least, an
// attribute or pseudo-state counts more, and between equal weights the later rule wins. Moving a
// block can therefore change widgets that the block does not seem to concern.
QString generateStyleSheet() {
    QString sheet;
    sheet += QStringLiteral("QWidget { color: %1; }\n").arg(css(AppTheme::bodyText));
    sheet +=
        QStringLiteral("QMainWindow, QDialog { background-color: %1; }\n").arg(css(AppTheme::pageBackground));
    // Keeps labels from painting a box of their own over the card, panel or gradient beneath them.
    sheet += QStringLiteral("QLabel { background: transparent; }\n");

    // One rule per style, for example *[textStyle="titleLarge"] with 22px, matching any widget
    // type. The weight is written as the number behind QFont::Weight, so this relies on that enum
    // following the CSS scale.
    for (auto style : kAllTextStyles) {
        const auto spec = specOf(style);
        sheet += QStringLiteral("*[textStyle=\"%1\"] { font-size: %2; font-weight: %3; color: %4; }\n")
                     .arg(QString::fromLatin1(spec.name), px(spec.pixelSize),
                          QString::number(int(spec.weight)), css(spec.colour));
    }

    // Default (filled) button, outlined and text buttons.
    const QString buttonBox =
        QStringLiteral("border-radius: %1; padding: %2 %3;")
            .arg(px(AppTheme::buttonRadius), px(AppTheme::buttonPaddingV), px(AppTheme::buttonPaddingH));
    // Covers push buttons without a style and also ButtonStyle::Filled, for which no rule of its
    // own is generated. buttonBox ends with a semicolon, so another declaration may follow it
    // directly.
    sheet +=
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; %3 font-weight: 600; }\n"
                       "QPushButton:hover { background-color: %4; }\n"
                       "QPushButton:pressed { background-color: %5; }\n"
                       "QPushButton:disabled { background-color: rgba(244, 247, 255, 31); color: rgba(244, "
                       "247, 255, 97); }\n")
            .arg(css(AppTheme::brandViolet), css(AppTheme::onBrandViolet), buttonBox,
                 css(AppTheme::brandViolet.lighter(112)), css(AppTheme::brandViolet.darker(115)));
    // Must stay after the plain button rules: QPushButton:hover and
    // QPushButton[buttonStyle="outlined"] weigh the same, one type plus one condition, so the
    // later one decides. The outlined hover, pressed and disabled rules carry two conditions and
    // win over both.
    const QString outlined = buttonSelector(AppTheme::ButtonStyle::Outlined);
    sheet += QStringLiteral("%1 { background-color: transparent; color: %2; border: 1px solid %3; %4 }\n"
                            "%1:hover { background-color: rgba(244, 247, 255, 12); }\n"
                            "%1:pressed { background-color: rgba(244, 247, 255, 24); }\n"
                            "%1:disabled { background-color: transparent; color: rgba(244, 247, 255, 97); "
                            "border-color: rgba(38, 51, 79, 150); }\n")
                 .arg(outlined, css(AppTheme::heading), css(AppTheme::line), buttonBox);
    const QString text = buttonSelector(AppTheme::ButtonStyle::Text);
    // A pressed text button does not turn solid violet, although there is no pressed rule here:
    // the plain QPushButton:pressed rule weighs the same as this base rule but comes earlier. For
    // the same reason the disabled rule needs to change only the text colour.
    sheet += QStringLiteral("%1 { background-color: transparent; color: %2; border: none; border-radius: %3; "
                            "padding: 8px 12px; }\n"
                            "%1:hover { background-color: rgba(124, 72, 255, 31); }\n"
                            "%1:disabled { color: rgba(244, 247, 255, 97); }\n")
                 .arg(text, css(AppTheme::brandViolet.lighter(140)), px(AppTheme::buttonRadius));
    sheet += heroFilledRules(buttonSelector(AppTheme::ButtonStyle::HeroFilled));
    sheet += heroOutlinedRules(buttonSelector(AppTheme::ButtonStyle::HeroOutlined));

    // Text fields: filled, rounded, violet outline on focus. Style sheet borders are whole pixels, so the
    // focus ring keeps its width and changes colour only; the text never jumps.
    const QString fields =
        QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox");
    // The padding is one pixel less than fieldPadding because the 1px border takes up that pixel,
    // so the text sits fieldPadding away from the outer edge.
    sheet += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: %5; "
                            "padding: %6; selection-background-color: %7; selection-color: %8; }\n")
                 .arg(fields, css(AppTheme::surface), css(AppTheme::heading), css(AppTheme::line),
                      px(AppTheme::fieldRadius), px(AppTheme::fieldPadding - 1), css(AppTheme::brandViolet),
                      css(AppTheme::onBrandViolet));
    sheet +=
        QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
                       "QDoubleSpinBox:focus, QComboBox:focus { border: 1px solid %1; }\n"
                       "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled "
                       "{ color: rgba(163, 176, 200, 120); }\n")
            .arg(css(AppTheme::brandViolet));
    // The open list of a combo box is a view of its own inside the combo, so the field rule above
    // does not match it and it needs its own colours here.
    sheet +=
        QStringLiteral("QComboBox::drop-down { border: none; width: 28px; }\n"
                       "QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3; "
                       "selection-background-color: %4; outline: none; }\n")
            .arg(css(AppTheme::surface), css(AppTheme::heading), css(AppTheme::line),
                 css(AppTheme::brandViolet));

    // Cards, chips, dividers.
    sheet += QStringLiteral(
                 "QFrame[card=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: %3; "
                 "margin: 0px; }\n")
                 .arg(css(AppTheme::surface), css(AppTheme::line), px(AppTheme::cardRadius));
    sheet += QStringLiteral("*[chip=\"true\"] { border: 1px solid %1; border-radius: %2; padding: 4px 12px; "
                            "background-color: %3; color: %4; }\n"
                            "QPushButton[chip=\"true\"]:checked { background-color: rgba(124, 72, 255, 60); "
                            "border-color: %5; }\n")
                 .arg(css(AppTheme::line), px(AppTheme::chipSheetRadius), css(AppTheme::surface),
                      css(AppTheme::heading), css(AppTheme::brandViolet));
    // Named roles. Chips round by their own height: a radius beyond half of it is dropped by the engine.
    sheet += QStringLiteral("*[role=\"%1\"] { font-size: 12px; color: %2; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::Note), css(AppTheme::mutedText));
    sheet += QStringLiteral("QListView[role=\"%1\"] { background: transparent; border: none; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::PlainList));
    // Sets only shape and padding. Colours and border come from whatever else matches the button,
    // such as a chip or buttonStyle rule, or else from the plain button rules.
    sheet += QStringLiteral("QPushButton[role=\"%1\"] { border-radius: 15px; padding: 6px 14px; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::ChoicePill));
    sheet += QStringLiteral("*[role=\"%1\"] { font-size: 12px; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::SmallText));
    sheet += QStringLiteral("*[role=\"%1\"] { font-size: 13px; font-weight: 600; color: %2; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::FieldLabel), css(AppTheme::heading));
    sheet += QStringLiteral(
                 "*[role=\"%1\"] { background-color: rgba(7, 10, 18, 120); border: 1px solid rgba(34, 211, "
                 "238, 70); border-radius: 18px; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::MetricBox));
    sheet += QStringLiteral("*[role=\"%1\"] { font-size: 30px; font-weight: 800; color: %2; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::MetricValue), css(AppTheme::brandCyan));
    sheet += QStringLiteral("*[role=\"%1\"] { color: %2; font-size: 14px; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::InfoLabel), css(AppTheme::mutedText));
    sheet += QStringLiteral("*[role=\"%1\"] { color: %2; font-size: 14px; font-weight: 600; }\n")
                 .arg(AppTheme::roleName(AppTheme::Role::InfoValue), css(AppTheme::heading));
    // Adds one rule for a role, with the selector name taken from roleName() as in applyRole().
    // For example, role(R::StrongText, "font-weight: 700;") appends *[role="strongText"] {
    // font-weight: 700; }. The sheet is captured by reference, so these rules land in call order
    // between the direct additions.
    const auto role = [&sheet](AppTheme::Role r, const QString& rules,
                               const QString& type = QStringLiteral("*")) {
        sheet += QStringLiteral("%1[role=\"%2\"] { %3 }\n").arg(type, AppTheme::roleName(r), rules);
    };
    using R = AppTheme::Role;
    // Gradient coordinates run from 0 to 1 across the widget, so the colours go from the top left
    // to the bottom right corner at any size, with the middle stop 55 percent of the way.
    role(R::BannerPanel,
         QStringLiteral(
             "border-radius: 24px; border: 1px solid rgba(124, 72, 255, 70); background: "
             "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #16204A, stop:0.55 #101A3A, stop:1 #0B2A3F);"));
    role(R::HeroPanel,
         QStringLiteral(
             "border-radius: 28px; border: 1px solid rgba(124, 72, 255, 90); background: "
             "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #1B1650, stop:0.5 #111B3C, stop:1 #06303F);"));
    role(R::Tile, QStringLiteral(
                      "border: 1px solid %1; border-radius: 18px; background-color: rgba(255, 255, 255, 6);")
                      .arg(css(AppTheme::line)));
    role(R::MetricCaption, QStringLiteral("font-size: 13px;"));
    role(R::ErrorText, QStringLiteral("color: %1; font-weight: 600;").arg(css(AppTheme::error)));
    role(R::StrongText, QStringLiteral("font-weight: 700;"));
    role(R::AccentText, QStringLiteral("color: %1; font-weight: 600;").arg(css(AppTheme::brandCyan)));
    role(R::PriceValue,
         QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(css(AppTheme::heading)));
    role(R::FinePrint, QStringLiteral("font-size: 11px; color: %1;").arg(css(AppTheme::mutedText)));
    // Returns only the declarations, and role() adds the selector: heading(15, 700) gives a 15px
    // size, weight 700 and the heading colour.
    const auto heading = [](int size, int weight) {
        return QStringLiteral("font-size: %1px; font-weight: %2; color: %3;")
            .arg(size)
            .arg(weight)
            .arg(css(AppTheme::heading));
    };
    role(R::CardName, heading(15, 700));
    role(R::CardTitle, heading(14, 600));
    role(R::CardFigure, heading(34, 800));
    // The QPushButton selector matters: with a star the rule would weigh less than
    // QPushButton[buttonStyle="outlined"] and lose to its padding. As it stands the two weigh the
    // same and this one comes later.
    role(R::CompactButton, QStringLiteral("padding: 10px 22px;"), QStringLiteral("QPushButton"));
    role(R::IconBadge, QStringLiteral("background-color: rgba(124, 72, 255, 38); border-radius: 12px;"));
    // A radius of 5px makes a full circle on a 10 by 10 widget. The rule sets no size, so that has
    // to come from the widget's code.
    role(R::StatusDot,
         QStringLiteral("background-color: %1; border-radius: 5px;").arg(css(AppTheme::brandCyan)));
    role(R::FaintText, QStringLiteral("font-size: 12px; color: rgba(163, 176, 200, 170);"));
    role(R::MetricLabel, QStringLiteral("font-size: 13px; font-weight: 600;"));
    const auto signInText = [&role](AppTheme::Role r, int size, int weight, const QColor& colour) {
        role(r, QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                    .arg(css(colour))
                    .arg(size)
                    .arg(weight));
    };
    signInText(R::SignInBrand, 22, 800, AppTheme::heading);
    signInText(R::SignInSmall, 13, 400, AppTheme::bodyText);
    signInText(R::SignInHeadline, 43, 800, AppTheme::heading);
    signInText(R::SignInLead, 15, 400, AppTheme::bodyText);
    signInText(R::SignInCaps, 11, 600, AppTheme::mutedText);
    signInText(R::SignInWelcome, 29, 800, AppTheme::heading);
    signInText(R::SignInLoadingTitle, 28, 800, AppTheme::heading);
    signInText(R::SignInErrorTitle, 26, 800, AppTheme::heading);
    signInText(R::SignInBody, 14, 400, AppTheme::bodyText);
    signInText(R::SignInFieldLabel, 13, 600, AppTheme::labelText);
    signInText(R::SignInFootnote, 12, 400, AppTheme::mutedText);
    const QString field = QStringLiteral("QLineEdit[role=\"%1\"]").arg(AppTheme::roleName(R::SignInField));
    // Outweighs the general field rule, yet declarations missing here, such as selection-color,
    // still come from that one. Disabling fades the text to alpha 110 and the background from
    // alpha 230 to 140.
    sheet += QStringLiteral(
                 "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 16px; padding: 0 14px;"
                 " font-size: 15px; selection-background-color: %5; }\n"
                 "%1:focus { border: 1.2px solid %5; }\n"
                 "%1:disabled { color: %6; background: %7; }\n")
                 .arg(field, css(withAlpha(AppTheme::surface, 230)), css(AppTheme::heading),
                      css(AppTheme::line), css(AppTheme::brandViolet), css(withAlpha(AppTheme::heading, 110)),
                      css(withAlpha(AppTheme::surface, 140)));
    // The hero outline in cyan: a 48 % cyan border and cyan text.
    const QString send =
        QStringLiteral("QPushButton[role=\"%1\"]").arg(AppTheme::roleName(R::SignInSendCode));
    // %2 serves both the text and the focus border, so the two stay the same cyan. With no
    // vertical padding, the height is left to the widget.
    sheet += QStringLiteral(
                 "%1 { color: %2; background: %3; border: 1px solid %4; border-radius: 20px; padding: 0 8px;"
                 " font-size: 14px; font-weight: 600; }\n"
                 "%1:hover { background: %5; }\n"
                 "%1:focus { border: 1.5px solid %2; }\n"
                 "%1:disabled { color: %6; background: %7; border: 1px solid %8; }\n")
                 .arg(send, css(AppTheme::brandCyan), css(AppTheme::heroOutlinedBackground),
                      css(withAlpha(AppTheme::brandCyan, 122)), css(withAlpha(AppTheme::brandCyan, 20)),
                      css(AppTheme::heroOutlinedDisabledText), css(AppTheme::heroOutlinedDisabledBackground),
                      css(withAlpha(Qt::white, 40)));
    const QString link = QStringLiteral("QPushButton[role=\"%1\"]").arg(AppTheme::roleName(R::SignInLink));
    // Strips the filled look from a push button so that it reads as text. There is no border to
    // recolour, so keyboard focus is shown by the same underline as hover.
    sheet +=
        QStringLiteral("%1 { color: %2; background: transparent; border: none; padding: 0; font-size: 13px;"
                       " font-weight: 600; }\n"
                       "%1:hover, %1:focus { text-decoration: underline; }\n")
            .arg(link, css(AppTheme::brandCyan));
    role(R::ShellTitle, QStringLiteral("color: #FFFFFF; font-size: 22px; font-weight: 700;"));
    const QString tools = QStringLiteral("QScrollArea[role=\"%1\"]").arg(AppTheme::roleName(R::ShellTools));
    // The path QScrollArea > QWidget > QWidget leads through the viewport to the widget it holds,
    // so what lies behind the area shows through. The scroll bar rules are nested under the role
    // and thus outweigh the general QScrollBar rules further down; the 4px bar holds although it
    // comes first.
    sheet += QStringLiteral(
                 "%1, %1 > QWidget > QWidget { background: transparent; }\n"
                 "%1 QScrollBar:horizontal { height: 4px; background: transparent; margin: 0; }\n"
                 "%1 QScrollBar::handle:horizontal { background: rgba(255, 255, 255, 46); border-radius: 2px;"
                 " min-width: 40px; }\n"
                 "%1 QScrollBar::add-line:horizontal, %1 QScrollBar::sub-line:horizontal { width: 0; }\n")
                 .arg(tools);
    const QString menu = QStringLiteral("QMenu[role=\"%1\"]").arg(AppTheme::roleName(R::AccountMenu));
    sheet +=
        QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 14px; padding: 8px; }\n"
                       "%1::item { color: %4; padding: 10px 22px; border-radius: 10px; font-size: 14px; }\n"
                       "%1::item:selected { background: rgba(124, 72, 255, 46); color: %5; }\n"
                       "%1::separator { height: 1px; background: %3; margin: 6px 8px; }\n")
            .arg(menu, css(AppTheme::surface), css(AppTheme::line), css(AppTheme::heading),
                 // Repeated on the highlighted item: the plain menu rule further down would make it white.
                 css(AppTheme::heading));
    const QString search = QStringLiteral("QLineEdit[role=\"%1\"]").arg(AppTheme::roleName(R::HeaderSearch));
    sheet +=
        QStringLiteral("%1 { background: rgba(255, 255, 255, 8); border: 1px solid rgba(255, 255, 255, 22);"
                       " border-radius: 14px; color: %2; font-size: 13px; padding: 0 8px; }\n"
                       "%1:focus { border: 1px solid %3; }\n")
            .arg(search, css(AppTheme::heading), css(AppTheme::focusRing));
    role(R::SearchResults, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 14px;")
                               .arg(css(AppTheme::surface), css(AppTheme::line)));
    role(R::SearchHint,
         QStringLiteral("color: %1; font-size: 13px; padding: 10px 12px;").arg(css(AppTheme::mutedText)));
    role(R::PlaceholderCard, QStringLiteral("background: %1; border: 1px solid %2; border-radius: 24px;")
                                 .arg(css(AppTheme::surface), css(AppTheme::line)));
    role(R::PlaceholderTitle, QStringLiteral("color: %1; font-size: 20px; font-weight: 700; border: none;")
                                  .arg(css(AppTheme::heading)));
    role(R::PlaceholderText,
         QStringLiteral("color: %1; font-size: 14px; border: none;").arg(css(AppTheme::bodyText)));
    role(R::NotFoundTitle,
         QStringLiteral("color: %1; font-size: 26px; font-weight: 800;").arg(css(AppTheme::heading)));
    role(
        R::CopySection,
        QStringLiteral("border: 1px solid %1; border-radius: 16px; background-color: rgba(255, 255, 255, 6);")
            .arg(css(AppTheme::line)));
    role(R::SectionLabel,
         QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(css(AppTheme::brandCyan)));
    const QString copyButton =
        QStringLiteral("QToolButton[role=\"%1\"]").arg(AppTheme::roleName(R::CopyButton));
    sheet += QStringLiteral(
                 "%1 { color: %2; background: transparent; border: 1px solid rgba(124, 72, 255, 90);"
                 " border-radius: 12px; padding: 3px 12px; font-size: 12px; font-weight: 600; }\n"
                 "%1:hover { background: rgba(124, 72, 255, 40); }\n"
                 "%1:focus { border-color: %3; }\n"
                 "%1:disabled { color: rgba(255, 255, 255, 70); border-color: rgba(255, 255, 255, 30); }\n")
                 .arg(copyButton, css(AppTheme::labelText), css(AppTheme::brandViolet));
    // "muted" is a state: the page flips it and re-polishes, the sheet stays the same.
    role(R::SectionText, QStringLiteral("font-size: 14px; color: %1;").arg(css(AppTheme::labelText)));
    // Two attribute conditions outweigh the single one of the base rule, so the muted colour wins
    // while the property is true, and the size still comes from the base rule.
    sheet += QStringLiteral("*[role=\"%1\"][muted=\"true\"] { color: %2; }\n")
                 .arg(AppTheme::roleName(R::SectionText), css(AppTheme::mutedText));
    role(R::AccentCaption,
         QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(css(AppTheme::brandCyan)));
    role(R::EditorBox,
         QStringLiteral("border: 1px solid %1; border-radius: 18px; background-color: rgba(7, 10, 18, 90);")
             .arg(css(AppTheme::line)));
    // Zero padding leaves the whole button to its text, where the plain button padding would take
    // room away. A radius of 16px gives a circle on a 32px square.
    role(R::PlusButton,
         QStringLiteral("padding: 0px; border-radius: 16px; font-size: 22px; font-weight: 600;"),
         QStringLiteral("QPushButton"));
    role(R::InputLabel,
         QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(css(AppTheme::bodyText)));
    role(R::GroupTitle, QStringLiteral("font-weight: 700; color: %1;").arg(css(AppTheme::heading)));
    // Rounded by hand: a style-sheet radius larger than half the height is dropped, not clamped.
    const QString quick = QStringLiteral("QPushButton[role=\"%1\"]").arg(AppTheme::roleName(R::QuickOption));
    sheet += QStringLiteral("%1 { background-color: rgba(34, 211, 238, 18); color: %2; border: 1px solid "
                            "rgba(34, 211, 238, 90);"
                            " border-radius: 14px; padding: 5px 14px; font-weight: 500; }\n"
                            "%1:hover { background-color: rgba(34, 211, 238, 40); }\n")
                 .arg(quick, css(AppTheme::heading));
    const QString chip = QStringLiteral("QFrame[role=\"%1\"]").arg(AppTheme::roleName(R::EntryChip));
    // One role styles the chip and the buttons inside it: the descendant selectors reach a child
    // QPushButton or QToolButton, so these need no role of their own. Padding is listed as top,
    // right, bottom, left, so the chip's text keeps 12px on its left and 2px on its right.
    sheet +=
        QStringLiteral(
            "%1 { background-color: rgba(124, 72, 255, 38); border: 1px solid rgba(124, 72, 255, 110);"
            " border-radius: 16px; }\n"
            "%1 QPushButton { background: transparent; border: none; padding: 6px 2px 6px 12px; color: %2;"
            " font-weight: 500; text-align: left; }\n"
            "%1 QPushButton:hover { color: #FFFFFF; text-decoration: underline; }\n"
            "%1 QToolButton { background: transparent; border: none; color: %3; padding: 0px 8px 0px 4px;"
            " font-size: 15px; }\n"
            "%1 QToolButton:hover { color: %4; }\n")
            .arg(chip, css(AppTheme::heading), css(AppTheme::bodyText), css(AppTheme::error));
    role(R::OutlinedSection,
         QStringLiteral("border: 1px solid %1; border-radius: 18px;").arg(css(AppTheme::line)));
    role(R::SectionToggle,
         QStringLiteral("background: transparent; border: none; color: %1; font-weight: 600; font-size: 14px;"
                        " text-align: left; padding: 4px 0px;")
             .arg(css(AppTheme::heading)),
         QStringLiteral("QToolButton"));
    role(R::ErrorBox,
         QStringLiteral(
             "background-color: rgba(207, 102, 121, 28); border: 1px solid rgba(207, 102, 121, 120);"
             " border-radius: 14px;"));
    role(
        R::UpdateCard,
        QStringLiteral("background-color: %1; border: 1px solid rgba(34, 211, 238, 64); border-radius: 24px;")
            .arg(css(AppTheme::shellNavy)));
    role(R::UpdateMessage, QStringLiteral("color: %1;").arg(css(AppTheme::updateMessage)));
    role(R::CommandLine,
         QStringLiteral("font-family: monospace; color: %1; background-color: rgba(0, 0, 0, 90);"
                        " border-radius: 8px; padding: 10px;")
             .arg(css(AppTheme::brandCyan)));
    role(R::MonospaceText, QStringLiteral("font-family: monospace;"));
    // Outweighs the general QDialog rule near the top, which paints the page background, so a
    // dialog with this role takes the surface colour instead.
    role(R::DialogSurface, QStringLiteral("background: %1;").arg(css(AppTheme::surface)),
         QStringLiteral("QDialog"));
    role(R::CountLabel,
         QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(css(AppTheme::labelText)));
    role(R::Eyebrow, QStringLiteral("font-size: 12px; font-weight: 600; letter-spacing: 1px; color: %1;")
                         .arg(css(AppTheme::brandCyan)));
    sheet += QStringLiteral("QFrame[divider=\"true\"] { background-color: %1; border: none; min-height: 1px; "
                            "max-height: 1px; }\n")
                 .arg(css(AppTheme::line));

    // Scrolling, menus, tool tips and the small controls, so nothing falls back to a light native look.
    sheet += QStringLiteral(
                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n"
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
                 "QScrollBar::handle { background: %1; border-radius: 3px; min-height: 24px; "
                 "min-width: 24px; }\n"
                 "QScrollBar::handle:hover { background: %2; }\n"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
                 .arg(css(AppTheme::line), css(AppTheme::bodyText));
    sheet +=
        QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 6px; }\n"
                       "QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 6px; }\n"
                       "QMenu::item { padding: 6px 18px; border-radius: 8px; }\n"
                       "QMenu::item:selected { background-color: %4; color: %5; }\n")
            .arg(css(AppTheme::surface), css(AppTheme::heading), css(AppTheme::line),
                 css(AppTheme::brandViolet), css(AppTheme::onBrandViolet));
    sheet +=
        QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 8px; }\n"
                       "QProgressBar { background-color: %2; border: none; border-radius: 4px; height: 8px; "
                       "text-align: center; color: %1; }\n"
                       "QProgressBar::chunk { border-radius: 4px; background-color: qlineargradient(x1:0, "
                       "y1:0, x2:1, y2:1, stop:0 %3, stop:1 %4); }\n")
            .arg(css(AppTheme::heading), css(AppTheme::line), css(AppTheme::brandViolet),
                 css(AppTheme::brandCyan));
    // Each tab has a 2px bottom border at all times, transparent until selected, so selecting one
    // changes colours without moving the text.
    sheet +=
        QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 8px 16px; border: none; "
                       "border-bottom: 2px solid transparent; }\n"
                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %3; }\n")
            .arg(css(AppTheme::bodyText), css(AppTheme::heading), css(AppTheme::brandViolet));
    return sheet;
}

// Colours for whatever is drawn from the palette and not from a sheet rule, such as placeholder
// text and links. Most entries use the same constants as the sheet.
QPalette generatePalette() {
    QPalette p;
    // Setting a colour without a group writes it to the active, inactive and disabled groups
    // alike, so the dimmed text further down must be set after these calls.
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(role, c); };
    set(QPalette::Window, AppTheme::pageBackground);
    set(QPalette::WindowText, AppTheme::heading);
    set(QPalette::Base, AppTheme::surface);
    set(QPalette::AlternateBase, AppTheme::shellNavy);
    set(QPalette::Text, AppTheme::heading);
    set(QPalette::PlaceholderText, QColor(0xA3, 0xB0, 0xC8, 150));
    set(QPalette::Button, AppTheme::surface);
    set(QPalette::ButtonText, AppTheme::heading);
    set(QPalette::BrightText, AppTheme::onBrandViolet);
    set(QPalette::Highlight, AppTheme::brandViolet);
    set(QPalette::HighlightedText, AppTheme::onBrandViolet);
    set(QPalette::Link, AppTheme::brandCyan);
    set(QPalette::LinkVisited, AppTheme::brandCyan.darker(120));
    set(QPalette::ToolTipBase, AppTheme::surface);
    set(QPalette::ToolTipText, AppTheme::heading);
    set(QPalette::Light, AppTheme::line.lighter(150));
    set(QPalette::Midlight, AppTheme::line.lighter(120));
    set(QPalette::Mid, AppTheme::line);
    set(QPalette::Dark, AppTheme::shellNavy);
    set(QPalette::Shadow, QColor(0, 0, 0));
    // The same colour as disabled button text in the sheet: 0xF4, 0xF7, 0xFF is 244, 247, 255, and
    // alpha 97 of 255 is about 38 percent.
    const QColor dimmed(0xF4, 0xF7, 0xFF, 97);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimmed);
    return p;
}

// Makes the style match its selectors again. Qt does not watch the properties named in a style
// sheet, so without this a changed role or style would keep the old look. The widget must not be
// null.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

AppTheme::AppTheme()
    : m_palette(generatePalette())
    , m_styleSheet(generateStyleSheet()) {}

// The one shared instance, built on the first call and reused by later ones. C++ makes the
// initialisation of a local static thread-safe.
const AppTheme& AppTheme::light() {
    static const AppTheme theme;
    return theme;
}

void AppTheme::apply(QApplication& app) const {
    // Fusion draws every control from the palette and the sheet alike on Linux and macOS.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Comes after setStyle(), because switching the style resets the application palette. If
    // Fusion cannot be created, the current style stays, and palette, font and sheet are still
    // applied.
    QApplication::setPalette(m_palette);
    QApplication::setFont(baseFont());
    app.setStyleSheet(m_styleSheet);
}

// Families in order of preference: Qt moves on to the next when one is not installed or lacks a
// character. On macOS the system's default family leads; elsewhere a Chinese font does. The
// generic sans-serif closes the list.
QStringList AppTheme::fontFamilies() {
    QStringList families;
#if defined(Q_OS_MACOS)
    families << QFont().defaultFamily();
#else
    families << QStringLiteral("Noto Sans CJK SC");
#endif
    families << QStringLiteral("PingFang SC") << QStringLiteral("Microsoft YaHei")
             << QStringLiteral("sans-serif");
    return families;
}

// The application-wide default: 14 pixels, taken from BodyMedium, but without that style's letter
// spacing. The size is in pixels, the same unit as the font sizes in the sheet.
QFont AppTheme::baseFont() const {
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize(TextStyle::BodyMedium));
    return f;
}

// Carries size, weight and spacing in a QFont that does not depend on the style sheet. The colour
// is not part of a font, so callers get it from textColor().
QFont AppTheme::font(TextStyle style) {
    const auto spec = specOf(style);
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(spec.pixelSize);
    f.setWeight(spec.weight);
    if (spec.letterSpacing > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing);
    return f;
}

QColor AppTheme::textColor(TextStyle style) {
    return specOf(style).colour;
}

int AppTheme::pixelSize(TextStyle style) {
    return specOf(style).pixelSize;
}

QString AppTheme::textStyleName(TextStyle style) {
    return QString::fromLatin1(specOf(style).name);
}

// These strings tie the sheet to the property: buttonSelector() and applyButtonStyle() both call
// this function, so the two sides cannot disagree on a name.
QString AppTheme::buttonStyleName(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::Filled:
        return QStringLiteral("filled");
    case ButtonStyle::Outlined:
        return QStringLiteral("outlined");
    case ButtonStyle::Text:
        return QStringLiteral("text");
    case ButtonStyle::HeroFilled:
        return QStringLiteral("heroFilled");
    case ButtonStyle::HeroOutlined:
        return QStringLiteral("heroOutlined");
    }
    return QStringLiteral("filled");
}

void AppTheme::applyTextStyle(QWidget* widget, TextStyle style) {
    widget->setProperty("textStyle", textStyleName(style));
    // The sheet sets size, weight and colour; the letter spacing it cannot express stays on the font.
    QFont f = widget->font();
    // Written even when it is 0, so that a widget going from BodyLarge to HeadlineLarge loses the
    // earlier 0.5 pixels.
    f.setLetterSpacing(QFont::AbsoluteSpacing, specOf(style).letterSpacing);
    widget->setFont(f);
    repolish(widget);
}

void AppTheme::applyButtonStyle(QAbstractButton* button, ButtonStyle style) {
    button->setProperty("buttonStyle", buttonStyleName(style));
    // The hero styles also get a minimum on the widget itself. heroMinHeight is the full outer
    // height, while min-height in the sheet counts only the content inside padding and border.
    if (style == ButtonStyle::HeroFilled || style == ButtonStyle::HeroOutlined)
        button->setMinimumHeight(heroMinHeight);
    repolish(button);
}

void AppTheme::makeCard(QFrame* frame) {
    // Qt compares the property as text, so the bool true matches the selector value "true".
    frame->setProperty("card", true);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    repolish(frame);
}

void AppTheme::makeChip(QWidget* widget) {
    widget->setProperty("chip", true);
    // A custom QWidget subclass does not paint a style-sheet background by itself; this attribute
    // makes Qt draw it. It matters here because the parameter accepts any widget, not just a
    // frame.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    repolish(widget);
}

// Turns a role into the text used on both sides, in the sheet's selectors and in the property set
// by applyRole(). A new role needs a case here and a rule in generateStyleSheet(); with the case
// alone, the widget would carry the property but look unchanged.
QString AppTheme::roleName(Role role) {
    switch (role) {
    case Role::Note:
        return QStringLiteral("note");
    case Role::PlainList:
        return QStringLiteral("plainList");
    case Role::ChoicePill:
        return QStringLiteral("choicePill");
    case Role::SmallText:
        return QStringLiteral("smallText");
    case Role::FieldLabel:
        return QStringLiteral("fieldLabel");
    case Role::MetricBox:
        return QStringLiteral("metricBox");
    case Role::MetricValue:
        return QStringLiteral("metricValue");
    case Role::InfoLabel:
        return QStringLiteral("infoLabel");
    case Role::InfoValue:
        return QStringLiteral("infoValue");
    case Role::BannerPanel:
        return QStringLiteral("bannerPanel");
    case Role::HeroPanel:
        return QStringLiteral("heroPanel");
    case Role::Tile:
        return QStringLiteral("tile");
    case Role::MetricCaption:
        return QStringLiteral("metricCaption");
    case Role::ErrorText:
        return QStringLiteral("errorText");
    case Role::StrongText:
        return QStringLiteral("strongText");
    case Role::AccentText:
        return QStringLiteral("accentText");
    case Role::PriceValue:
        return QStringLiteral("priceValue");
    case Role::FinePrint:
        return QStringLiteral("finePrint");
    case Role::CardName:
        return QStringLiteral("cardName");
    case Role::CardTitle:
        return QStringLiteral("cardTitle");
    case Role::CardFigure:
        return QStringLiteral("cardFigure");
    case Role::CompactButton:
        return QStringLiteral("compactButton");
    case Role::IconBadge:
        return QStringLiteral("iconBadge");
    case Role::StatusDot:
        return QStringLiteral("statusDot");
    case Role::FaintText:
        return QStringLiteral("faintText");
    case Role::MetricLabel:
        return QStringLiteral("metricLabel");
    case Role::Eyebrow:
        return QStringLiteral("eyebrow");
    case Role::SignInBrand:
        return QStringLiteral("signInBrand");
    case Role::SignInSmall:
        return QStringLiteral("signInSmall");
    case Role::SignInHeadline:
        return QStringLiteral("signInHeadline");
    case Role::SignInLead:
        return QStringLiteral("signInLead");
    case Role::SignInCaps:
        return QStringLiteral("signInCaps");
    case Role::SignInWelcome:
        return QStringLiteral("signInWelcome");
    case Role::SignInLoadingTitle:
        return QStringLiteral("signInLoadingTitle");
    case Role::SignInErrorTitle:
        return QStringLiteral("signInErrorTitle");
    case Role::SignInBody:
        return QStringLiteral("signInBody");
    case Role::SignInFieldLabel:
        return QStringLiteral("signInFieldLabel");
    case Role::SignInFootnote:
        return QStringLiteral("signInFootnote");
    case Role::SignInField:
        return QStringLiteral("signInField");
    case Role::SignInSendCode:
        return QStringLiteral("signInSendCode");
    case Role::SignInLink:
        return QStringLiteral("signInLink");
    case Role::ShellTitle:
        return QStringLiteral("shellTitle");
    case Role::ShellTools:
        return QStringLiteral("shellTools");
    case Role::AccountMenu:
        return QStringLiteral("accountMenu");
    case Role::HeaderSearch:
        return QStringLiteral("headerSearch");
    case Role::SearchResults:
        return QStringLiteral("searchResults");
    case Role::SearchHint:
        return QStringLiteral("searchHint");
    case Role::PlaceholderCard:
        return QStringLiteral("placeholderCard");
    case Role::PlaceholderTitle:
        return QStringLiteral("placeholderTitle");
    case Role::PlaceholderText:
        return QStringLiteral("placeholderText");
    case Role::NotFoundTitle:
        return QStringLiteral("notFoundTitle");
    case Role::CopySection:
        return QStringLiteral("copySection");
    case Role::SectionLabel:
        return QStringLiteral("sectionLabel");
    case Role::CopyButton:
        return QStringLiteral("copyButton");
    case Role::SectionText:
        return QStringLiteral("sectionText");
    case Role::AccentCaption:
        return QStringLiteral("accentCaption");
    case Role::EditorBox:
        return QStringLiteral("editorBox");
    case Role::PlusButton:
        return QStringLiteral("plusButton");
    case Role::InputLabel:
        return QStringLiteral("inputLabel");
    case Role::GroupTitle:
        return QStringLiteral("groupTitle");
    case Role::QuickOption:
        return QStringLiteral("quickOption");
    case Role::EntryChip:
        return QStringLiteral("entryChip");
    case Role::OutlinedSection:
        return QStringLiteral("outlinedSection");
    case Role::SectionToggle:
        return QStringLiteral("sectionToggle");
    case Role::ErrorBox:
        return QStringLiteral("errorBox");
    case Role::UpdateCard:
        return QStringLiteral("updateCard");
    case Role::UpdateMessage:
        return QStringLiteral("updateMessage");
    case Role::CommandLine:
        return QStringLiteral("commandLine");
    case Role::MonospaceText:
        return QStringLiteral("monospaceText");
    case Role::DialogSurface:
        return QStringLiteral("dialogSurface");
    case Role::CountLabel:
        return QStringLiteral("countLabel");
    }
    // Reached only by a value outside the enum. Unlike the text and button styles, roles have no
    // default to fall back on.
    return {};
}

// A widget holds one role at a time, since each call overwrites the same property, but a role can
// be combined with textStyle, buttonStyle, chip or card. Some roles are tied to a widget type, for
// example copyButton to QToolButton, and do nothing on others. Unlike makeCard(), this does not
// set WA_StyledBackground.
void AppTheme::applyRole(QWidget* widget, Role role) {
    widget->setProperty("role", roleName(role));
    repolish(widget);
}

void AppTheme::makeDivider(QFrame* frame) {
    frame->setProperty("divider", true);
    // Turns off the frame's own drawing; the visible line is the widget's background colour, one
    // pixel tall.
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFixedHeight(1);
    repolish(frame);
}

// Rules meant for a widget's own style sheet. The bare selector is enough there, because a
// widget's own sheet takes precedence over the application's, whatever the selectors weigh. Set on
// a container, the rules reach the push buttons inside it as well.
QString AppTheme::heroFilledButtonStyle() {
    return heroFilledRules(QStringLiteral("QPushButton"));
}

QString AppTheme::heroOutlinedButtonStyle() {
    return heroOutlinedRules(QStringLiteral("QPushButton"));
}

// Writes the line height as a percentage. Rounding matters: 1.15 * 100 falls just below 115 in
// floating point and would be cut to 114. The html goes in last, so a "%1" inside it is left
// alone. It is inserted as it is, so plain text must be escaped by the caller.
QString AppTheme::withBodyLineHeight(const QString& html) {
    return QStringLiteral("<div style=\"line-height: %1%;\">%2</div>")
        .arg(qRound(bodyLineHeight * 100))
        .arg(html);
}

// The gradient is tied to the coordinates of rect and not to the shape being filled, so pass the
// rectangle that will be painted. Beyond its corners the end colours simply continue.
QLinearGradient AppTheme::brandGradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, brandViolet);
    g.setColorAt(1, brandCyan);
    return g;
}

// Both points lie on the left edge, so the colour changes only from top to bottom and the width
// has no effect.
QLinearGradient AppTheme::sidebarGradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, shellNavy);
    g.setColorAt(1, sidebarFadeEnd);
    return g;
}

// Fades from the given colour at the centre to the same colour with alpha 0 at the radius: a glow
// of alpha 80 has about 40 halfway out. The caller's pen and brush are restored at the end.
void AppTheme::paintGlow(QPainter& painter, const QPointF& centre, qreal radius, QColor colour) {
    QRadialGradient g(centre, radius);
    QColor edge = colour;
    edge.setAlpha(0);
    g.setColorAt(0, colour);
    g.setColorAt(1, edge);
    painter.save();
    // An outline would leave a visible ring just where the glow has faded out.
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

// Opaque colours become #RRGGBB, so pure red gives "#FF0000". Others keep their alpha on the 0 to
// 255 scale, so red at alpha 128 gives "rgba(255, 0, 0, 128)". Neither form contains a percent
// sign, which the chained arg() calls in the sheet generator rely on.
QString AppTheme::cssColor(const QColor& colour) {
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}
