/*
 * Builds the product image workbench: a settings and upload panel on top, the generated results
 * below. The widgets hold no settings of their own. User input is passed to the page state, the
 * state emits changed, and render writes the state back into the widgets, so rendering must not
 * trigger the input handlers again. Upload progress takes a shorter path that refreshes only the
 * upload parts. Dialogs and file choosers are handed to the state as callbacks, and a poller keeps
 * the shown product fresh. Building has to be finished before the first render, which touches
 * nearly all widgets.
 */
#include "features/product_images/presentation/pages/ProductImagesPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ServiceReachability.h"
#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "features/product_images/presentation/dialogs/WorkbenchDialogs.h"
#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "features/product_images/presentation/widgets/DesktopNotice.h"
#include "features/product_images/presentation/widgets/MaterialLibrary.h"
#include "features/product_images/presentation/widgets/ResultGridView.h"
#include "features/product_images/presentation/widgets/WorkbenchWidgets.h"
#include "features/studio/domain/StudioStatus.h"
#include "shared/kit/BusySpinner.h"
#include "shared/kit/FlowLayout.h"
#include "shared/kit/Poller.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/FileFolders.h"
#include "shared/widgets/GlyphIcon.h"
#include "shared/widgets/MessageBar.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// The value goes to the settings and is compared with them in renderHero, the label is the chip's
// text, and the hint appears below the chips while its platform is selected.
struct PlatformOption {
    QString value;
    QString label;
    QString hint;
};

const QList<PlatformOption>& platformOptions() {
    static const QList<PlatformOption> options{
        {u"taobao"_s, u"淘宝"_s, u"高识别度商品主视觉与连贯详情表达"_s},
        {u"tmall"_s, u"天猫"_s, u"高级品牌摄影与精致留白"_s},
        {u"jd"_s, u"京东"_s, u"真实可信、细节清楚的专业商品摄影"_s},
        {u"pinduoduo"_s, u"拼多多"_s, u"明快直接、商品和使用利益清晰"_s},
        {u"douyin"_s, u"抖音"_s, u"强第一眼吸引力的内容化商品视觉"_s},
        {u"xiaohongshu"_s, u"小红书"_s, u"自然生活方式与真实分享感"_s},
        {u"dewu"_s, u"得物"_s, u"潮流编辑感与材质细节表现"_s},
        {u"amazon"_s, u"亚马逊"_s, u"干净专业的商品展示与场景补充"_s},
        {u"tiktok"_s, u"TikTok"_s, u"竖屏优先、真实使用的强镜头感"_s},
        {u"facebook"_s, u"Facebook"_s, u"真实生活场景的社交广告视觉"_s},
    };
    return options;
}

// The value is what setAspectRatio receives and what renderHero marks as selected; the label adds
// wording for the user only.
const QList<ChoiceChipRow::Option>& aspectRatioOptions() {
    static const QList<ChoiceChipRow::Option> options{
        {u"1:1"_s, u"1:1 方图"_s},       {u"3:4"_s, u"3:4 商品卡"_s},     {u"4:5"_s, u"4:5 信息流"_s},
        {u"9:16"_s, u"9:16 竖版视频"_s}, {u"16:9"_s, u"16:9 横版横幅"_s},
    };
    return options;
}

// The count is display text only. It is joined to the label as "封面图 · 1 张" and takes no part in
// computing how many images are generated.
struct PackageOption {
    QString value;
    QString label;
    QString count;
    QString description;
};

// renderHero compares the selected package with the literals TOP_CAROUSEL and DETAIL_SET to lock
// the ratio chips and show the detail guide, so a value changed here has to be changed there too.
const QList<PackageOption>& packageOptions() {
    static const QList<PackageOption> options{
        {u"COVER"_s, u"封面图"_s, u"1 张"_s, u"用于商品列表和首屏的核心主视觉"_s},
        {u"DETAIL_SET"_s, u"详情单图"_s, u"1 张"_s, u"按一个详情主题生成一张高冲击、高质感的独立详情视觉"_s},
        {u"TOP_CAROUSEL"_s, u"顶部轮播图"_s, u"3 张"_s,
         u"商品/包装展示、高冲击核心视觉、丰富情境视觉各 1 张"_s},
    };
    return options;
}

struct OutputOption {
    QString value;
    QString label;
    QString description;
};

// These values name the output types passed to adjustOutputCount and countOf. They also end up in
// the object names of the tiles, for example outputTile_MAIN_VISUAL.
const QList<OutputOption>& outputOptions() {
    static const QList<OutputOption> options{
        {u"MAIN_VISUAL"_s, u"主视觉图"_s, u"商品主卖点的高质感电商视觉，自动补全合理场景"_s},
        {u"WHITE_BACKGROUND"_s, u"白底图"_s, u"白底主图，多角度呈现商品细节"_s},
        {u"LIFESTYLE_SCENE"_s, u"场景图"_s, u"展示商品的生活使用场景和人物搭配"_s},
        {u"SELLING_POINT"_s, u"卖点图"_s, u"用算法生成标题与商品视觉突出核心卖点与细节"_s},
        {u"DETAIL_TEXTURE"_s, u"质感细节"_s, u"突出材质、纹理、工艺、食物层次等局部细节"_s},
        {u"DETAIL_USAGE"_s, u"真实使用"_s, u"生成符合真实世界逻辑的使用动作或使用状态"_s},
        {u"DETAIL_STORY"_s, u"详情叙事"_s, u"生成可用于详情页编排的场景化视觉模块"_s},
        {u"SMART_MATCH"_s, u"智能匹配"_s, u"根据商品自动匹配适合的图片种类"_s},
    };
    return options;
}

// The white-background chip sits in the same row as the scene templates, so its value shares their
// id space. The picked handler tests for it before it searches the templates.
const QString kWhiteChip = u"#white"_s;
// Has to equal the group name delivered by creativeAssetGroups, because sectionFor picks the
// description of a section by comparing names.
const QString kDetailGroup = u"详情页视觉组"_s;
// What the choosers and drops offer is what the service takes (BMP and GIF it keeps as PNG), and the
// phone photos the upload converts to JPEG on the way.
const QStringList kImageSuffixes{u"bmp"_s,  u"gif"_s, u"heic"_s, u"heif"_s,
                                 u"jpeg"_s, u"jpg"_s, u"png"_s,  u"webp"_s};
// Keep the patterns in step with kImageSuffixes, which checks dropped files, and with the list of
// formats in the message of uploadDropped. The suffixes there are lower case because file suffixes
// are lowered before the comparison.
const QString kImageFilter = u"图片 (*.bmp *.gif *.heic *.heif *.jpeg *.jpg *.png *.webp)"_s;

// WebP and HEIC are read by optional plugins or libraries; without them the file is still known by its
// first bytes.
bool looksLikeWebpOrHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Twelve bytes cover both signatures. A WebP file starts with RIFF, four bytes of length, then
    // WEBP at offset 8; the HEIF family has ftyp at offset 4 after a four-byte box size. A file
    // shorter than twelve bytes fails the size test.
    const QByteArray head = file.read(12);
    return head.size() == 12 &&
           ((head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") || head.mid(4, 4) == "ftyp");
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        u"font-size: 14px; font-weight: 700; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::heading)));
    return label;
}

QLabel* hintLabel(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"font-size: 12px;"_s);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Stacks the widgets in list order in a new box without margins. The widgets are moved to the box,
// so the parent they were created with no longer matters, and showing, hiding or disabling the box
// affects them together.
QWidget* section(QWidget* parent, std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        widget->setParent(box);
        column->addWidget(widget);
    }
    return box;
}

// render runs on each state change, polls included, so writing only real differences spares the
// labels needless layout and repaint work.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

// The accessible name follows the text, so a screen reader hears the current state, such as the
// upload percentage, and not the first caption.
void setButtonText(QAbstractButton* button, const QString& text) {
    if (button->text() != text) {
        button->setText(text);
        button->setAccessibleName(text);
    }
}

// Which of the dropped files are no images: by name first, then, on a worker, by what the file holds.
QStringList nonImagesIn(const QStringList& paths) {
    QStringList rejected;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A folder or a path that no longer exists fails isFile and is therefore reported as no
        // image, whatever its suffix.
        bool image = info.isFile() && kImageSuffixes.contains(info.suffix().toLower());
        static const QStringList byHead{u"webp"_s, u"heic"_s, u"heif"_s};
        if (image && byHead.contains(info.suffix().toLower())) {
            image = looksLikeWebpOrHeif(path);
        } else if (image) {
            // For the other suffixes a reader has to recognise the content, and the format it
            // reports has to be in the list too. A text file renamed to photo.png is rejected
            // because canRead fails, while a .jpg file passes because its format, jpeg, is listed.
            QImageReader reader(path);
            image =
                reader.canRead() && kImageSuffixes.contains(QString::fromLatin1(reader.format()).toLower());
        }
        // Only the file name is kept, without its folder, since the list goes straight into the
        // message shown to the user.
        if (!image)
            rejected << info.fileName();
    }
    return rejected;
}

} // namespace

// calls is copied into m_calls and then moved into the state. This relies on m_calls being
// declared before m_state, because members are initialised in declaration order and not in the
// order written here.
ProductImagesPage::ProductImagesPage(ProductImagesCalls calls, std::optional<QString> productId,
                                     Options options, QWidget* parent)
    : QWidget(parent)
    , m_calls(calls)
    , m_state(new ProductImagesPageState(std::move(calls), std::move(productId), options.state, this)) {
    setObjectName(u"productImagesPage"_s);
    m_state->setObjectName(u"productImagesPageState"_s);
    // Kept as a replaceable function; generationFinished skips the notice when it is empty.
    m_notifier = [this](const QString& title, const QString& body) {
        DesktopNotice::show(this, title, body);
    };

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"productImagesScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(buildHero());
    column->addWidget(buildResults());
    column->addStretch(1);
    m_scroll->setWidget(content);

    // The choosers and dialogs are in place before the poller starts and before the first render,
    // so the state can ask the page for input from then on.
    installSeams();
    connect(m_state, &ProductImagesPageState::changed, this, &ProductImagesPage::render);
    connect(m_state, &ProductImagesPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    connect(&m_state->generation(), &WorkbenchGeneration::generationFinished, this,
            &ProductImagesPage::generationFinished);
    // Progress can be reported many times during one upload, so it refreshes only the upload
    // button and the material library and not the whole page.
    connect(&m_state->inputs(), &WorkbenchInputs::uploadProgressed, this,
            &ProductImagesPage::renderUploadProgress);
    // The shown product's workspace is kept fresh while the page is on screen; the state decides what
    // changed.
    m_poller = new Poller(options.pollInterval, this, [state = QPointer(m_state)]() -> QCoro::Task<void> {
        // The poller's callback holds a guarded pointer and does nothing once the state is gone.
        if (state) {
            auto task = state->poll();
            co_await std::move(task);
        }
    });
    // An interval of 0 leaves the polls to the owner (tests and benches tick by hand).
    if (options.pollInterval.count() > 0)
        m_poller->start();

    // Ctrl+Enter (⌘+Enter on macOS) generates from anywhere on the page.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return is the main key and Enter the one on the number pad; Qt treats them as different
        // keys, so each needs its own shortcut. The context limits them to moments when the focus
        // is on the page or inside it.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A shortcut does not go through the button, so the enabled state is tested by hand.
            // renderGenerateButton disables the button during a submission or a running job, and
            // this test keeps the keys from starting another one.
            if (m_generate->isEnabled())
                m_state->generation().generate();
        });
    }
    // Fills the widgets from the state once, without waiting for a first changed signal.
    render();
}

ProductImagesPage::~ProductImagesPage() = default;

// The one way the page's widgets turn a stored asset address into one that can be loaded. The
// reference strip, the material library, the result models and the download picker all receive it
// as a callback.
QString ProductImagesPage::resolve(const std::optional<QString>& address) const {
    return m_calls.resolveAssetUrl(address);
}

// --- building ---------------------------------------------------------------------------------------------

QWidget* ProductImagesPage::buildHero() {
    // The whole panel accepts dropped files as product photos. The material library inside it is a
    // drop frame of its own, and files dropped there go through the same upload method with
    // asPhotos set to false.
    m_hero = new FileDropFrame(this);
    m_hero->setObjectName(u"heroPanel"_s);
    m_hero->setStyleSheet(u"#heroPanel { border-radius: 24px; border: 1px solid rgba(124, 72, 255, 70);"
                          " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #16204A, stop:0.55 "
                          "#101A3A, stop:1 #0B2A3F); }"
                          " #heroPanel[dropHover=\"true\"] { border: 2px dashed %1; }"_s.arg(
                              AppTheme::cssColor(AppTheme::brandCyan)));
    connect(m_hero, &FileDropFrame::filesDropped, this,
            [this](const QStringList& paths) { GuardedZone::runDetached(uploadDropped(paths, true)); });
    auto* column = new QVBoxLayout(m_hero);
    column->setContentsMargins(28, 26, 28, 26);
    column->setSpacing(20);

    auto* title = new QLabel(u"算法生成商品视觉套图"_s, m_hero);
    title->setObjectName(u"heroTitle"_s);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::HeadlineMedium);
    auto* intro = new QLabel(
        u"上传 1–4 张同一商品原图。自研算法会自动识别商品品类，并以商品身份为约束生成主视觉、场景、卖点和详情页视觉素材；单图也可补全合理视角与使用场景。"_s,
        m_hero);
    intro->setWordWrap(true);
    AppTheme::applyTextStyle(intro, AppTheme::TextStyle::BodyMedium);
    column->addWidget(section(m_hero, {title, intro}, 8));

    m_referenceStrip = new ReferenceStrip(
        [this](const std::optional<QString>& address) { return resolve(address); }, m_hero);
    connect(m_referenceStrip, &ReferenceStrip::previewRequested, this, &ProductImagesPage::openPreview);
    connect(m_referenceStrip, &ReferenceStrip::deleteRequested, this, [this](const StudioAsset& asset) {
        GuardedZone::runDetached(m_state->inputs().deleteOriginal(asset));
    });
    connect(m_referenceStrip, &ReferenceStrip::makeMainRequested, this, [this](const StudioAsset& asset) {
        GuardedZone::runDetached(m_state->inputs().selectFrontReference(asset));
    });
    column->addWidget(m_referenceStrip);

    // Platform.
    m_platforms = new ChoiceChipRow(ChoiceChipRow::Mode::single, u"platform_"_s, m_hero);
    m_platforms->setObjectName(u"platformChips"_s);
    QList<ChoiceChipRow::Option> platforms;
    for (const auto& option : platformOptions())
        platforms.append({option.value, option.label});
    m_platforms->setOptions(platforms);
    connect(m_platforms, &ChoiceChipRow::picked, this,
            [this](const QString& value) { m_state->settings().setPlatform(value); });
    m_platformHint = hintLabel({}, m_hero, u"platformHint"_s);
    column->addWidget(section(m_hero, {fieldLabel(u"目标电商平台"_s, m_hero), m_platforms, m_platformHint}));

    // Aspect ratio.
    m_ratios = new ChoiceChipRow(ChoiceChipRow::Mode::single, u"ratio_"_s, m_hero);
    m_ratios->setObjectName(u"ratioChips"_s);
    m_ratios->setOptions(aspectRatioOptions());
    connect(m_ratios, &ChoiceChipRow::picked, this,
            [this](const QString& value) { m_state->settings().setAspectRatio(value); });
    m_ratioNote =
        hintLabel(u"顶部轮播图固定使用 1:1 方图：商品/包装展示、高冲击核心视觉、丰富情境视觉各 1 张。"_s,
                  m_hero, u"ratioNote"_s);
    column->addWidget(section(m_hero, {fieldLabel(u"尺寸比例"_s, m_hero), m_ratios, m_ratioNote}));

    // Scene templates.
    m_templates = new ChoiceChipRow(ChoiceChipRow::Mode::single, u"template_"_s, m_hero);
    m_templates->setObjectName(u"templateChips"_s);
    // The chip delivers only a value. The white-background value is handled first; any other is
    // looked up among the current templates, because selectTemplate takes the full template and
    // not an id. An id that is no longer in the list does nothing.
    connect(m_templates, &ChoiceChipRow::picked, this, [this](const QString& value) {
        if (value == kWhiteChip) {
            GuardedZone::runDetached(m_state->catalogue().selectWhiteBackgroundTemplate());
            return;
        }
        for (const auto& sceneTemplate : m_state->catalogue().templates())
            if (sceneTemplate.id == value) {
                GuardedZone::runDetached(m_state->catalogue().selectTemplate(sceneTemplate));
                return;
            }
    });
    column->addWidget(section(
        m_hero,
        {fieldLabel(u"场景模板"_s, m_hero),
         hintLabel(u"单选一个场景方向。白底图仅生成无文字、无场景的纯白商品图，并会关闭其他出图模式。"_s,
                   m_hero),
         m_templates}));

    // Package.
    m_packages = new ChoiceChipRow(ChoiceChipRow::Mode::single, u"package_"_s, m_hero);
    m_packages->setObjectName(u"packageChips"_s);
    QList<ChoiceChipRow::Option> packages;
    // The chip shows the label and count together, while the bare value is what comes back in
    // picked.
    for (const auto& option : packageOptions())
        packages.append({option.value, option.label + u" · "_s + option.count});
    m_packages->setOptions(packages);
    connect(m_packages, &ChoiceChipRow::picked, this,
            [this](const QString& value) { m_state->settings().selectCreativePackage(value); });
    m_packageDescription = hintLabel({}, m_hero, u"packageDescription"_s);
    m_detailGuide = new QFrame(m_hero);
    m_detailGuide->setObjectName(u"detailGuide"_s);
    m_detailGuide->setStyleSheet(
        u"#detailGuide { border: 1px solid rgba(34, 211, 238, 90); border-radius: 16px;"
        " background-color: rgba(34, 211, 238, 14); }"_s);
    {
        auto* guide = new QVBoxLayout(m_detailGuide);
        guide->setContentsMargins(16, 12, 16, 12);
        guide->setSpacing(4);
        auto* heading = new QLabel(u"详情单图工作流"_s, m_detailGuide);
        heading->setStyleSheet(
            u"font-weight: 700; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::brandCyan)));
        guide->addWidget(heading);
        m_detailGuideText = hintLabel({}, m_detailGuide, u"detailGuideText"_s);
        guide->addWidget(m_detailGuideText);
    }
    // The detail guide was created under the panel but moves into this section here. It is
    // therefore faded and disabled together with the package chips in white-background mode.
    m_packageSection =
        section(m_hero, {fieldLabel(u"图片图组"_s, m_hero), m_packages, m_packageDescription, m_detailGuide});
    m_packageSection->setObjectName(u"packageSection"_s);
    // The effect belongs to the section once set. It stays disabled at full opacity, since an
    // enabled effect draws the section through an extra pass; renderHero switches it on only for
    // white-background mode.
    m_packageFade = new QGraphicsOpacityEffect(m_packageSection);
    m_packageFade->setOpacity(1.0);
    m_packageFade->setEnabled(false);
    m_packageSection->setGraphicsEffect(m_packageFade);
    column->addWidget(m_packageSection);

    m_whiteNote = hintLabel(
        u"白底图模式已启用：仅保留比例和商品原图，不使用场景、图组、图片文字、商品资料或自动补全。"_s, m_hero,
        u"whiteBackgroundNote"_s);
    // Replaces the style sheet that hintLabel set, so the font size has to be given again here.
    m_whiteNote->setStyleSheet(
        u"font-size: 13px; color: %1; padding: 12px 16px; border-radius: 14px;"
        " background-color: rgba(255, 255, 255, 12);"_s.arg(AppTheme::cssColor(AppTheme::labelText)));
    column->addWidget(m_whiteNote);

    // The library receives the state itself and reads its data from it. It refreshes only when the
    // page calls render or renderUploads on it.
    m_library = new MaterialLibrary(
        m_state, [this](const std::optional<QString>& address) { return resolve(address); }, m_hero);
    connect(m_library, &MaterialLibrary::previewRequested, this, &ProductImagesPage::openPreview);
    connect(m_library, &FileDropFrame::filesDropped, this,
            [this](const QStringList& paths) { GuardedZone::runDetached(uploadDropped(paths, false)); });
    column->addWidget(m_library);

    // Product information.
    m_contextChips = new ChoiceChipRow(ChoiceChipRow::Mode::multi, u"context_"_s, m_hero);
    m_contextChips->setObjectName(u"contextChips"_s);
    // Several fields can be on at once, so each toggle reports its key and new state, unlike the
    // single-choice rows, which report just the picked value.
    connect(m_contextChips, &ChoiceChipRow::toggled, this,
            [this](const QString& key, bool on) { m_state->settings().setProductContextField(key, on); });
    m_contextEmpty = hintLabel(
        u"当前商品还没有可选资料。请到“商品中心”新增商品时补充品牌、材质、目标人群、使用场景或商品故事。"_s,
        m_hero, u"contextEmpty"_s);
    m_contextSelector = section(
        m_hero,
        {fieldLabel(u"本次提供给自研算法引擎的商品资料"_s, m_hero),
         hintLabel(u"商品名称和类目始终参与生成；以下信息可按本次出图需要多选，不会自动显示为画面文字。"_s,
                   m_hero),
         m_contextChips, m_contextEmpty});
    m_contextSelector->setObjectName(u"productContextSelector"_s);
    column->addWidget(m_contextSelector);

    // The per-type counts follow the package, the white-background mode and the stored settings; the panel
    // that would edit them one by one is kept off the page.
    m_outputPanel = new QWidget(m_hero);
    m_outputPanel->setObjectName(u"outputConfiguration"_s);
    {
        auto* panel = new QVBoxLayout(m_outputPanel);
        auto* header = new QHBoxLayout;
        header->addWidget(fieldLabel(u"自定义生成配置"_s, m_outputPanel), 1);
        m_outputSummary = hintLabel({}, m_outputPanel, u"outputSummary"_s);
        header->addWidget(m_outputSummary);
        panel->addLayout(header);
        for (const auto& option : outputOptions()) {
            auto* tile = new QFrame(m_outputPanel);
            tile->setObjectName(u"outputTile_"_s + option.value);
            auto* row = new QHBoxLayout(tile);
            auto* texts = new QVBoxLayout;
            texts->addWidget(fieldLabel(option.label, tile));
            texts->addWidget(hintLabel(option.description, tile));
            row->addLayout(texts, 1);
            auto* minus = new QPushButton(u"−"_s, tile);
            minus->setObjectName(u"outputMinus"_s);
            minus->setAccessibleName(option.label + u" 减少"_s);
            auto* count = new QLabel(tile);
            count->setObjectName(u"outputCount"_s);
            auto* plus = new QPushButton(u"+"_s, tile);
            plus->setObjectName(u"outputPlus"_s);
            plus->setAccessibleName(option.label + u" 增加"_s);
            connect(minus, &QPushButton::clicked, this,
                    [this, type = option.value] { m_state->settings().adjustOutputCount(type, -1); });
            connect(plus, &QPushButton::clicked, this,
                    [this, type = option.value] { m_state->settings().adjustOutputCount(type, 1); });
            row->addWidget(minus);
            row->addWidget(count);
            row->addWidget(plus);
            panel->addWidget(tile);
            // Keeps what renderOutputPanel updates for this type. The plus button is left out
            // because its state does not follow the count.
            m_outputTiles.append({option.value, tile, minus, count});
        }
        panel->addWidget(
            hintLabel(u"所有类型都使用自研算法场景融合，不再使用本地贴图摆放。"_s, m_outputPanel));
    }
    // Built with the rest but kept off the page: it takes no space, is not drawn and takes no input.
    m_outputPanel->hide();
    // renderOutputPanel still writes to these widgets on each render, so they have to exist even
    // while hidden.
    m_outputPanel->setEnabled(false);

    // Auto-completion.
    m_autoRow = new QWidget(m_hero);
    m_autoRow->setObjectName(u"autoCompleteRow"_s);
    {
        auto* row = new QHBoxLayout(m_autoRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(fieldLabel(u"自研算法自动补全不可见细节"_s, m_autoRow));
        texts->addWidget(
            hintLabel(u"根据品类补全合理的角度、局部结构与使用状态，不生成未经确认的参数、认证或功效承诺。"_s,
                      m_autoRow));
        row->addLayout(texts, 1);
        m_autoComplete = new SwitchToggle(m_autoRow);
        m_autoComplete->setObjectName(u"autoCompleteSwitch"_s);
        m_autoComplete->setAccessibleName(u"自研算法自动补全不可见细节"_s);
        // toggled also fires when the switch is set from code, which is why renderHero blocks its
        // signals while it copies the setting into it.
        connect(m_autoComplete, &QCheckBox::toggled, this,
                [this](bool on) { m_state->settings().setAutoCompleteDetails(on); });
        row->addWidget(m_autoComplete, 0, Qt::AlignVCenter);
    }
    column->addWidget(m_autoRow);

    column->addWidget(buildProductRow(m_hero));
    return m_hero;
}

QWidget* ProductImagesPage::buildProductRow(QWidget* parent) {
    m_productRow = new QWidget(parent);
    m_productRow->setObjectName(u"productRow"_s);
    // The layout of the row depends on its own width, so the page watches its resize events in
    // eventFilter and calls arrangeProductRow from there.
    m_productRow->installEventFilter(this);
    m_productGrid = new QGridLayout(m_productRow);
    m_productGrid->setContentsMargins(0, 4, 0, 0);
    m_productGrid->setHorizontalSpacing(12);
    m_productGrid->setVerticalSpacing(10);

    m_productLabel = fieldLabel(u"选择商品"_s, m_productRow);
    m_productSelector = new QComboBox(m_productRow);
    m_productSelector->setObjectName(u"productSelector"_s);
    m_productSelector->setAccessibleName(u"选择商品"_s);
    m_productSelector->setPlaceholderText(u"请选择一个商品"_s);
    // The width hint comes from a fixed minimum of twelve characters and not from the longest
    // product name, so one long name cannot push the buttons out of the row. Names too long for
    // the open list are cut at the right.
    m_productSelector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_productSelector->setMinimumContentsLength(12);
    m_productSelector->setMinimumHeight(AppTheme::heroMinHeight);
    if (auto* view = qobject_cast<QListView*>(m_productSelector->view()))
        view->setTextElideMode(Qt::ElideRight);
    m_productLabel->setBuddy(m_productSelector);
    // activated fires only for a choice made by the user, not when render sets the index. It also
    // fires when the same entry is chosen again, so the id is compared first to avoid reloading
    // the current product.
    connect(m_productSelector, &QComboBox::activated, this, [this](int index) {
        const QString id = m_productSelector->itemData(index).toString();
        if (!id.isEmpty() && m_state->catalogue().selectedProjectId() != id)
            GuardedZone::runDetached(m_state->catalogue().changeProduct(id));
    });

    m_upload = new QPushButton(m_productRow);
    m_upload->setObjectName(u"uploadPhotos"_s);
    m_upload->setCursor(Qt::PointingHandCursor);
    m_upload->setStyleSheet(AppTheme::heroOutlinedButtonStyle());
    m_uploadSpinner = new ButtonSpinner(m_upload, Qt::white);
    // While photos go up the button shows how far and stops them when pressed.
    connect(m_upload, &QPushButton::clicked, this, [this] {
        // The same button starts and cancels, so the meaning of a click is decided by the state at
        // that moment. renderUploadProgress keeps the button enabled during an upload for this
        // reason.
        if (m_state->inputs().uploadingPhotos())
            m_state->inputs().cancelPhotoUpload();
        else
            GuardedZone::runDetached(m_state->inputs().uploadOriginal());
    });
    m_removeBackground = new QPushButton(u"主图去底（可选）"_s, m_productRow);
    m_removeBackground->setObjectName(u"removeBackground"_s);
    m_removeBackground->setAccessibleName(u"主图去底（可选）"_s);
    m_removeBackground->setCursor(Qt::PointingHandCursor);
    m_removeBackground->setStyleSheet(AppTheme::heroOutlinedButtonStyle());
    connect(m_removeBackground, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_state->inputs().removeBackground()); });
    m_generate = new GenerateButton(m_productRow);
    m_generate->setObjectName(u"generateButton"_s);
    m_generate->setToolTip(u"Ctrl+Enter"_s);
    connect(m_generate, &QPushButton::clicked, this, [this] { m_state->generation().generate(); });
    // No width is known yet, so the row starts in the narrow arrangement; the first resize event
    // corrects it.
    arrangeProductRow(0);
    return m_productRow;
}

// Places the same five widgets in one of two grid arrangements. It acts only when the width
// crosses kWideRowWidth or on the first call, so resizing within one arrangement does not rebuild
// the grid. m_rowArranged is needed because the first call may ask for the value m_wideRow already
// has.
void ProductImagesPage::arrangeProductRow(int width) {
    const bool wide = width >= kWideRowWidth;
    if (m_rowArranged && wide == m_wideRow)
        return;
    m_rowArranged = true;
    m_wideRow = wide;
    // Takes the widgets out of the grid without deleting them, so that adding them again gives
    // each just one cell.
    for (QWidget* widget : {static_cast<QWidget*>(m_productLabel), static_cast<QWidget*>(m_productSelector),
                            static_cast<QWidget*>(m_upload), static_cast<QWidget*>(m_removeBackground),
                            static_cast<QWidget*>(m_generate)})
        m_productGrid->removeWidget(widget);
    // Column stretches stay in the grid after its widgets are removed. Without this reset, going
    // from narrow to wide would leave column 2 stretching next to column 0. Four columns are
    // cleared because the wide form uses columns 0 to 3.
    for (int c = 0; c < 4; ++c)
        m_productGrid->setColumnStretch(c, 0);
    if (wide) {
        // One line: the drop-down takes what the buttons leave, all aligned to its bottom edge.
        m_productGrid->addWidget(m_productLabel, 0, 0);
        m_productGrid->addWidget(m_productSelector, 1, 0, Qt::AlignBottom);
        m_productGrid->addWidget(m_upload, 1, 1, Qt::AlignBottom);
        m_productGrid->addWidget(m_removeBackground, 1, 2, Qt::AlignBottom);
        m_productGrid->addWidget(m_generate, 1, 3, Qt::AlignBottom);
        m_productGrid->setColumnStretch(0, 1);
    } else {
        // Three rows: the label and the drop-down span all three columns, and the buttons share
        // the third row, where the generate button takes the spare width.
        m_productGrid->addWidget(m_productLabel, 0, 0, 1, 3);
        m_productGrid->addWidget(m_productSelector, 1, 0, 1, 3);
        m_productGrid->addWidget(m_upload, 2, 0);
        m_productGrid->addWidget(m_removeBackground, 2, 1);
        m_productGrid->addWidget(m_generate, 2, 2);
        m_productGrid->setColumnStretch(2, 1);
    }
}

QWidget* ProductImagesPage::buildResults() {
    m_resultsPanels = new StatePanelStack(this);
    m_resultsPanels->setObjectName(u"resultsPanels"_s);
    m_resultsPanels->setErrorText({u"cloud-off"_s, u"商品图工作台加载失败"_s, {}, u"重新加载"_s});
    // A failed first load loads again; a failed switch loads the product it was switching to.
    connect(m_resultsPanels, &StatePanelStack::retryRequested, this, [this] {
        // The start failure is tested first because without the start data there is no product to
        // load again.
        if (m_state->catalogue().start().hasFailed())
            GuardedZone::runDetached(m_state->catalogue().retryLoad());
        else
            GuardedZone::runDetached(m_state->catalogue().retryProductLoad());
    });
    m_resultsCard = new QFrame;
    m_resultsCard->setObjectName(u"resultsCard"_s);
    AppTheme::makeCard(m_resultsCard);
    // The card's width decides the size of the result cards, so its resize events are also handled
    // in eventFilter.
    m_resultsCard->installEventFilter(this);
    auto* column = new QVBoxLayout(m_resultsCard);
    column->setContentsMargins(24, 22, 24, 24);
    column->setSpacing(14);

    // Shown in place of m_resultsBody while no workspace is loaded; renderResults shows exactly
    // one of the two.
    m_noProduct = new QLabel(u"先选择商品，再上传至少一张商品原图。"_s, m_resultsCard);
    m_noProduct->setObjectName(u"resultsNoProduct"_s);
    m_noProduct->setAlignment(Qt::AlignCenter);
    m_noProduct->setMinimumHeight(120);
    column->addWidget(m_noProduct);

    m_resultsBody = new QWidget(m_resultsCard);
    auto* body = new QVBoxLayout(m_resultsBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(u"算法生成结果"_s, m_resultsBody);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleLarge);
    header->addWidget(title, 1);
    m_downloadSelection = new QPushButton(m_resultsBody);
    m_downloadSelection->setObjectName(u"downloadSelection"_s);
    m_downloadSelection->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(m_downloadSelection, AppTheme::ButtonStyle::Outlined);
    m_downloadSpinner = new ButtonSpinner(m_downloadSelection, AppTheme::labelText);
    connect(m_downloadSelection, &QPushButton::clicked, this,
            [this] { GuardedZone::runDetached(m_state->downloads().showBatchDownloadPicker()); });
    header->addWidget(m_downloadSelection);
    body->addLayout(header);
    body->addWidget(
        hintLabel(u"这里只展示算法生成的主图、场景图、卖点图和详情页视觉素材。"_s, m_resultsBody));

    m_pendingBox = new QWidget(m_resultsBody);
    m_pendingBox->setObjectName(u"pendingCards"_s);
    m_pendingFlow = new FlowLayout(m_pendingBox, 16, 16);
    {
        // The cards wrap, so the height the box needs depends on its width. The policy says so to
        // the surrounding layout, for example when three cards that fitted one line need two lines
        // in a narrower window.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        m_pendingBox->setSizePolicy(policy);
    }
    body->addWidget(m_pendingBox);

    m_resultsEmpty = new QLabel(u"暂无算法生成结果。选择场景并生成后，图片会显示在这里。"_s, m_resultsBody);
    m_resultsEmpty->setObjectName(u"resultsEmpty"_s);
    m_resultsEmpty->setAlignment(Qt::AlignCenter);
    m_resultsEmpty->setWordWrap(true);
    m_resultsEmpty->setMinimumHeight(120);
    body->addWidget(m_resultsEmpty);

    // Starts empty. sectionFor creates the group boxes, and renderResults puts them here in the
    // order of the groups.
    m_sectionsColumn = new QVBoxLayout;
    m_sectionsColumn->setSpacing(22);
    body->addLayout(m_sectionsColumn);
    column->addWidget(m_resultsBody);

    m_resultsPanels->setContent(m_resultsCard);
    return m_resultsPanels;
}

// Returns the section for a group name and creates it on first use, so a known group keeps its
// view and loaded thumbnails. The new box is not placed in the column here; renderResults does
// that when the order of groups changes. The returned reference points into m_sections and should
// not be kept while sections are added or removed.
ProductImagesPage::ResultSection& ProductImagesPage::sectionFor(const QString& name) {
    auto it = m_sections.find(name);
    if (it != m_sections.end())
        return *it;
    ResultSection s;
    s.box = new QWidget(m_resultsBody);
    s.box->setObjectName(u"resultGroup"_s);
    s.box->setProperty("groupName", name);
    auto* column = new QVBoxLayout(s.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    s.heading = new QLabel(name, s.box);
    s.heading->setObjectName(u"resultGroupHeading"_s);
    AppTheme::applyTextStyle(s.heading, AppTheme::TextStyle::TitleMedium);
    column->addWidget(s.heading);
    s.description = hintLabel(
        name == kDetailGroup
            ? u"每张均为独立详情视觉：可按认证、工艺、成分、产地、生产、参数或食用主题生成，并单独下载。"_s
            : u"用于商品列表、主图和卖点展示的视觉素材。"_s,
        s.box);
    column->addWidget(s.description);
    // The model and the view are children of the box, so deleting the box of a vanished group
    // removes both.
    s.model = new ResultAssetModel([this](const std::optional<QString>& address) { return resolve(address); },
                                   s.box);
    s.view = new ResultGridView(s.box);
    s.view->setObjectName(u"resultGrid"_s);
    s.view->setAccessibleName(name);
    s.view->setResultModel(s.model);
    // Sections can appear long after the last resize, so a new view takes the current card width
    // at once; applyResultsWidth reaches only sections that already exist.
    s.view->setCardWidth(m_cardWidth);
    // Maps the card's buttons to the state's operations. An action other than these three is
    // ignored.
    connect(s.view, &ResultGridView::actionRequested, this,
            [this](const StudioAsset& asset, ResultCardDelegate::Action action) {
                using Action = ResultCardDelegate::Action;
                if (action == Action::preview)
                    openPreview(asset);
                else if (action == Action::download)
                    GuardedZone::runDetached(m_state->downloads().downloadAsset(asset));
                else if (action == Action::remove)
                    GuardedZone::runDetached(m_state->downloads().deleteGeneratedAsset(asset));
            });
    column->addWidget(s.view);
    return *m_sections.insert(name, s);
}

// --- seams ------------------------------------------------------------------------------------------------

void ProductImagesPage::installSeams() {
    // Each callback below tests this guarded pointer and answers a missing page like a cancelled
    // dialog: nullopt, false or nothing. A lambda's captures live in the lambda object and not in
    // the coroutine's frame, so self is read before the first co_await and not after it.
    const QPointer<ProductImagesPage> self(this);
    m_state->inputs().setPhotoChooser([self](QString title) -> QCoro::Task<std::optional<QStringList>> {
        if (!self)
            co_return std::nullopt;
        using FileFolders::Purpose;
        const QStringList files =
            QFileDialog::getOpenFileNames(self, title, FileFolders::start(Purpose::photos), kImageFilter);
        // The file dialog reports a cancel as an empty list. It is turned into nullopt here, so
        // the state never receives an empty selection from this chooser.
        if (files.isEmpty())
            co_return std::nullopt;
        // Remembered only after a real choice, so a cancelled dialog leaves the starting folder as
        // it was. Photos, materials and downloads each have their own purpose and so their own
        // folder.
        FileFolders::remember(Purpose::photos, files.first());
        co_return files;
    });
    m_state->inputs().setImageFileChooser([self](QString title) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        using FileFolders::Purpose;
        const QString file =
            QFileDialog::getOpenFileName(self, title, FileFolders::start(Purpose::materials), kImageFilter);
        if (file.isEmpty())
            co_return std::nullopt;
        FileFolders::remember(Purpose::materials, file);
        co_return file;
    });
    m_state->downloads().setFolderChooser([self]() -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        using FileFolders::Purpose;
        const QString folder = QFileDialog::getExistingDirectory(self, u"选择保存位置"_s,
                                                                 FileFolders::start(Purpose::downloads));
        if (folder.isEmpty())
            co_return std::nullopt;
        FileFolders::remember(Purpose::downloads, folder);
        co_return folder;
    });
    m_state->downloads().setConfirmer([self](QString title, QString text) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        auto* dialog = new ConfirmDeleteDialog(title, text, self);
        // runDialog leaves deletion to its caller. The result code is taken first and the dialog
        // is then deleted through the event loop. Closing the dialog in any way other than
        // accepting it counts as no.
        const int result = co_await runDialog(dialog);
        dialog->deleteLater();
        co_return result == QDialog::Accepted;
    });
    m_state->inputs().setTextMaterialEditor(
        [self](TextMaterial material) -> QCoro::Task<std::optional<TextMaterial>> {
            if (!self)
                co_return std::nullopt;
            auto* dialog = new TextMaterialEditorDialog(std::move(material), self);
            co_await runDialog(dialog);
            // The dialog's own optional tells whether the text was saved, so the result code is
            // not needed. It is copied before the dialog is scheduled for deletion.
            const std::optional<TextMaterial> edited = dialog->result();
            dialog->deleteLater();
            co_return edited;
        });
    m_state->downloads().setDownloadPicker(
        [self](QList<StudioAsset> assets) -> QCoro::Task<std::optional<QStringList>> {
            if (!self)
                co_return std::nullopt;
            auto* dialog = new DownloadPickerDialog(
                std::move(assets),
                [self](const std::optional<QString>& a) { return self ? self->resolve(a) : QString(); },
                self);
            const int result = co_await runDialog(dialog);
            const QStringList chosen = dialog->selection();
            dialog->deleteLater();
            // The selection is read while the dialog still exists, but it counts only when the
            // dialog was accepted. A cancel gives nullopt, even though boxes were ticked.
            co_return result == QDialog::Accepted ? std::optional<QStringList>(chosen) : std::nullopt;
        });
    m_state->downloads().setPreviewer([self](QString address, StudioAsset asset) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The address and asset are moved into the parameters of previewAsset, which takes them by
        // value, so they stay valid for as long as the preview is open.
        auto task = self->previewAsset(std::move(address), std::move(asset));
        co_await std::move(task);
    });
}

void ProductImagesPage::openPreview(const StudioAsset& asset) {
    GuardedZone::runDetached(m_state->downloads().openAssetPreview(asset));
}

// Works out the list of neighbours first and opens the dialog last. The results of all groups are
// tried, then the product photos, and if the asset is in neither list it is shown alone. An asset
// found among the results can thus be paged through all groups, not only its own.
QCoro::Task<void> ProductImagesPage::previewAsset(QString address, StudioAsset asset) {
    // The images around the one opened: the other results for a result, the other photos for a photo.
    QList<AssetPreviewDialog::Entry> entries;
    // Minus one means the opened asset has not been found yet; each fallback below tests for it.
    int current = -1;
    const auto addAll = [&](const QList<StudioAsset>& assets, bool generated) {
        for (const auto& item : assets) {
            const QString itemAddress = m_state->downloads().assetAddress(item);
            if (itemAddress.isEmpty())
                continue;
            // Items without an address are left out, so the index is the number of entries so far
            // and not the position in the asset list. With three results of which the second has
            // no address, opening the third gives index 1.
            if (item.id == asset.id)
                current = int(entries.size());
            entries.append({item, itemAddress, generated});
        }
    };
    QList<StudioAsset> results;
    for (const auto& group : m_state->catalogue().creativeAssetGroups())
        results += group.assets;
    addAll(results, true);
    if (current < 0) {
        // The results were collected in vain, so they are dropped before the photos are added;
        // otherwise the arrows would run from photos into results.
        entries.clear();
        if (const auto& workspace = m_state->catalogue().imageProject()) {
            QList<StudioAsset> photos = workspace->originalAssets;
            // The cutout, when there is one, comes after all the originals.
            if (workspace->cutoutAsset)
                photos.append(*workspace->cutoutAsset);
            addAll(photos, false);
        }
    }
    if (current < 0) {
        // Covers an asset found in neither list, such as a creative material, and one whose
        // looked-up address is empty. The address given by the caller is used, and the entry is
        // not marked as generated.
        entries = {{asset, address, false}};
        current = 0;
    }
    QString reference;
    // The reference for comparing is the chosen original, else the first of the originals. Without
    // a workspace or a photo the string stays empty.
    if (const auto& workspace = m_state->catalogue().imageProject()) {
        const std::optional<StudioAsset> front =
            workspace->originalAsset
                ? workspace->originalAsset
                : (workspace->originalAssets.isEmpty() ? std::nullopt
                                                       : std::optional(workspace->originalAssets.first()));
        if (front)
            reference = m_state->downloads().assetAddress(*front);
    }
    auto* dialog = new AssetPreviewDialog(std::move(entries), current, reference, this);
    // The signal carries the asset shown at that moment, which may differ from the one opened
    // after the user has paged on. The download runs detached, so the dialog stays usable.
    connect(dialog, &AssetPreviewDialog::downloadRequested, this, [this](const StudioAsset& shown) {
        GuardedZone::runDetached(m_state->downloads().downloadAsset(shown));
    });
    co_await runDialog(dialog);
    dialog->deleteLater();
}

// Checks a drop as a whole, then uploads it as product photos in one call or as creative materials
// one by one. The parameters are taken by value because the method suspends and the caller's list
// may be gone when it resumes.
QCoro::Task<void> ProductImagesPage::uploadDropped(QStringList paths, bool asPhotos) {
    const QPointer<ProductImagesPage> self(this);
    // Reading the files' first bytes is left to a worker: a dropped file may sit on a slow disk or share.
    QFuture<QStringList> check = QtConcurrent::run(nonImagesIn, paths);
    const QStringList rejected = co_await std::move(check);
    // The page may have been closed while the worker was reading, so neither members nor this are
    // used before the test.
    if (!self)
        co_return;
    // One file that is no image stops the whole drop. Of two photos and a text file nothing is
    // uploaded, and the message names the text file.
    if (!rejected.isEmpty()) {
        MessageBar::showMessage(
            this, u"只能上传图片文件（bmp、gif、heic、jpeg、jpg、png、webp），以下文件不是图片：%1"_s.arg(
                      rejected.join(u"、"_s)));
        co_return;
    }
    if (asPhotos) {
        auto task = m_state->inputs().uploadOriginalFiles(paths);
        co_await std::move(task);
        co_return;
    }
    // Each upload is awaited before the next begins, so the materials go up in the order they were
    // dropped. The page is tested after each wait, since the next round uses m_state again.
    for (const QString& path : paths) {
        auto task = m_state->inputs().uploadCreativeMaterialFile(path);
        co_await std::move(task);
        if (!self)
            co_return;
    }
}

// Tells the user about finished images only when they are looking elsewhere. While the page's
// window is the active one the results are already in view, and no desktop notice is sent.
void ProductImagesPage::generationFinished(int produced) {
    QWidget* top = window();
    if (!m_notifier || (top && top->isActiveWindow()))
        return;
    m_notifier(u"算法生成商品图"_s, u"已生成 %1 张商品图。"_s.arg(produced));
}

// Runs when the service answers again and repeats the smallest step that can repair the page: the
// full load if the start failed or there are no products, the product load if only that failed,
// and otherwise an ordinary poll.
void ProductImagesPage::retryAfterOutage() {
    const WorkbenchCatalogue& catalogue = m_state->catalogue();
    // A load already under way will bring the data itself, so a second one is not started beside
    // it.
    if (catalogue.start().isLoading() || catalogue.desk().isLoading())
        return;
    if (catalogue.start().hasFailed() || catalogue.projects().isEmpty())
        GuardedZone::runDetached(m_state->load());
    else if (!catalogue.productLoadError().isEmpty())
        GuardedZone::runDetached(m_state->catalogue().retryProductLoad());
    else
        GuardedZone::runDetached(m_state->poll());
}

// --- events -----------------------------------------------------------------------------------------------

bool ProductImagesPage::eventFilter(QObject* watched, QEvent* event) {
    // Handles the resizes of the two watched widgets and then passes the event on, so they still
    // process it themselves. The new width is taken from the event.
    if (event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        if (watched == m_productRow)
            arrangeProductRow(width);
        else if (watched == m_resultsCard)
            applyResultsWidth(width);
    }
    return QWidget::eventFilter(watched, event);
}

// Cards are 220 wide from kWideRowWidth upwards and 260 below it. Nothing happens while the width
// stays on the same side, so dragging the window edge does not lay out the cards again and again.
// Result cards and progress cards change together to stay aligned.
void ProductImagesPage::applyResultsWidth(int width) {
    const int cardWidth = width >= kWideRowWidth ? 220 : 260;
    if (cardWidth == m_cardWidth)
        return;
    m_cardWidth = cardWidth;
    for (auto& s : m_sections)
        s.view->setCardWidth(cardWidth);
    for (PendingCard* card : std::as_const(m_pendingCards))
        card->setCardWidth(cardWidth);
}

// --- render -----------------------------------------------------------------------------------------------

void ProductImagesPage::render() {
    // Rewrites all three parts from the state on each call and keeps no record of what changed.
    // Each part therefore has to cope with being called repeatedly with the same data.
    renderHero();
    renderGenerateButton();
    renderResults();
}

// Copies the settings and the loaded product into the upper panel. White-background mode hides or
// disables most of it, but the settings behind those parts are not changed here.
void ProductImagesPage::renderHero() {
    const auto& state = *m_state;
    const auto& workspace = state.catalogue().imageProject();
    const bool white = state.settings().whiteBackgroundMode();

    // The strip receives photos only when there are some; without a workspace or originals it is
    // merely hidden and keeps its former content.
    const bool hasPhotos = workspace && !workspace->originalAssets.isEmpty();
    m_referenceStrip->setVisible(hasPhotos);
    if (hasPhotos)
        m_referenceStrip->setPhotos(workspace->originalAssets, workspace->cutoutAsset);

    m_platforms->setSelected({state.settings().platform()});
    // Stays empty when the stored platform is not among the options, and the hint is then hidden
    // so that it leaves no gap.
    QString platformHint;
    for (const auto& option : platformOptions())
        if (option.value == state.settings().platform())
            platformHint = option.hint;
    setTextIfChanged(m_platformHint, platformHint);
    m_platformHint->setVisible(!platformHint.isEmpty());

    // The carousel package has a fixed ratio, so the chips are locked and the note explains why.
    // The ratio chosen earlier stays marked.
    const bool carousel = state.settings().creativePackage() == u"TOP_CAROUSEL"_s;
    m_ratios->setSelected({state.settings().aspectRatio()});
    m_ratios->setChipsEnabled(!carousel);
    m_ratioNote->setVisible(carousel);

    // The white-background chip comes first, followed by at most six templates in catalogue order.
    // With fewer than six, mid simply returns what there is.
    QList<ChoiceChipRow::Option> templates{{kWhiteChip, u"白底图"_s}};
    for (const auto& sceneTemplate : state.catalogue().templates().mid(0, 6))
        templates.append({sceneTemplate.id, sceneTemplate.name});
    m_templates->setOptions(templates);
    // Gives the chip a plain object name, because its value contains a character that has a
    // meaning of its own in style sheet selectors. It is done after setOptions, once the chip
    // exists.
    if (QPushButton* whiteChip = m_templates->chip(kWhiteChip))
        whiteChip->setObjectName(u"templateWhite"_s);
    // White-background mode wins over a stored template id, so only one chip is marked. With
    // neither, none is.
    m_templates->setSelected(white ? QStringList{kWhiteChip}
                             : state.settings().sceneTemplateId()
                                 ? QStringList{*state.settings().sceneTemplateId()}
                                 : QStringList{});

    m_packages->setSelected({state.settings().creativePackage()});
    QString packageDescription;
    for (const auto& option : packageOptions())
        if (option.value == state.settings().creativePackage())
            packageDescription = option.description;
    setTextIfChanged(m_packageDescription, packageDescription);
    m_packageDescription->setVisible(!packageDescription.isEmpty());
    const bool detailSet = state.settings().creativePackage() == u"DETAIL_SET"_s;
    m_detailGuide->setVisible(detailSet);
    if (detailSet)
        setTextIfChanged(
            m_detailGuideText,
            u"每次只生成 1 张。自研算法会把商品原图、所选比例、文字素材和场景模板融合为独立商业视觉；当前已选择 "_s +
                QString::number(state.settings().productContextFields().size()) + u" 项商品资料。"_s);
    // In white-background mode the package section stays in view, faded, and takes no input.
    m_packageFade->setEnabled(white);
    // The opacity is set back to 1.0 as well, although the effect is off outside this mode.
    m_packageFade->setOpacity(white ? 0.42 : 1.0);
    m_packageSection->setEnabled(!white);

    m_whiteNote->setVisible(white);
    m_library->setVisible(!white);
    m_contextSelector->setVisible(!white);
    m_autoRow->setVisible(!white);
    // Hidden parts are not refreshed in white-background mode. They catch up in the first render
    // after it is left, as this block then runs again.
    if (!white) {
        m_library->render();
        // Only fields the selected product has are offered. They keep the order of contextFields
        // and not the order in which the product lists them, so chips do not swap places between
        // products.
        const QStringList available =
            ProductImageRules::availableContextFields(state.catalogue().selectedProduct());
        QList<ChoiceChipRow::Option> fields;
        for (const auto& field : ProductImageRules::contextFields())
            if (available.contains(field.key))
                fields.append({field.key, field.label});
        m_contextChips->setOptions(fields);
        m_contextChips->setSelected(state.settings().productContextFields());
        m_contextChips->setVisible(!fields.isEmpty());
        m_contextEmpty->setVisible(fields.isEmpty());
        // Without the blocker, setChecked would fire toggled and write the value straight back
        // into the settings.
        const QSignalBlocker block(m_autoComplete);
        m_autoComplete->setChecked(state.settings().autoCompleteDetails());
    }

    // The product list is rebuilt only when the catalogue changed, so an open drop-down survives a poll.
    const auto& projects = state.catalogue().projects();
    // Ids and names are compared in order, so a renamed or moved product also counts as a change.
    // The sizes are compared first, and the loop is skipped when they differ, which keeps the
    // index valid for both lists.
    bool sameProjects = projects.size() == m_shownProjects.size();
    for (qsizetype i = 0; sameProjects && i < projects.size(); ++i)
        sameProjects = projects[i].id == m_shownProjects[i].id && projects[i].name == m_shownProjects[i].name;
    // Clearing and filling the list changes the current index several times. The blocker silences
    // those signals until the end of the method, so it covers setCurrentIndex below too.
    const QSignalBlocker blockSelector(m_productSelector);
    if (!sameProjects) {
        m_shownProjects = projects;
        m_productSelector->clear();
        for (const auto& project : projects)
            m_productSelector->addItem(project.name, project.id);
    }
    // findData returns -1 for a product that is not in the list, and -1 is also used when none is
    // selected. That index leaves the box without a choice, so its placeholder text shows.
    const int selected = state.catalogue().selectedProjectId()
                             ? m_productSelector->findData(*state.catalogue().selectedProjectId())
                             : -1;
    if (m_productSelector->currentIndex() != selected)
        m_productSelector->setCurrentIndex(selected);
    m_productSelector->setToolTip(selected >= 0 ? m_productSelector->itemText(selected) : QString());

    renderOutputPanel();

    renderUploadProgress();
    m_removeBackground->setEnabled(!state.busy());
}

// Called both by renderHero and by each progress signal, so it sets the complete look of the
// upload button in either state. When an upload ends, the next call restores caption, tooltip,
// icon and enabled state.
void ProductImagesPage::renderUploadProgress() {
    const WorkbenchInputs& inputs = m_state->inputs();
    if (inputs.uploadingPhotos()) {
        setButtonText(m_upload, u"上传中 %1%"_s.arg(inputs.photoUploadPercent().value_or(0)));
        m_upload->setToolTip(u"点击取消上传"_s);
        // Stays enabled during the upload even if the state is busy, because pressing it is how
        // the user cancels.
        m_upload->setEnabled(true);
        m_uploadSpinner->setSpinning(true);
    } else {
        const auto& workspace = m_state->catalogue().imageProject();
        const qsizetype photos = workspace ? workspace->originalAssets.size() : 0;
        // Without a workspace the count is 0, which gives "上传商品图（0/4）"; with two photos it reads
        // 2/4.
        setButtonText(m_upload, u"上传商品图（"_s + QString::number(photos) + u"/4）"_s);
        m_upload->setToolTip(QString());
        m_uploadSpinner->setSpinning(false);
        m_upload->setIcon(QIcon());
        m_upload->setEnabled(!m_state->busy());
    }
    m_library->renderUploads();
}

// Computes the cost as images times pointsPerImage and sets it beside the balance. If an image
// cost 10 points, four would need 40: a balance of 39 turns the summary to the error colour, while
// exactly 40 keeps the normal one.
void ProductImagesPage::renderOutputPanel() {
    const int total = m_state->settings().outputCount();
    const int points = total * ProductImageRules::pointsPerImage;
    const qint64 balance = m_calls.remainingCredit();
    m_outputSummary->setText(u"共 "_s + QString::number(total) + u" 张 · "_s +
                             m_state->settings().estimatedGenerationTimeLabel() + u" · "_s +
                             QString::number(points) + u" 点 · 余额 "_s + QString::number(balance));
    const QString summaryStyle = u"font-size: 12px; color: %1;"_s.arg(
        balance < points ? AppTheme::cssColor(AppTheme::error) : u"#7DD3FC"_s);
    // Setting a style sheet makes Qt work out the widget's style again even when the text is the
    // same, so it is compared first.
    if (m_outputSummary->styleSheet() != summaryStyle)
        m_outputSummary->setStyleSheet(summaryStyle);
    for (const OutputTile& tile : std::as_const(m_outputTiles)) {
        const int count = ProductImageRules::countOf(m_state->settings().outputCounts(), tile.type);
        tile.count->setText(QString::number(count));
        // The minus button stops at 0, so a click cannot take a count below it. A tile gets its
        // highlighted frame from a count of 1 upwards.
        tile.minus->setEnabled(count != 0);
        const QString tileStyle =
            count >= 1 ? u"QFrame { border: 1px solid #7DD3FC; border-radius: 14px; }"_s : QString();
        if (tile.tile->styleSheet() != tileStyle)
            tile.tile->setStyleSheet(tileStyle);
    }
}

// Chooses the caption from two sources: the job the service reports and the generation sent from
// here that has no job yet. The reported job takes precedence. In either case the button is busy
// and disabled, which also stops the keyboard shortcut.
void ProductImagesPage::renderGenerateButton() {
    const auto job = m_state->generation().activeImageJob();
    const bool submitting = !job && m_state->generation().selectedPendingGeneration().has_value();
    const bool busy = job.has_value() || submitting;
    QString label;
    if (submitting)
        label = u"任务提交中..."_s;
    else if (job && job->statusKind() == StudioStatus::pending)
        label = u"任务排队中"_s;
    else if (!job) {
        // Nothing is running, so the caption states the images, points and estimated time of the
        // next run, using the same cost formula as renderOutputPanel.
        const int count = m_state->settings().outputCount();
        label = u"生成 "_s + QString::number(count) + u" 张 · "_s +
                QString::number(count * ProductImageRules::pointsPerImage) + u" 点 · "_s +
                m_state->settings().estimatedGenerationTimeLabel();
    } else {
        // Progress is kept between 0 and 99, so a job still running never claims to be complete: a
        // reported 100 shows as 99% and a negative value as 0%.
        label = u"生成中 "_s + QString::number(std::clamp(job->progress, 0, 99)) + u"%"_s;
    }
    setButtonText(m_generate, label);
    m_generate->setBusy(busy);
    m_generate->setEnabled(!busy);
}

// Picks one panel in a fixed order: loading, failed start, failed product, content. Only the last
// one goes on to update the cards, so the early returns leave the sections as they were and they
// reappear unchanged after a reload.
void ProductImagesPage::renderResults() {
    const auto& state = *m_state;
    const WorkbenchCatalogue& catalogue = state.catalogue();
    if (state.loading()) {
        m_resultsPanels->showPanel(StatePanelStack::Panel::loading);
        return;
    }
    // A failure shows as itself with a retry, never as an empty workbench ("先选择商品…").
    if (catalogue.start().hasFailed() && catalogue.projects().isEmpty()) {
        m_resultsPanels->showError(catalogue.start().error());
        return;
    }
    // Checked before the content is shown, so a failed switch does not present the former
    // product's results as those of the new one.
    if (!catalogue.productLoadError().isEmpty()) {
        m_resultsPanels->showError(catalogue.productLoadError());
        return;
    }
    m_resultsPanels->showPanel(StatePanelStack::Panel::content);
    const auto& workspace = state.catalogue().imageProject();
    m_noProduct->setVisible(!workspace);
    m_resultsBody->setVisible(workspace.has_value());
    if (!workspace)
        return;

    const QList<ProductImageRules::AssetGroup> groups = state.catalogue().creativeAssetGroups();
    // While a selection is being saved the button shows a spinner and is disabled, and the same
    // flag is passed as allBusy to the models below, which marks all cards busy.
    const bool saving = state.downloads().downloadingSelection();
    setButtonText(m_downloadSelection,
                  saving ? u"正在保存"_s
                         : u"选择下载（"_s + QString::number(state.catalogue().visibleResultAssets().size()) +
                               u"）"_s);
    m_downloadSpinner->setSpinning(saving);
    // The icon is set only when the spinner is off, so a render in the middle of saving does not
    // draw over it.
    if (!saving)
        m_downloadSelection->setIcon(downloadIcon(AppTheme::labelText));
    m_downloadSelection->setEnabled(!groups.isEmpty() && !saving);

    // Progress cards: the generations sent from here, else the job the service reports.
    struct Card {
        QString label;
        int count;
        QDateTime start;
        QString stage;
        std::optional<int> progress;
    };
    QList<Card> cards;
    const QList<PendingGeneration> pending = state.generation().visiblePendingGenerations();
    // A generation just sent has no progress from the service yet, so it is passed as nullopt and
    // not as 0.
    for (const auto& p : pending)
        cards.append({p.templateLabel, p.outputCount(), p.createdAt, u"任务正在提交"_s, std::nullopt});
    const auto job = state.generation().activeImageJob();
    // The reported job gets a card only when no generation sent from here is pending; otherwise
    // the same run could appear twice. This is the case after the page is opened while a job is
    // already running.
    if (job && pending.isEmpty()) {
        // The job's card is named after the current settings, not after the job: white-background
        // mode first, then the cover caption when no template is chosen, then the template's name.
        const QString label = state.settings().whiteBackgroundMode() ? u"白底图"_s
                              : !state.settings().sceneTemplateId()
                                  ? u"封面图"_s
                                  : state.generation().selectedTemplateName();
        cards.append({label, job->outputCount, job->startedAt.value_or(QDateTime::currentDateTime()),
                      job->currentStage, job->progress});
    }
    // Taken once, so all cards measure against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    // Cards are reused and the list only grows. After a render with three cards and then one with
    // a single card, the second and third stay in the list but are hidden by the loop below.
    while (m_pendingCards.size() < cards.size()) {
        auto* card = new PendingCard(m_pendingBox);
        card->setCardWidth(m_cardWidth);
        m_pendingFlow->addWidget(card);
        m_pendingCards.append(card);
    }
    for (qsizetype i = 0; i < m_pendingCards.size(); ++i) {
        PendingCard* card = m_pendingCards[i];
        // Card i shows entry i, so a card can stand for another run once an earlier one has
        // finished. For that reason all of its content is written again each time.
        const bool shown = i < cards.size();
        if (shown) {
            const Card& c = cards[i];
            card->show(c.label, c.count, c.start, c.stage, c.progress, now);
        }
        card->setVisible(shown);
    }
    m_pendingBox->setVisible(!cards.isEmpty());
    // The empty text appears only when there are neither results nor running generations, so it
    // does not contradict a progress card.
    m_resultsEmpty->setVisible(groups.isEmpty() && cards.isEmpty());

    // One section per group, in the groups' order; a section keeps its view (and its thumbnails) across
    // polls.
    QStringList order;
    for (const auto& group : groups) {
        order << group.name;
        // The reference is used only within this round, because the next call may insert another
        // section into m_sections.
        ResultSection& s = sectionFor(group.name);
        s.model->setAssets(group.assets, state.busyAssetIds(), saving);
        s.box->setVisible(true);
    }
    // The column is rebuilt only when the names or their order changed. From A, B to B, C, all
    // boxes leave the column, A is deleted, and B and C are added again in the new order, with B
    // keeping its thumbnails.
    if (order != m_shownGroupOrder) {
        for (auto it = m_sections.begin(); it != m_sections.end();) {
            // Taking a box out of the layout neither hides nor deletes it, so boxes that stay can
            // simply be added again below.
            m_sectionsColumn->removeWidget(it->box);
            if (!order.contains(it.key())) {
                // Deletion waits for the event loop, so the box is hidden at once; otherwise it
                // would stay visible outside any layout until then. erase returns the next entry,
                // which is why the iterator advances only in the other branch.
                it->box->hide();
                it->box->deleteLater();
                it = m_sections.erase(it);
            } else {
                ++it;
            }
        }
        for (const QString& name : order)
            m_sectionsColumn->addWidget(m_sections[name].box);
        // Stored last, so that the next render compares against the order that is really in the
        // column.
        m_shownGroupOrder = order;
    }
}

// Creates the page with default options for the product named in the context, if there is one. The
// page is the receiver of the restored signal, so Qt drops the connection when the page is
// destroyed and no retry reaches a closed page.
QWidget* createProductImagesPage(const PageContext& context, QWidget* parent) {
    auto* page =
        new ProductImagesPage(ProductImagesCalls::of(context.container), context.productId, {}, parent);
    // What failed for want of the service loads again by itself once the service answers.
    QObject::connect(context.container.read(serviceReachabilityProvider).get(),
                     &ServiceReachability::restored, page, &ProductImagesPage::retryAfterOutage);
    return page;
}
