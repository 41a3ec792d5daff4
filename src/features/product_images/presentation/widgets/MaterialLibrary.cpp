/*
 * Builds and refreshes the panel where logos, short texts and images are gathered and ticked for
 * the next generation. The constructor lays out fixed widgets only; labels and tiles get their
 * content when render() runs, so render() has to run before the panel shows anything useful. User
 * input goes one way: a click, key or edit calls into the state's inputs(), and most handlers then
 * call render() to read the result back. Logo and text tiles are rebuilt only when their list
 * differs from the one last shown, while the image tiles are fed through a model.
 */
#include "features/product_images/presentation/widgets/MaterialLibrary.h"

#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "features/product_images/presentation/widgets/MaterialTileView.h"

#include "core/logging/GuardedZone.h"
#include "features/product_images/application/ProductImagesPageState.h"
#include "shared/kit/FlowLayout.h"
#include "shared/kit/NetworkImage.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoroTask>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Counted in QString units, so a character outside the basic plane, such as many emoji, uses two
// of the 80.
constexpr int kTextLimit = 80;

// The object name is optional: it is given only to notes that render() later shows or hides, while
// fixed explanations stay unnamed.
QLabel* note(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"font-size: 12px;"_s);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        u"font-size: 14px; font-weight: 700; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::heading)));
    return label;
}

// Comes back without text or icon; setUploadLabel() fills both in on the first render, so the
// label is worked out in one place for idle and running alike.
QPushButton* outlinedButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(button, AppTheme::ButtonStyle::Outlined);
    return button;
}

// While its upload runs the button says how far it got and stops it when pressed.
void setUploadLabel(QPushButton* button, ButtonSpinner* spinner, std::optional<int> percent,
                    const QString& idle, const QString& idleGlyph) {
    // An empty percent means idle. With 42 the text reads 上传中 42%: only %1 is a placeholder, and
    // the closing percent sign stays as it is.
    const QString text = percent ? u"上传中 %1%"_s.arg(*percent) : idle;
    if (button->text() != text) {
        button->setText(text);
        button->setAccessibleName(text);
    }
    // The hint about cancelling exists only during an upload; an empty string takes the tooltip
    // away again.
    button->setToolTip(percent ? u"点击取消上传"_s : QString());
    // The spinner is stopped before the idle glyph is set, so the glyph is the last icon the
    // button receives. During an upload the icon is not touched here.
    spinner->setSpinning(percent.has_value());
    if (!percent)
        button->setIcon(GlyphIcon::icon(idleGlyph, AppTheme::labelText, 16));
}

// A tile's border: 2 px accent when chosen, 1 px grey otherwise; a ticked text tile also fills dark violet.
void markTile(QFrame* tile, bool chosen, bool fill = false) {
    // The object name becomes the style sheet's id selector, so it must be set before this call.
    // The selector also keeps the border and fill on the tile itself, away from the labels and
    // buttons inside it.
    const QString name = tile->objectName();
    tile->setStyleSheet(
        chosen
            ? u"#%1 { border: %2 solid %3; border-radius: 14px; background-color: %4; }"
              " #%1:focus { border-color: %5; }"_s.arg(
                  name, fill ? u"1.5px"_s : u"2px"_s, AppTheme::cssColor(AppTheme::brandViolet),
                  fill ? u"rgba(60, 30, 130, 150)"_s : u"rgba(255, 255, 255, 6)"_s,
                  AppTheme::cssColor(AppTheme::brandCyan))
            : u"#%1 { border: 1px solid %2; border-radius: 14px; background-color: rgba(255, 255, 255, 6); }"
              " #%1:focus { border-color: %3; }"_s.arg(name, AppTheme::cssColor(AppTheme::controlBorder),
                                                       AppTheme::cssColor(AppTheme::brandCyan)));
}

// Drawn on 36 x 36 pixels and then declared as ratio 2, which gives an 18 x 18 icon that stays
// sharp on dense screens and matches the icon size set on the add button. The ratio is set after
// painting, so the coordinates above it are plain pixels: both strokes run from 7 to 29 around the
// centre 18.
QIcon plusIcon() {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(18, 7), QPointF(18, 29));
    painter.drawLine(QPointF(7, 18), QPointF(29, 18));
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// Breaks the text by measured width, character by character, so text without spaces, such as
// Chinese, wraps too. Line breaks in the source are first folded into spaces by simplified().
// Empty text gives an empty string.
QString elidedLines(const QString& text, const QFontMetrics& metrics, int width, int lines) {
    // Two lines at most, the last one cut with an ellipsis.
    QString rest = text.simplified();
    QStringList out;
    while (!rest.isEmpty() && out.size() < lines) {
        // The last permitted line takes all that remains and elides it; text that already fits
        // comes back from elidedText() unchanged. With two lines, the first pass cuts a full line
        // and the second ends here.
        if (out.size() == lines - 1) {
            out << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = rest.size();
        // Drops one character at a time until the line fits. Stopping at one character guarantees
        // that each pass consumes something, so the loop ends even when the width is smaller than
        // a single character.
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > width)
            --cut;
        out << rest.left(cut);
        rest = rest.mid(cut);
    }
    return out.join(u'\n');
}

} // namespace

// The resolver parameter is moved into the member here, so code in the body has to use m_resolver.
// The state is kept as a plain pointer and must outlive the panel's use of it.
MaterialLibrary::MaterialLibrary(ProductImagesPageState* state, Resolver resolver, QWidget* parent)
    : FileDropFrame(parent)
    , m_state(state)
    , m_resolver(std::move(resolver)) {
    setObjectName(u"materialLibrary"_s);
    // The rules name the panel by id so that its border and background do not spread to the child
    // widgets. The dropHover property switches the border to the dashed accent.
    setStyleSheet(u"#materialLibrary { border: 1px solid %1; border-radius: 20px;"
                  " background-color: rgba(255, 255, 255, 5); }"
                  " #materialLibrary[dropHover=\"true\"] { border: 2px dashed %2; }"_s.arg(
                      AppTheme::cssColor(AppTheme::line), AppTheme::cssColor(AppTheme::brandCyan)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(10);

    auto* title = new QLabel(u"创作素材库"_s, this);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleMedium);
    column->addWidget(title);
    column->addWidget(note(
        u"文字、Logo 和图片均为独立素材。仅勾选的素材会随本次任务交给自研算法引擎，由算法在画面中原生设计和融合，不做本地叠字或贴图。"_s,
        this));

    // Logo.
    auto* logoHeader = new QHBoxLayout;
    logoHeader->addWidget(sectionTitle(u"商品 Logo（可选，用于封面与详情单图）"_s, this), 1);
    m_uploadLogo = outlinedButton(u"uploadLogo"_s, this);
    m_logoSpinner = new ButtonSpinner(m_uploadLogo, AppTheme::labelText);
    // One button both starts and cancels. The state is asked at the moment of the click, not the
    // label, so the decision holds even if the button has not been redrawn yet. The upload is a
    // coroutine that runs detached, so the handler returns at once.
    connect(m_uploadLogo, &QPushButton::clicked, this, [this] {
        if (m_state->inputs().uploadingLogo())
            m_state->inputs().cancelLogoUpload();
        else
            GuardedZone::runDetached(m_state->inputs().uploadBrandLogo());
    });
    logoHeader->addWidget(m_uploadLogo);
    column->addSpacing(6);
    column->addLayout(logoHeader);
    column->addWidget(note(
        u"上传品牌 Logo 后可选中一张。自研算法会在封面或详情单图的干净信息区原生融入，不拉伸、不改写，也不会替换为其他品牌标识。"_s,
        this));
    m_noLogo = note(u"暂未上传 Logo。没有品牌 Logo 时仍可直接生成商品视觉。"_s, this, u"noLogo"_s);
    column->addWidget(m_noLogo);
    m_logoBox = new QWidget(this);
    m_logoFlow = new FlowLayout(m_logoBox, 12, 12);
    column->addWidget(m_logoBox);

    // Texts.
    auto* textHeader = new QHBoxLayout;
    textHeader->addWidget(sectionTitle(u"文字素材"_s, this), 1);
    m_suggest = new QPushButton(this);
    m_suggest->setObjectName(u"suggestTexts"_s);
    m_suggest->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_suggest, AppTheme::ButtonStyle::Text);
    m_suggestSpinner = new ButtonSpinner(m_suggest, AppTheme::brandCyan);
    // Has no cancel branch, unlike the uploads: render() disables the button while suggestions are
    // being made.
    connect(m_suggest, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_state->inputs().suggestImageTexts()); });
    textHeader->addWidget(m_suggest);
    column->addSpacing(6);
    column->addLayout(textHeader);

    auto* newRow = new QHBoxLayout;
    newRow->setSpacing(8);
    m_newText = new QPlainTextEdit(this);
    m_newText->setObjectName(u"newTextMaterial"_s);
    m_newText->setAccessibleName(u"添加文字素材"_s);
    m_newText->setPlaceholderText(u"添加一条文字素材，例如：早餐五分钟，香酥层层可见"_s);
    // Tab moves on to the next control instead of typing a tab character, which keeps the panel
    // usable by keyboard.
    m_newText->setTabChangesFocus(true);
    m_newText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_newText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_newText->setStyleSheet(u"QPlainTextEdit { padding: 4px 10px; border-radius: 14px; }"_s);
    // Lets eventFilter() see Enter before the editor turns it into a line break.
    m_newText->installEventFilter(this);
    const auto fitHeight = [this] {
        // One line high, growing to two; the plain-text layout counts its size in lines.
        const int line = m_newText->fontMetrics().lineSpacing();
        const int lines = qBound(1, int(m_newText->document()->documentLayout()->documentSize().height()), 2);
        // For a line spacing of 16 this gives 16 + 28 = 44 px for one line, the height of the add
        // button beside it, and 60 px for two. Longer text keeps the two-line height.
        m_newText->setFixedHeight(lines * line + 2 * 10 + 8);
    };
    // Runs on every edit: enforces the limit, remembers the accepted text, passes it to the state
    // and adjusts the height. m_acceptedText must always hold the field's previous content,
    // because the next edit is found by comparing against it.
    connect(m_newText, &QPlainTextEdit::textChanged, this, [this, fitHeight] {
        QString text = m_newText->toPlainText();
        if (text.size() > kTextLimit) {
            // Input beyond the limit is refused where it was typed or pasted: as much of it as fits goes in
            // at the cursor, and what stood in the field before is kept whole.
            const QString& before = m_acceptedText;
            // The length of the common start of old and new text, which is where the edit begins.
            qsizetype head = 0;
            while (head < before.size() && head < text.size() && before[head] == text[head])
                ++head;
            // The length of the common end. It may not reach back into the common start, or
            // repeated characters would be counted twice: going from "aa" to "aaa" gives head 2
            // and tail 0, leaving one inserted "a".
            qsizetype tail = 0;
            while (tail < before.size() - head && tail < text.size() - head &&
                   before[before.size() - 1 - tail] == text[text.size() - 1 - tail])
                ++tail;
            const QString inserted = text.mid(head, text.size() - head - tail);
            // Works out to head + tail, the part of the old text that survives the edit; a
            // selection that was typed over is not in it.
            const qsizetype kept = before.size() - (before.size() - head - tail);
            // With 78 characters before and 5 new ones pasted at position 10, head is 10, tail 68
            // and kept 78, so 2 of the 5 fit and the result is 80 long. When nothing fits, the
            // insertion is empty.
            const QString fitted = inserted.left(std::max<qsizetype>(0, kTextLimit - kept));
            text = before.left(head) + fitted + before.right(tail);
            // setPlainText() would otherwise emit textChanged and enter this handler again from
            // within.
            const QSignalBlocker block(m_newText);
            m_newText->setPlainText(text);
            QTextCursor cursor = m_newText->textCursor();
            // setPlainText() sends the cursor to the start, so it is put back behind what was
            // inserted: position 12 in the case of 2 characters accepted at 10.
            cursor.setPosition(int(head + fitted.size()));
            m_newText->setTextCursor(cursor);
        }
        m_acceptedText = text;
        m_state->inputs().setImageText(text);
        fitHeight();
    });
    // Sets the starting height, since no textChanged has been emitted yet.
    fitHeight();
    newRow->addWidget(m_newText, 1);
    m_addText = new QPushButton(this);
    m_addText->setObjectName(u"addTextMaterial"_s);
    m_addText->setToolTip(u"添加文字素材"_s);
    m_addText->setAccessibleName(u"添加文字素材"_s);
    m_addText->setIcon(plusIcon());
    m_addText->setIconSize(QSize(18, 18));
    m_addText->setFixedSize(44, 44);
    m_addText->setCursor(Qt::PointingHandCursor);
    m_addText->setStyleSheet(
        u"QPushButton { background-color: %1; color: white; border: none; border-radius: 14px;"
        " font-size: 22px; font-weight: 700; padding: 0px; }"
        " QPushButton:focus { border: 2px solid %2; }"_s.arg(AppTheme::cssColor(AppTheme::brandViolet),
                                                             AppTheme::cssColor(AppTheme::brandCyan)));
    connect(m_addText, &QPushButton::clicked, this, &MaterialLibrary::submitText);
    newRow->addWidget(m_addText, 0, Qt::AlignTop);
    column->addLayout(newRow);
    m_noText = note(u"素材库暂无文字。可手动添加或使用算法生成若干条。"_s, this, u"noTextMaterial"_s);
    column->addWidget(m_noText);
    m_textBox = new QWidget(this);
    m_textFlow = new FlowLayout(m_textBox, 10, 10);
    column->addWidget(m_textBox);

    // Images.
    auto* imageHeader = new QHBoxLayout;
    imageHeader->addWidget(sectionTitle(u"图片素材"_s, this), 1);
    m_uploadImage = outlinedButton(u"uploadMaterial"_s, this);
    m_imageSpinner = new ButtonSpinner(m_uploadImage, AppTheme::labelText);
    connect(m_uploadImage, &QPushButton::clicked, this, [this] {
        if (m_state->inputs().uploadingMaterial())
            m_state->inputs().cancelMaterialUpload();
        else
            GuardedZone::runDetached(m_state->inputs().uploadCreativeMaterial());
    });
    imageHeader->addWidget(m_uploadImage);
    column->addSpacing(6);
    column->addLayout(imageHeader);
    column->addWidget(note(
        u"可选择上传的图片素材或当前商品已生成的图片。每次最多勾选 3 张，自研算法会重新生成并自然融合它们的视觉元素。"_s,
        this));
    m_noImage = note(u"暂无图片素材。上传图片后可勾选融入本次出图。"_s, this, u"noImageMaterial"_s);
    column->addWidget(m_noImage);
    // Takes the same resolver as thumbnailOf(), so addresses in the image tiles and the logo tiles
    // are resolved alike.
    m_imageModel = new ResultAssetModel(m_resolver, this);
    m_imageModel->setTitleFromFileName(true);
    m_imageModel->setPreferThumbnail(true);
    m_imageTiles = new MaterialTileView(this);
    m_imageTiles->setObjectName(u"imageMaterials"_s);
    m_imageTiles->setAccessibleName(u"图片素材"_s);
    m_imageTiles->setTileModel(m_imageModel);
    // The state decides whether the tick stands; render() then hands its selection back to the
    // model, so the tile shows what was accepted and not merely what was clicked.
    connect(m_imageTiles, &MaterialTileView::tickToggled, this, [this](const QString& id, bool on) {
        m_state->inputs().toggleVisualMaterial(id, on);
        render();
    });
    connect(m_imageTiles, &MaterialTileView::previewRequested, this, &MaterialLibrary::previewRequested);
    column->addWidget(m_imageTiles);
    // Both boxes hold wrapping layouts: a narrower panel means more rows and more height. The
    // policy tells the surrounding layout that height depends on width.
    for (QWidget* box : {m_logoBox, m_textBox}) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        box->setSizePolicy(policy);
    }
}

// Prefers the thumbnail and falls back to the full image when the resolver returns nothing for it.
// If both are empty the URL is empty, which assetTile() answers with a placeholder.
QUrl MaterialLibrary::thumbnailOf(const StudioAsset& asset) const {
    const QString thumbnail = m_resolver(asset.thumbnailUrl);
    return QUrl(thumbnail.isEmpty() ? m_resolver(asset.publicUrl) : thumbnail);
}

// Shared by the add button and the Enter key. addImageText() takes no argument, so the field's
// text is stored in the state first; render() afterwards brings the field in line with whatever
// the state then holds.
void MaterialLibrary::submitText() {
    m_state->inputs().setImageText(m_newText->toPlainText());
    m_state->inputs().addImageText();
    render();
}

// Handles Enter in the text field and activation of asset tiles, and leaves other objects to
// FileDropFrame. Returning true ends the event there; false lets the widget treat it as usual.
bool MaterialLibrary::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_newText && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter adds the text; Shift+Enter starts a second line. Ctrl+Enter belongs to the page (generate).
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier))) {
            submitText();
            return true;
        }
        return false;
    }
    // The text field is a QFrame too, so the cast alone does not identify a tile; the tileKind
    // property set in assetTile() does.
    auto* tile = qobject_cast<QFrame*>(watched);
    if (!tile || !tile->property("tileKind").isValid())
        return FileDropFrame::eventFilter(watched, event);
    bool activate = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must fall inside the tile, so pressing and then dragging off it cancels the
        // click.
        activate = mouse->button() == Qt::LeftButton && tile->rect().contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Gives the focused tile the same effect from the keyboard as a left click.
        activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (!activate)
        return false;
    const QString kind = tile->property("tileKind").toString();
    const QString id = tile->property("assetId").toString();
    if (kind == u"logo"_s) {
        // Tapping the chosen logo lets it go; tapping another chooses it.
        const bool chosen = m_state->settings().brandLogoAssetId() == id;
        m_state->inputs().selectBrandLogo(chosen ? std::nullopt : std::optional<QString>(id));
    }
    return true;
}

// Touches nothing but the two upload buttons, so progress can be shown without going through the
// tiles. A percentage is passed on only while its upload runs; otherwise the button gets its idle
// label.
void MaterialLibrary::renderUploads() {
    const WorkbenchInputs& inputs = m_state->inputs();
    setUploadLabel(m_uploadLogo, m_logoSpinner,
                   inputs.uploadingLogo() ? inputs.logoUploadPercent() : std::nullopt, u"上传 Logo"_s,
                   u"image"_s);
    setUploadLabel(m_uploadImage, m_imageSpinner,
                   inputs.uploadingMaterial() ? inputs.materialUploadPercent() : std::nullopt,
                   u"上传图片素材"_s, u"image"_s);
}

// Brings every part of the panel in line with the state. It may be called often: unchanged lists
// keep their tiles, along with keyboard focus.
void MaterialLibrary::render() {
    renderUploads();
    const bool suggesting = m_state->inputs().suggestingTexts();
    const QString suggestText = suggesting ? u"生成中"_s : u"算法生成文字素材 · 3 点"_s;
    m_suggest->setText(suggestText);
    m_suggest->setAccessibleName(suggestText);
    m_suggestSpinner->setSpinning(suggesting);
    if (!suggesting)
        m_suggest->setIcon(GlyphIcon::icon(u"sparkle"_s, AppTheme::brandCyan, 16));
    m_suggest->setEnabled(!suggesting);
    // The field is rewritten only when it differs, since setPlainText() moves the cursor to the
    // start and drops the undo history, which would disturb someone typing.
    if (m_newText->toPlainText() != m_state->inputs().imageText()) {
        const QSignalBlocker block(m_newText);
        m_newText->setPlainText(m_state->inputs().imageText());
        // Set by hand because the blocked signal keeps the change handler from doing it. A stale
        // value would make the next over-long edit be compared with the wrong text.
        m_acceptedText = m_state->inputs().imageText();
    }
    renderLogos();
    renderTexts();
    renderImages();
}

// Builds one tile without its chosen look; the caller adds it to a layout and calls markTile().
// The box becomes its parent and so owns it.
QFrame* MaterialLibrary::assetTile(const StudioAsset& asset, const QString& kind, QWidget* box) {
    const bool logo = kind == u"logo"_s;
    auto* tile = new QFrame(box);
    tile->setObjectName(kind + u"Tile_"_s + asset.id);
    // These two properties are the tile's only link to its asset: eventFilter() reads both, and
    // renderLogos() compares the id with the chosen one.
    tile->setProperty("tileKind", kind);
    tile->setProperty("assetId", asset.id);
    tile->setFixedWidth(132);
    tile->setFocusPolicy(Qt::StrongFocus);
    tile->setCursor(Qt::PointingHandCursor);
    tile->installEventFilter(this);
    const QString title = ProductImageRules::displayAssetTitle(asset.fileName);
    tile->setAccessibleName(title);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    // Logos are shown whole in a wide frame; image materials fill a rounded square.
    const QSize picture(118, logo ? 74 : 118);
    const QUrl url = thumbnailOf(asset);
    if (url.isEmpty()) {
        auto* placeholder = new QLabel(logo ? u"Logo"_s : u"暂无图片"_s, tile);
        if (!logo)
            placeholder->setObjectName(u"noImage"_s);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setFixedSize(picture);
        placeholder->setStyleSheet(u"background: rgba(255, 255, 255, 14); border-radius: 10px;"_s);
        column->addWidget(placeholder);
    } else {
        auto* image = new NetworkImage(tile);
        if (logo)
            image->setFit(NetworkImage::Fit::contain);
        else
            image->setCornerRadius(10);
        image->setFixedSize(picture);
        image->setUrl(url);
        column->addWidget(image);
    }
    auto* caption = new QLabel(tile);
    // The caption may be cut to the picture's width of 118 px; the whole title remains in the
    // accessible name.
    caption->setText(caption->fontMetrics().elidedText(title, Qt::ElideRight, 118));
    caption->setStyleSheet(u"font-size: 12px;"_s);
    column->addWidget(caption);
    return tile;
}

void MaterialLibrary::renderLogos() {
    const QList<StudioAsset>& logos = m_state->catalogue().brandLogos();
    const std::optional<QString>& chosen = m_state->settings().brandLogoAssetId();
    m_noLogo->setVisible(logos.isEmpty());
    m_logoBox->setVisible(!logos.isEmpty());
    // Compares whole assets, not just ids, so a changed asset under the same id rebuilds the tiles
    // as well. The flag makes the first call go through here even with an empty list.
    if (!m_logosBuilt || logos != m_shownLogos) {
        m_logosBuilt = true;
        m_shownLogos = logos;
        m_logoFlow->clearAll();
        for (const auto& logo : logos) {
            auto* tile = assetTile(logo, u"logo"_s, m_logoBox);
            const QString title = tile->accessibleName();
            auto* column = static_cast<QVBoxLayout*>(tile->layout());
            auto* radio = new QRadioButton(u"使用此 Logo"_s, tile);
            radio->setObjectName(u"logoRadio"_s);
            radio->setAccessibleName(title);
            radio->setAutoExclusive(false);
            // A click on a radio that is already on switches it off, since exclusivity is
            // disabled. Selecting the same id again and rendering switches it back on. The id is
            // captured by value because the loop variable is gone by the time of the click.
            connect(radio, &QRadioButton::clicked, this, [this, id = logo.id] {
                // The radio only ever chooses; tapping the tile is how a choice is let go.
                m_state->inputs().selectBrandLogo(id);
                render();
            });
            column->addWidget(radio);
            m_logoFlow->addWidget(tile);
        }
        m_shownLogoChoice = {};
    }
    // Runs on every render, rebuilt or not, so a new choice only restyles existing tiles.
    for (int i = 0; i < m_logoFlow->count(); ++i) {
        auto* tile = qobject_cast<QFrame*>(m_logoFlow->itemAt(i)->widget());
        if (!tile)
            continue;
        // With no logo chosen the empty optional equals no id, so every tile is shown as not
        // chosen.
        const bool on = chosen == tile->property("assetId").toString();
        markTile(tile, on);
        if (auto* radio = tile->findChild<QRadioButton*>()) {
            const QSignalBlocker block(radio);
            radio->setChecked(on);
        }
    }
    m_shownLogoChoice = chosen;
}

// Works like renderLogos(), with one more shortcut: when neither the texts nor the ticks have
// changed, no tile is restyled.
void MaterialLibrary::renderTexts() {
    const QList<TextMaterial>& texts = m_state->settings().textMaterials();
    const QStringList& ticked = m_state->settings().selectedTextMaterialIds();
    m_noText->setVisible(texts.isEmpty());
    m_textBox->setVisible(!texts.isEmpty());
    if (!m_textsBuilt || texts != m_shownTexts) {
        m_textsBuilt = true;
        m_shownTexts = texts;
        m_textFlow->clearAll();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const TextMaterial& material = texts[i];
            auto* tile = new QFrame(m_textBox);
            tile->setObjectName(u"textTile%1"_s.arg(i));
            tile->setProperty("materialId", material.id);
            tile->setFixedWidth(280);
            auto* row = new QHBoxLayout(tile);
            row->setContentsMargins(10, 8, 6, 8);
            row->setSpacing(6);
            auto* tick = new QCheckBox(tile);
            tick->setObjectName(u"textTick"_s);
            tick->setAccessibleName(material.content);
            // Ticks are tied to the material's id, whereas edit and remove below pass its
            // position.
            connect(tick, &QCheckBox::toggled, this, [this, id = material.id](bool on) {
                m_state->inputs().toggleTextMaterial(id, on);
                render();
            });
            row->addWidget(tick, 0, Qt::AlignTop);
            auto* content = new QLabel(tile);
            content->setObjectName(u"textContent"_s);
            // The subtraction leaves 280 - 10 - 24 - 56 - 30 = 160 px for each of the two lines.
            // The tooltip and the tick's accessible name carry the full text.
            content->setText(
                elidedLines(material.content, content->fontMetrics(), 280 - 10 - 24 - 2 * 28 - 30, 2));
            content->setToolTip(material.content);
            content->setStyleSheet(u"color: %1;"_s.arg(AppTheme::cssColor(AppTheme::labelText)));
            row->addWidget(content, 1);
            auto* edit = new QToolButton(tile);
            edit->setObjectName(u"editTextMaterial"_s);
            edit->setToolTip(u"编辑文字素材"_s);
            edit->setAccessibleName(u"编辑文字素材"_s);
            edit->setIcon(GlyphIcon::icon(u"note"_s, AppTheme::labelText, 16));
            edit->setAutoRaise(true);
            // The captured position stays right only because a change in the list rebuilds all
            // tiles with new positions; a tile kept across such a change would edit its neighbour.
            connect(edit, &QToolButton::clicked, this,
                    [this, i] { GuardedZone::runDetached(m_state->inputs().editTextMaterial(int(i))); });
            row->addWidget(edit, 0, Qt::AlignTop);
            auto* remove = new QToolButton(tile);
            remove->setObjectName(u"removeTextMaterial"_s);
            remove->setToolTip(u"删除文字素材"_s);
            remove->setAccessibleName(u"删除文字素材"_s);
            remove->setText(u"×"_s);
            remove->setAutoRaise(true);
            connect(remove, &QToolButton::clicked, this, [this, i] {
                m_state->inputs().removeTextMaterial(int(i));
                render();
            });
            row->addWidget(remove, 0, Qt::AlignTop);
            m_textFlow->addWidget(tile);
        }
        // A value no real selection is expected to equal, so fresh tiles are always styled below.
        // An empty list would not do: with nothing ticked it would match, and the new tiles would
        // stay without a border.
        m_shownTicked = {u"\x01"_s};
    }
    if (ticked == m_shownTicked)
        return;
    m_shownTicked = ticked;
    for (int i = 0; i < m_textFlow->count(); ++i) {
        auto* tile = qobject_cast<QFrame*>(m_textFlow->itemAt(i)->widget());
        if (!tile)
            continue;
        const bool on = ticked.contains(tile->property("materialId").toString());
        markTile(tile, on, true);
        if (auto* tick = tile->findChild<QCheckBox*>()) {
            // setChecked() emits toggled, which would report the state's own selection back to it
            // as a user action and start another render() inside this one.
            const QSignalBlocker block(tick);
            tick->setChecked(on);
        }
    }
}

// Keeps no copy of the shown list, unlike logos and texts. Assets and ticked ids go to the model
// in one call, so a tile and its tick are updated together.
void MaterialLibrary::renderImages() {
    const QList<StudioAsset> images = m_state->inputs().visualMaterialLibrary();
    m_noImage->setVisible(images.isEmpty());
    m_imageTiles->setVisible(!images.isEmpty());
    // Told to the grid row by row: a poll that replaced one result changes one tile, not all of them.
    m_imageModel->setAssets(images, {}, false, m_state->settings().selectedVisualMaterialIds());
}
