#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QApplication;
class QFrame;
class QLinearGradient;
class QPainter;
class QPointF;
class QRectF;
class QWidget;

// The one visual theme of the client. Despite its name `light()` is dark: it fills both theme slots of the
// root view. Every colour, font and component rule comes from the named constants below, and the
// application style sheet is generated from them, so a colour changes in exactly one place.
class AppTheme {
public:
    // Colour roles.
    static constexpr QColor pageBackground{0x07, 0x0A, 0x12};
    static constexpr QColor brandViolet{0x7C, 0x48, 0xFF}; // primary; text on it is white
    static constexpr QColor onBrandViolet{0xFF, 0xFF, 0xFF};
    static constexpr QColor brandCyan{0x22, 0xD3, 0xEE}; // secondary; text on it is black
    static constexpr QColor onBrandCyan{0x00, 0x00, 0x00};
    static constexpr QColor surface{0x10, 0x18, 0x2D};  // cards, filled fields
    static constexpr QColor heading{0xF4, 0xF7, 0xFF};  // text on surface, headings
    static constexpr QColor bodyText{0xA3, 0xB0, 0xC8}; // body text, secondary labels
    static constexpr QColor line{0x26, 0x33, 0x4F};     // borders, dividers, outlines
    static constexpr QColor error{0xCF, 0x66, 0x79};    // text on it is black
    static constexpr QColor onError{0x00, 0x00, 0x00};
    static constexpr QColor shellNavy{0x0B, 0x10, 0x20}; // shell header and the top of the sidebar
    static constexpr QColor sidebarFadeEnd{0x12, 0x1B, 0x33};

    // Hero buttons are drawn in translucent white over whatever lies behind them.
    static constexpr QColor heroFilledDisabledBackground{255, 255, 255, 31};  // 12 %
    static constexpr QColor heroFilledDisabledText{255, 255, 255, 115};       // 45 %
    static constexpr QColor heroOutlinedBackground{255, 255, 255, 8};         // 3 %
    static constexpr QColor heroOutlinedBorder{255, 255, 255, 82};            // 32 %
    static constexpr QColor heroOutlinedDisabledText{255, 255, 255, 102};     // 40 %
    static constexpr QColor heroOutlinedDisabledBackground{255, 255, 255, 5}; // 2 %

    // Status hues beside the brand colours.
    static constexpr QColor notice{0x5E, 0xE6, 0xB0};        // mint: a notice that went well
    static constexpr QColor online{0x34, 0xD3, 0x99};        // green: the service is reachable
    static constexpr QColor updateMessage{0xFF, 0x9E, 0x9E}; // soft red: what went wrong with an update

    // Secondary text tones between heading and body.
    static constexpr QColor labelText{0xDD, 0xE4, 0xF5}; // field labels, chip texts
    static constexpr QColor mutedText{0x8C, 0x9A, 0xB8}; // field icons, footnotes, small capitals

    // Painted widgets over the dark backdrop: translucent whites and overlays rather than opaque greys,
    // so the backdrop's gradient and glows show through.
    static constexpr QColor glassFill{255, 255, 255, 10};
    static constexpr QColor glassBorder{255, 255, 255, 26};
    static constexpr QColor glassPillBorder{255, 255, 255, 30};
    static constexpr QColor raisedCardBorder{255, 255, 255, 24};
    static constexpr QColor controlFill{255, 255, 255, 8};
    static constexpr QColor controlBorder{0x3A, 0x4A, 0x6B};
    static constexpr QColor focusRing{124, 72, 255, 160};         // brand violet, on dark ground
    static constexpr QColor focusRingOnBrand{255, 255, 255, 150}; // on the brand gradient
    static constexpr QColor brandGlowLayer{124, 72, 255, 10};     // one of the stacked layers of a glow
    static constexpr QColor hoverOverlay{255, 255, 255, 20};
    static constexpr QColor pressedOverlay{0, 0, 0, 40};
    static constexpr QColor busyOverlay{0x07, 0x0A, 0x12, 70}; // page background, dimming a busy button
    static constexpr QColor spinnerTrack{255, 255, 255, 60};
    static constexpr QColor progressTrack{255, 255, 255, 18};
    // Shell navy at 90 %. Made with setAlphaF because a byte alpha of 229 rounds the fill differently.
    static QColor raisedCardFill() {
        QColor fill = shellNavy;
        fill.setAlphaF(0.9f);
        return fill;
    }

    // Shapes and spacing, in logical pixels.
    static constexpr int buttonRadius = 18;
    static constexpr int buttonPaddingH = 20;
    static constexpr int buttonPaddingV = 16;
    static constexpr int fieldRadius = 18;
    static constexpr int fieldPadding = 18;
    static constexpr qreal fieldFocusBorder = 1.2;
    static constexpr int cardRadius = 24;
    static constexpr int chipRadius = 999;
    // Style sheets drop a radius larger than half the box instead of clamping it, which leaves chips square:
    // half the height of a one-line chip is as round as they get.
    static constexpr int chipSheetRadius = 14;
    static constexpr int heroRadius = 20;
    static constexpr int heroPaddingH = 22;
    static constexpr int heroPaddingV = 18;
    static constexpr int heroMinHeight = 54;
    static constexpr int heroTextSize = 14;
    static constexpr qreal bodyLineHeight = 1.7;

    // Text styles of the design system with this product's changes.
    enum class TextStyle {
        HeadlineLarge,
        HeadlineMedium,
        TitleLarge,
        TitleMedium,
        BodyLarge,
        BodyMedium,
        LabelMedium,
    };

    // Button looks selectable per button; a plain QPushButton is `Filled`.
    enum class ButtonStyle {
        Filled,
        Outlined,
        Text,
        HeroFilled,
        HeroOutlined,
    };

    // Named looks of the generated sheet that are neither a text style nor a button style. A widget takes one
    // through applyRole (the dynamic property "role"), never through a sheet of its own.
    enum class Role {
        Note,        // a small muted line under a control
        PlainList,   // a list view drawn straight on its card: no fill, no frame
        ChoicePill,  // a chip button rounded by its own height, with room around its text
        SmallText,   // a caption in the small size, in the colour around it
        FieldLabel,  // the label above a form's input
        MetricBox,   // the dark box of a page header's one figure
        MetricValue, // that figure
        InfoLabel,   // a settings row's name
        InfoValue,   // a settings row's value; also the signed-in phone in the account menu
        // Billing and the dashboard.
        BannerPanel,   // the billing page's header: violet-rimmed, a dark blue gradient
        HeroPanel,     // the dashboard's welcome block: rounder, a violet to teal gradient
        Tile,          // a bordered tile on a card: a service pack, a recent product row
        MetricCaption, // the caption above a page header's figure
        ErrorText,     // a sentence about what went wrong, in the error colour
        StrongText,    // a name that stands out in its text style
        AccentText,    // a short figure in the secondary brand colour
        PriceValue,    // a pack's price
        FinePrint,     // terms under a pack
        CardName,      // the name of a product in a dashboard row
        CardTitle,     // the title of a small dashboard card
        CardFigure,    // a large dashboard figure
        CompactButton, // a button with less padding than the default
        IconBadge,     // the tinted square behind a metric's glyph
        StatusDot,     // the small round marker before a card title
        FaintText,     // a small line dimmer than body text
        MetricLabel,   // the name of a dashboard figure
        Eyebrow,       // the small spaced line over a hero title
        // The sign-in screen.
        SignInBrand,        // the product name beside the logo
        SignInSmall,        // the tagline under it, the privacy sentence
        SignInHeadline,     // the large slogan of the wide layout
        SignInLead,         // the paragraph under the slogan
        SignInCaps,         // the spaced capitals at the foot of the brand side
        SignInWelcome,      // the form's greeting
        SignInLoadingTitle, // the title while the session is restored
        SignInErrorTitle,   // the title when the service cannot be reached
        SignInBody,         // a sentence under one of those titles
        SignInFieldLabel,   // the name above a sign-in field
        SignInFootnote,     // the line at the foot of the form
        SignInField,        // the phone and code fields
        SignInSendCode,     // the send-code button: the hero outline in cyan
        SignInLink,         // the privacy link: cyan text that underlines on hover and focus
        // The shell around the pages.
        ShellTitle,       // the page title in the shell header
        ShellTools,       // the header strip that scrolls sideways when narrow
        AccountMenu,      // the account menu under the header's account button
        HeaderSearch,     // the search box in the shell header
        SearchResults,    // the drop-down under it
        SearchHint,       // the line in the drop-down when nothing is listed
        PlaceholderCard,  // the card of a page that is not plugged in yet
        PlaceholderTitle, // its title
        PlaceholderText,  // its sentence; also the address on the not-found page
        NotFoundTitle,    // the title of the not-found page
        // Product copy.
        CopySection,   // a section of a copy plan
        SectionLabel,  // its name
        CopyButton,    // its small outlined copy button
        SectionText,   // its text; with "muted" set, the quieter placeholder
        AccentCaption, // a short line in the secondary brand colour, caption sized
        // Products.
        EditorBox,       // the darker box around a product entry editor
        PlusButton,      // the square "+" that adds an entry
        InputLabel,      // the small name above an entry input
        GroupTitle,      // the name of a group of entries
        QuickOption,     // a cyan suggestion chip that fills an entry
        EntryChip,       // an entered value as a violet chip with its remove cross
        OutlinedSection, // a section drawn as an outline only
        SectionToggle,   // the heading-coloured toggle that opens such a section
        ErrorBox,        // the tinted box around a form's error
        // Updates, jobs, batches.
        UpdateCard,    // the card of the update gate
        UpdateMessage, // what went wrong with an update
        CommandLine,   // a shell command to copy, in a dark box
        MonospaceText, // a command shown inline, in a fixed-width face
        DialogSurface, // a dialog on the card surface instead of the page background
        CountLabel,    // a count of selected items beside their tools
    };

    static const AppTheme& light();

    // Installs the palette, the font and the style sheet on the application.
    void apply(QApplication& app) const;

    const QPalette& palette() const { return m_palette; }
    const QString& styleSheet() const { return m_styleSheet; }
    QFont baseFont() const;

    // The families tried in order, so Chinese renders in a Chinese UI font on every platform.
    static QStringList fontFamilies();

    // Fonts for custom painting; widgets get the same through `applyTextStyle`.
    static QFont font(TextStyle style);
    static QColor textColor(TextStyle style);
    static int pixelSize(TextStyle style);
    static QString textStyleName(TextStyle style);

    // Widgets opt into a rule of the application style sheet through a dynamic property; these set it
    // and re-polish so the change shows at once.
    static void applyTextStyle(QWidget* widget, TextStyle style);
    static void applyButtonStyle(QAbstractButton* button, ButtonStyle style);
    static void makeCard(QFrame* frame);
    static void makeChip(QWidget* widget);
    static void applyRole(QWidget* widget, Role role);
    static QString roleName(Role role);
    static void makeDivider(QFrame* frame);
    static QString buttonStyleName(ButtonStyle style);

    // Self-contained style sheets for the two large buttons, usable on a single button as well; the
    // application style sheet holds the same rules behind `applyButtonStyle`.
    static QString heroFilledButtonStyle();
    static QString heroOutlinedButtonStyle();

    // Rich text wrapper giving body text its line height; QLabel has no line-height of its own.
    static QString withBodyLineHeight(const QString& html);

    // Painting helpers for what style sheets cannot express.
    static QLinearGradient brandGradient(const QRectF& rect);
    static QLinearGradient sidebarGradient(const QRectF& rect);
    static void paintGlow(QPainter& painter, const QPointF& centre, qreal radius, QColor colour);

    static QString cssColor(const QColor& colour);

private:
    AppTheme();

    QPalette m_palette;
    QString m_styleSheet;
};
