/*
 * Lays out the poster workbench and mirrors the page state into its widgets. The constructor makes
 * the state, hands it the save and replace dialogs, builds the toolbar and three panels once, then
 * draws. From there, control runs in a circle: a widget passes the user's choice to the state, the
 * state emits `changed()`, and `render()` writes the state back into the widgets. Because
 * `render()` runs so often, its steps compare before they replace texts, lists or pictures. Width
 * is handled apart, by `applyWidth()`, after a resize or when the first poster appears or the last
 * one goes.
 */
#include "features/poster_editor/presentation/pages/PosterEditorPage.h"

#include "core/di/Container.h"
#include "core/logging/GuardedZone.h"
#include "core/session/SessionView.h"
#include "features/poster_editor/presentation/widgets/PosterTiles.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/kit/NetworkImage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/navigation/PageRegistry.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/FileFolders.h"
#include "shared/widgets/MessageBar.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
namespace Rules = PosterRules;
using Field = PosterRules::Field;

// A rounded box with a bold title over its body; the body scrolls when asked to.
class EditorPanel : public QFrame {
public:
    // The title stays outside the scroll area, so it remains visible while a long body scrolls.
    // Callers add their widgets to `body()` and parent them to `bodyWidget()`, whichever of the
    // two arrangements was chosen.
    EditorPanel(const QString& objectName, bool scrolling, QWidget* parent)
        : QFrame(parent) {
        setObjectName(objectName);
        AppTheme::makeCard(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 16, 18, 16);
        column->setSpacing(12);
        m_title = new QLabel(this);
        m_title->setObjectName(objectName + u"Title"_s);
        m_title->setStyleSheet(
            u"font-size: 16px; font-weight: 700; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::heading)));
        column->addWidget(m_title);
        m_body = new QWidget(this);
        m_bodyLayout = new QVBoxLayout(m_body);
        // A scrolling body keeps 10 pixels free on its right, so the fields do not touch the
        // scroll bar.
        m_bodyLayout->setContentsMargins(0, 0, scrolling ? 10 : 0, 0);
        m_bodyLayout->setSpacing(10);
        if (scrolling) {
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(objectName + u"Scroll"_s);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // From here the scroll area owns the body widget. Its layout is already in place,
            // which QScrollArea needs in order to size it.
            scroll->setWidget(m_body);
            column->addWidget(scroll, 1);
        } else {
            column->addWidget(m_body, 1);
        }
    }

    void setTitle(const QString& title) {
        m_title->setText(title);
        // The frame itself carries the title for screen readers too, so a title that changes, such
        // as the poster count, stays right in both places.
        setAccessibleName(title);
    }
    QVBoxLayout* body() const { return m_bodyLayout; }
    QWidget* bodyWidget() const { return m_body; }

private:
    QLabel* m_title;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
};

// Square tiles, two to a row, eight apart; the grid takes the height its rows need.
class SquareGrid : public QWidget {
public:
    static constexpr int kColumns = 2;
    static constexpr int kSpacing = 8;

    using QWidget::QWidget;

    // The grid keeps plain pointers and does not own the list behind them. Whoever adds or deletes
    // tiles must hand over the new list before the grid is arranged again, or it would place
    // deleted tiles.
    void setTiles(const QList<ImageTile*>& tiles) {
        m_tiles = tiles;
        arrange();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    void arrange() {
        // At a width of 250 a tile is (250 - 8) / 2 = 121 pixels square. The floor of 40 keeps
        // tiles usable before the grid has a real width: at width 0 the division would give a
        // negative side.
        const int side = qMax(40, (width() - kSpacing * (kColumns - 1)) / kColumns);
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int row = i / kColumns;
            const int column = i % kColumns;
            m_tiles[i]->setGeometry(column * (side + kSpacing), row * (side + kSpacing), side, side);
        }
        // Rounds up so that an odd last tile gets its own row: 3 tiles give (3 + 1) / 2 = 2 rows.
        // With a side of 121 the height is then 2 * 121 + 8 = 250; no tiles give 0.
        const int rows = int((m_tiles.size() + kColumns - 1) / kColumns);
        const int needed = rows == 0 ? 0 : rows * side + (rows - 1) * kSpacing;
        // Changing the height leads back here through `resizeEvent()`. The comparison ends that
        // round as soon as the height already fits.
        if (minimumHeight() != needed)
            setFixedHeight(needed);
    }

    QList<ImageTile*> m_tiles;
};

namespace {

// Pixel sizes for `applyWidth()`. The template and property widths apply when the panels stand
// side by side, the three panel heights when they are stacked.
constexpr int kPanelGap = 14;
constexpr int kTemplatePanelWidth = 306;
constexpr int kPropertyWidthWithPosters = 330;
constexpr int kPropertyWidthAlone = 440;
constexpr int kTemplatePanelHeight = 680;
constexpr int kPostersPanelHeight = 720;
constexpr int kPropertyPanelHeight = 760;
constexpr int kStripHeight = 88;
constexpr int kStripThumbWidth = 54;

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(u"font-size: 13px; font-weight: 700; color: %1; padding-top: 6px;"_s.arg(
        AppTheme::cssColor(AppTheme::labelText)));
    return label;
}

QLabel* noteLabel(const QString& text, QWidget* parent, const QString& objectName = {}) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    label->setStyleSheet(u"font-size: 12px; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::mutedText)));
    return label;
}

// The dense look of the property fields: the application's field style with less padding.
const QString kDenseField = u"padding: 7px 10px; border-radius: 12px; font-size: 13px;"_s;

// Writes only a text that differs. While the user types, the state already holds what the field
// shows, so the field is left alone; setting it again would move the cursor and drop the undo
// history. A real change does fire the field's `textChanged` handler, which reports to the state.
void syncEditor(QWidget* editor, const QString& text) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        if (plain->toPlainText() != text)
            plain->setPlainText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (line->text() != text)
            line->setText(text);
    }
}

QString generateLabel(qint64 remaining) {
    // With 120 points left this reads "算法生成 · 9 点（余 120）". The 9 is written into the text, while
    // the button is enabled by `Rules::kAiPosterCost`, so a new price has to be changed in both
    // places.
    return u"算法生成 · 9 点（余 "_s + QString::number(remaining) + u"）"_s;
}

// The platform's save dialog, without a nested event loop: the answer is read when the dialog finishes.
QCoro::Task<std::optional<QString>> askSavePath(QPointer<QWidget> parent, QString title, QString suggested,
                                                QStringList extensions) {
    // The arguments are taken by value because this coroutine is suspended while the dialog is
    // open, long after the caller's own variables may be gone. The dialog is watched through a
    // QPointer since it is a child of the page and can be destroyed with it.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog asks before an existing file is replaced, and adds the poster's extension to a name typed
    // without one before it asks.
    const QString suffix = QFileInfo(suggested).suffix();
    if (!suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    // Builds one filter for the whole set, for example "图片 (*.png *.jpg *.jpeg *.webp)", so the
    // user sees the supported images together rather than one type at a time.
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << u"*."_s + extension;
    dialog->setNameFilter(u"图片 ("_s + patterns.join(u' ') + u")"_s);
    dialog->setDirectory(FileFolders::start(FileFolders::Purpose::downloads));
    dialog->selectFile(suggested);
    // The answer lives in shared memory, so it can still be read when the dialog has already been
    // destroyed. It stays empty when the user cancels, and that is what the caller receives.
    auto chosen = std::make_shared<std::optional<QString>>();
    // Connected before the dialog opens and before the wait below begins, so the path has been
    // stored by the time the coroutine resumes on the same signal.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            *chosen = dialog->selectedFiles().first();
    });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The coroutine may be resumed from within the dialog's own `finished` signal, so the dialog
    // is deleted later from the event loop and not on the spot.
    if (dialog)
        dialog->deleteLater();
    // A cancelled dialog leaves the remembered downloads folder as it was.
    if (*chosen)
        FileFolders::remember(FileFolders::Purpose::downloads, **chosen);
    co_return *chosen;
}

QUrl thumbnailOf(const StudioAsset& asset, const PosterEditorPage::AssetUrlResolver& resolve) {
    // Falls back to the full picture when the thumbnail address is missing or is an empty text.
    return QUrl(
        resolve(asset.thumbnailUrl && !asset.thumbnailUrl->isEmpty() ? asset.thumbnailUrl : asset.publicUrl));
}

// Brings a row of image tiles in line with `assets`: tiles are kept and shown the asset now at their place,
// so a change of one image reloads one picture; only a longer or shorter list adds or removes tiles. A tile
// tells `choose` its place when tapped.
void syncImageTiles(QList<ImageTile*>& tiles, const QList<StudioAsset>& assets,
                    const PosterEditorPage::AssetUrlResolver& resolve, QWidget* parent, bool showCheck,
                    const QString& objectName, const QString& accessiblePrefix,
                    const std::function<void(int)>& choose) {
    // Surplus tiles leave from the end, so the remaining ones keep their index and with it the
    // place their click handler reports. Deleting a tile also takes it out of its parent widget
    // and layout.
    while (tiles.size() > assets.size())
        delete tiles.takeLast();
    for (qsizetype i = 0; i < assets.size(); ++i) {
        if (i == tiles.size()) {
            auto* tile = new ImageTile(showCheck, parent);
            tile->setObjectName(objectName);
            // The handler holds the index by value and no asset, since the tile may show another
            // image after a later sync. `choose` must therefore look up the asset at the moment of
            // the click.
            QObject::connect(tile, &QAbstractButton::clicked, parent, [choose, i] { choose(int(i)); });
            // A child added to a parent that is already on screen stays hidden until it is shown
            // explicitly.
            tile->show();
            tiles.append(tile);
        }
        ImageTile* tile = tiles[i];
        tile->setAccessibleName(accessiblePrefix + assets[i].fileName);
        const QUrl url = thumbnailOf(assets[i], resolve);
        // Rendering happens on many changes that have nothing to do with pictures. Setting the
        // address only when it differs keeps those from loading the image again.
        if (tile->url() != url)
            tile->setUrl(url);
    }
}

// The same question the save dialog asks, for a name whose extension was added after the dialog closed.
QCoro::Task<bool> askReplace(QPointer<QWidget> parent, QString path) {
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, u"保存算法生成海报"_s,
                                                u"“%1”已存在。要替换它吗？"_s.arg(QFileInfo(path).fileName()),
                                                QMessageBox::NoButton, parent);
    box->setObjectName(u"posterReplaceDialog"_s);
    QPushButton* replace = box->addButton(u"替换"_s, QMessageBox::AcceptRole);
    replace->setObjectName(u"posterReplaceConfirm"_s);
    QPushButton* keep = box->addButton(u"取消"_s, QMessageBox::RejectRole);
    // Cancel is the default, so pressing Enter by reflex keeps the existing file.
    box->setDefaultButton(keep);
    auto replaced = std::make_shared<bool>(false);
    // Asks which button was clicked instead of reading the result code. Closing the box with
    // Escape or the window button does not count as the replace button, so the answer stays false
    // and the file is kept.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, replace, replaced](int) { *replaced = box->clickedButton() == replace; });
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    if (box)
        box->deleteLater();
    co_return *replaced;
}

} // namespace

PosterEditorPage::PosterEditorPage(PosterEditorCalls calls, CreditAccess credit,
                                   std::optional<QString> productId, AssetUrlResolver resolveUrl,
                                   QWidget* parent)
    : QWidget(parent)
    , m_state(new PosterEditorPageState(std::move(calls), std::move(credit), std::move(productId), this))
    , m_resolveUrl(std::move(resolveUrl)) {
    m_state->setObjectName(u"posterEditorState"_s);
    // The state calls these dialogs later, from its own coroutines. A guarded pointer lets the
    // dialog open without a parent instead of using a page that has been destroyed.
    QPointer<QWidget> self(this);
    m_state->setSaveFileChooser([self](QString title, QString suggested, QStringList extensions) {
        return askSavePath(self, std::move(title), std::move(suggested), std::move(extensions));
    });
    m_state->setReplaceConfirmer([self](QString path) { return askReplace(self, std::move(path)); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panels = new StatePanelStack(this);
    m_panels->setObjectName(u"posterEditorPanels"_s);
    outer->addWidget(m_panels);

    auto* content = new QWidget(m_panels);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildToolbar());

    m_bodyScroll = new QScrollArea(content);
    m_bodyScroll->setObjectName(u"posterEditorBody"_s);
    m_bodyScroll->setWidgetResizable(true);
    m_bodyScroll->setFrameShape(QFrame::NoFrame);
    m_bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* bodyInner = new QWidget(m_bodyScroll);
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, bodyInner);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(kPanelGap);
    m_templatePanel = buildTemplatePanel();
    m_postersPanel = buildPostersPanel();
    m_propertyPanel = buildPropertyPanel();
    m_columnsEnd = new QWidget(bodyInner);
    m_columns->addWidget(m_templatePanel);
    m_columns->addWidget(m_postersPanel, 1);
    m_columns->addWidget(m_propertyPanel);
    m_columns->addWidget(m_columnsEnd, 1);
    m_bodyScroll->setWidget(bodyInner);
    column->addWidget(m_bodyScroll, 1);
    m_panels->setContent(content);

    m_panels->setErrorText({u"cloud-off"_s, u"商品加载失败"_s, {}, u"重新加载"_s});
    // A failed product list and a missing list of poster types both load the page again.
    connect(m_panels, &StatePanelStack::retryRequested, this, [this] {
        // A second press while a load is running is ignored, so two first loads do not run over
        // each other.
        if (!m_state->loading())
            run(m_state->loadInitial());
    });
    connect(m_panels, &StatePanelStack::emptyActionRequested, this, [this] {
        // The empty panel serves two cases: no products and no poster types. Only the second
        // offers a button, and the test on `templates()` ties the reload to that case.
        if (!m_state->loading() && m_state->templates().isEmpty())
            run(m_state->loadInitial());
    });
    connect(m_state, &PosterEditorPageState::changed, this, &PosterEditorPage::render);
    connect(m_state, &PosterEditorPageState::notice, this,
            [this](const QString& text) { MessageBar::showMessage(this, text); });
    // The state was created before `changed()` was connected, so anything it announced until now
    // went unheard. This first call brings the page in line with it.
    render();
}

PosterEditorPage::~PosterEditorPage() = default;

void PosterEditorPage::run(QCoro::Task<void>&& task) {
    // A button's slot cannot await, so the task is moved into a detached run and the slot returns
    // at once. The state's actions tell the user about failures themselves through `notice()`.
    GuardedZone::runDetached(std::move(task));
}

// --- building ---

QWidget* PosterEditorPage::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(u"posterToolbar"_s);
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    // Two rows are prepared here, but the controls are not put into them yet. `arrangeToolbar()`
    // does that, and moves them between the rows as the width changes.
    m_toolbarRow = new QHBoxLayout();
    m_toolbarRow->setSpacing(10);
    m_actionRow = new QHBoxLayout();
    m_actionRow->setSpacing(10);
    rows->addLayout(m_toolbarRow);
    rows->addLayout(m_actionRow);

    auto* titles = new QWidget(bar);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(4);
    auto* title = new QLabel(u"海报工作台"_s, titles);
    title->setObjectName(u"posterEditorTitle"_s);
    AppTheme::applyTextStyle(title, AppTheme::TextStyle::TitleLarge);
    auto* subtitle = new QLabel(u"自研算法整图设计 · 文案驱动 · 成图下载"_s, titles);
    subtitle->setObjectName(u"posterEditorSubtitle"_s);
    AppTheme::applyTextStyle(subtitle, AppTheme::TextStyle::BodyMedium);
    titleColumn->addWidget(title);
    titleColumn->addWidget(subtitle);
    m_toolbarRow->addWidget(titles);
    m_toolbarRow->addStretch(1);

    QWidget* controls = bar;
    m_productSelector = new QComboBox(controls);
    m_productSelector->setObjectName(u"posterProductSelector"_s);
    m_productSelector->setAccessibleName(u"选择商品"_s);
    m_productSelector->setFixedWidth(260);
    m_productSelector->setStyleSheet(kDenseField);
    m_productSelector->setMinimumHeight(44);
    // `activated` fires for a choice by the user and not when `renderToolbar()` sets the index, so
    // redrawing cannot start a product switch.
    connect(m_productSelector, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_productSelector->itemData(index);
        if (id.isValid())
            run(m_state->switchProduct(id.toString()));
    });

    m_saveButton = new BusyButton(u"cloud-check"_s, AppTheme::heading, AppTheme::heading, controls);
    m_saveButton->setObjectName(u"posterSaveDraft"_s);
    AppTheme::applyButtonStyle(m_saveButton, AppTheme::ButtonStyle::Outlined);
    m_saveButton->setStyleSheet(u"padding: 10px 16px;"_s);
    m_saveButton->setMinimumHeight(44);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        // The inner lambda turns the save's result into the plain task that `run()` takes. It
        // receives the state as a parameter and captures nothing: parameters are kept in the
        // coroutine's frame, while captures would vanish with the temporary lambda at the first
        // suspension.
        run([](PosterEditorPageState* state) -> QCoro::Task<void> {
            auto save = state->saveDraft(true);
            co_await std::move(save);
        }(m_state));
    });

    m_downloadButton = new BusyButton(QString(), AppTheme::heading, AppTheme::heading, controls);
    m_downloadButton->setObjectName(u"posterDownload"_s);
    m_downloadButton->setText(u"下载算法生成海报"_s);
    m_downloadButton->setAccessibleName(u"下载算法生成海报"_s);
    AppTheme::applyButtonStyle(m_downloadButton, AppTheme::ButtonStyle::HeroOutlined);
    m_downloadButton->setStyleSheet(u"padding: 10px 18px; min-height: 24px;"_s);
    m_downloadButton->setMinimumHeight(44);
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { run(m_state->downloadAiPoster()); });

    m_generateButton = new BusyButton(u"sparkle"_s, Qt::white, Qt::white, controls);
    m_generateButton->setObjectName(u"posterGenerate"_s);
    m_generateButton->setStyleSheet(u"padding: 10px 18px;"_s);
    m_generateButton->setMinimumHeight(44);
    connect(m_generateButton, &QPushButton::clicked, this, [this] { run(m_state->generateAiDesign()); });
    m_titles = titles;
    // Comes after the selector, the three buttons and the titles exist, because arranging places
    // the controls and the later width measurement reads the titles.
    arrangeToolbar(true);
    return bar;
}

EditorPanel* PosterEditorPage::buildTemplatePanel() {
    auto* panel = new EditorPanel(u"posterTemplatePanel"_s, true, this);
    panel->setTitle(u"海报类型与商品图"_s);
    QWidget* body = panel->bodyWidget();
    QVBoxLayout* column = panel->body();

    column->addWidget(sectionLabel(u"引用文案方案"_s, body));
    m_noCopyPlansNote =
        noteLabel(u"当前商品还没有文案方案。可先到算法生成商品文案，也可直接生成海报；海报不依赖已有文案。"_s,
                  body, u"posterNoCopyPlans"_s);
    column->addWidget(m_noCopyPlansNote);
    m_copyPlanSelector = new QComboBox(body);
    m_copyPlanSelector->setObjectName(u"posterCopyPlanSelector"_s);
    m_copyPlanSelector->setAccessibleName(u"选择文案方案"_s);
    m_copyPlanSelector->setPlaceholderText(u"选择文案方案"_s);
    m_copyPlanSelector->setStyleSheet(kDenseField);
    // As with the product selector, only the user's own choice arrives here. An item without an id
    // is ignored.
    connect(m_copyPlanSelector, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_copyPlanSelector->itemData(index);
        if (id.isValid())
            m_state->chooseCopyPlan(id.toString());
    });
    column->addWidget(m_copyPlanSelector);

    m_copyButton = new BusyButton(u"sparkle"_s, AppTheme::brandCyan, AppTheme::heading, body);
    m_copyButton->setObjectName(u"posterGenerateCopy"_s);
    AppTheme::applyButtonStyle(m_copyButton, AppTheme::ButtonStyle::Outlined);
    m_copyButton->setStyleSheet(u"padding: 10px 14px;"_s);
    connect(m_copyButton, &QPushButton::clicked, this, [this] { run(m_state->generatePosterCopy()); });
    column->addWidget(m_copyButton);
    column->addWidget(noteLabel(u"仅生成主标题、辅助句、核心卖点和行动引导，并自动填入右侧。"_s, body));

    column->addWidget(sectionLabel(u"海报生成类型"_s, body));
    m_typeModel = new PosterTypeModel(this);
    m_typeList = new PosterTypeListView(body);
    m_typeList->setObjectName(u"posterTypeList"_s);
    m_typeList->setModel(m_typeModel);
    // The list reports an id, and the state wants the whole template, so it is looked up here. An
    // id that is no longer in the list changes nothing. The loop is left right after the choice,
    // so it does not go on reading a list while the state reacts.
    connect(m_typeList, &PosterTypeListView::chosen, this, [this](const QString& templateId) {
        for (const auto& item : m_state->templates()) {
            if (item.id == templateId) {
                m_state->choosePosterType(item);
                break;
            }
        }
        // A choice the state did not take is not shown as made.
        m_typeList->followChosen();
    });
    column->addWidget(m_typeList);
    column->addWidget(noteLabel(
        u"类型决定自研算法的设计任务，不是固定版式。最终构图、字体层级、光影和场景均由算法整图完成。"_s,
        body));

    column->addWidget(sectionLabel(u"商品参考图"_s, body));
    m_noReferenceNote =
        noteLabel(u"请上传商品原图，或先生成白底图/去背图。自研算法会基于商品本身重新设计海报场景。"_s, body,
                  u"posterNoReferenceImages"_s);
    column->addWidget(m_noReferenceNote);
    // The grid starts empty. `renderTemplatePanel()` makes its tiles once the product's reference
    // images are known.
    m_referenceGrid = new SquareGrid(body);
    m_referenceGrid->setObjectName(u"posterReferenceGrid"_s);
    column->addWidget(m_referenceGrid);
    column->addStretch(1);
    return panel;
}

EditorPanel* PosterEditorPage::buildPostersPanel() {
    auto* panel = new EditorPanel(u"posterGeneratedPanel"_s, false, this);
    // Shown only once the service has designed a poster: the page draws none itself.
    panel->hide();
    QWidget* body = panel->bodyWidget();
    QVBoxLayout* column = panel->body();
    m_posterPreview = new NetworkImage(body);
    m_posterPreview->setObjectName(u"posterPreview"_s);
    m_posterPreview->setAccessibleName(u"算法生成海报预览"_s);
    m_posterPreview->setFit(NetworkImage::Fit::contain);
    m_posterPreview->setCornerRadius(12);
    m_posterPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_posterPreview->setMinimumHeight(200);
    // The handler uses `m_posterFailed`, which is created just below. That works because the
    // preview gets its first address in `renderPostersPanel()`, long after this function has
    // finished.
    connect(m_posterPreview, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        m_posterFailed->setVisible(state == NetworkImage::State::failed);
    });
    column->addWidget(m_posterPreview, 1);
    m_posterFailed = new QLabel(u"海报预览加载失败，请重新生成。"_s, body);
    m_posterFailed->setObjectName(u"posterPreviewFailed"_s);
    m_posterFailed->setAlignment(Qt::AlignCenter);
    m_posterFailed->setWordWrap(true);
    m_posterFailed->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(AppTheme::cssColor(AppTheme::error)));
    m_posterFailed->hide();
    column->addWidget(m_posterFailed);

    m_posterStrip = new QScrollArea(body);
    m_posterStrip->setObjectName(u"posterStrip"_s);
    m_posterStrip->setFixedHeight(kStripHeight);
    m_posterStrip->setFrameShape(QFrame::NoFrame);
    m_posterStrip->setWidgetResizable(true);
    m_posterStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* strip = new QWidget(m_posterStrip);
    m_stripRow = new QHBoxLayout(strip);
    m_stripRow->setContentsMargins(0, 2, 0, 10);
    m_stripRow->setSpacing(8);
    // This stretch has to stay the last item of the row: it pushes the thumbnails to the left, and
    // `renderPostersPanel()` inserts new ones just before it.
    m_stripRow->addStretch(1);
    m_posterStrip->setWidget(strip);
    column->addWidget(m_posterStrip);
    return panel;
}

EditorPanel* PosterEditorPage::buildPropertyPanel() {
    auto* panel = new EditorPanel(u"posterPropertyPanel"_s, true, this);
    panel->setTitle(u"内容与创意方向"_s);
    QWidget* body = panel->bodyWidget();
    QVBoxLayout* column = panel->body();

    struct Spec {
        Field field;
        QString label;
        int lines;
        QString hint;
        QString objectName;
    };
    // The order must be that of the `Field` enum. `renderPropertyPanel()` pairs the editors with
    // the texts by index, so editor 0 shows `Field::Title` and editor 4 `Field::CallToAction`; a
    // row moved here would show another field's text.
    const Spec specs[] = {
        {Field::Title, u"主标题"_s, 2, {}, u"posterTitleField"_s},
        {Field::Subtitle, u"副标题"_s, 2, {}, u"posterSubtitleField"_s},
        {Field::SellingPoint, u"核心卖点"_s, 3, {}, u"posterSellingPointField"_s},
        {Field::Promotion, u"活动/优惠信息"_s, 2, u"仅填写真实的折扣、优惠券、满减或活动主题"_s,
         u"posterPromotionField"_s},
        {Field::CallToAction, u"行动按钮"_s, 1, {}, u"posterCallToActionField"_s},
    };
    for (const Spec& spec : specs) {
        auto* label = new QLabel(spec.label, body);
        label->setStyleSheet(
            u"font-size: 12px; font-weight: 600; color: %1;"_s.arg(AppTheme::cssColor(AppTheme::labelText)));
        column->addWidget(label);
        QWidget* editor = nullptr;
        if (spec.lines == 1) {
            auto* line = new QLineEdit(body);
            line->setPlaceholderText(spec.hint);
            // Every change, not only typing: text set through the accessibility interface arrives as
            // setText, and a state that missed it would put the old text back at the next redraw.
            connect(line, &QLineEdit::textChanged, this,
                    [this, field = spec.field](const QString& text) { m_state->setText(field, text); });
            editor = line;
        } else {
            auto* plain = new QPlainTextEdit(body);
            plain->setPlaceholderText(spec.hint);
            // Without this, Tab would type a tab character into the poster text and keyboard users
            // could not move on to the next field.
            plain->setTabChangesFocus(true);
            const QFontMetrics metrics(plain->font());
            // Room for the given number of lines plus 22 pixels around them, of which the field
            // style's padding takes 7 above and 7 below. With a line spacing of 17, two lines give
            // 56 pixels.
            plain->setFixedHeight(metrics.lineSpacing() * spec.lines + 22);
            // Unlike the one-line field, this signal carries no text, so the handler reads it from
            // the editor. `field` is copied because `spec` ends with this function.
            connect(plain, &QPlainTextEdit::textChanged, this,
                    [this, plain, field = spec.field] { m_state->setText(field, plain->toPlainText()); });
            editor = plain;
        }
        editor->setObjectName(spec.objectName);
        editor->setAccessibleName(spec.label);
        editor->setStyleSheet(kDenseField);
        label->setBuddy(editor);
        column->addWidget(editor);
        m_editors.append(editor);
    }

    column->addWidget(sectionLabel(u"画面方向"_s, body));
    m_directionSelector = new QComboBox(body);
    m_directionSelector->setObjectName(u"posterDirectionSelector"_s);
    m_directionSelector->setAccessibleName(u"画面方向"_s);
    m_directionSelector->setStyleSheet(kDenseField);
    // The key travels as item data, the label is just what the user reads. `renderPropertyPanel()`
    // finds the current direction again by that key.
    for (const auto& direction : Rules::visualDirections())
        m_directionSelector->addItem(direction.label, direction.key);
    connect(m_directionSelector, &QComboBox::activated, this, [this](int index) {
        m_state->chooseVisualDirection(m_directionSelector->itemData(index).toString());
    });
    column->addWidget(m_directionSelector);
    m_directionNote = noteLabel(QString(), body, u"posterDirectionNote"_s);
    column->addWidget(m_directionNote);
    column->addWidget(noteLabel(
        u"商品参考图只用于保持商品身份，不会保留其原有背景。自研算法会重新完成丰富背景、场景、构图、字体张力、信息层级与光影细节，不使用固定版式或本地叠字。"_s,
        body));
    column->addStretch(1);
    return panel;
}

bool PosterEditorPage::toolbarFitsOneRow(int width) const {
    // Measured for the longest text each button takes, so that a label changing while a request runs never
    // flips the arrangement (nor widens the page past its window).
    const QString saveLongest = u"保存草稿"_s;
    // Measures with at least five digits: 120 points left are measured as 99999, so spending
    // points does not change the arrangement. A larger balance, such as 1234567, is measured as it
    // is.
    const QString generateLongest = generateLabel(qMax<qint64>(m_state->remainingPoints(), 99999));
    // Adds to the button's present size what the longest text would need beyond the present one.
    // If the text now takes 56 pixels and the longest 72, the result is 16 wider than the size
    // hint; a present text that is already longer adds nothing.
    const auto buttonWidth = [](const BusyButton* button, const QString& longest) {
        const int textNow = button->fontMetrics().horizontalAdvance(button->text());
        const int textLongest = button->fontMetrics().horizontalAdvance(longest);
        return button->sizeHint().width() + qMax(0, textLongest - textNow);
    };
    // The selector has a fixed width of 260, which a size hint does not reflect, so the larger of
    // the two values counts. Four gaps separate the titles and the four controls.
    const int needed = m_titles->sizeHint().width() + 40 +
                       qMax(m_productSelector->sizeHint().width(), m_productSelector->minimumWidth()) +
                       buttonWidth(m_saveButton, saveLongest) + m_downloadButton->sizeHint().width() +
                       buttonWidth(m_generateButton, generateLongest) + 4 * m_toolbarRow->spacing();
    return width >= needed;
}

void PosterEditorPage::arrangeToolbar(bool oneRow) {
    // Called on every render and resize, so an unchanged arrangement ends here. The second flag
    // lets the very first call through, when nothing has been placed yet.
    if (m_toolbarOneRow == oneRow && m_toolbarArranged)
        return;
    m_toolbarArranged = true;
    m_toolbarOneRow = oneRow;
    // One row while everything fits; otherwise the product beside the title and the actions below them.
    while (m_toolbarRow->count() > 2)
        delete m_toolbarRow->takeAt(2);
    while (m_actionRow->count() > 0)
        delete m_actionRow->takeAt(0);
    m_toolbarRow->addWidget(m_productSelector);
    if (oneRow) {
        for (QWidget* button : {m_saveButton, m_downloadButton, m_generateButton})
            m_toolbarRow->addWidget(button, 0, Qt::AlignVCenter);
    } else {
        for (QWidget* button : {m_saveButton, m_downloadButton, m_generateButton})
            m_actionRow->addWidget(button);
        // Keeps the three buttons at the left instead of spreading them over the row. It is
        // cleared with the rest of the row at the next rearrangement.
        m_actionRow->addStretch(1);
    }
}

// --- rendering ---

void PosterEditorPage::render() {
    const PosterEditorPageState& state = *m_state;
    // The order of these checks matters. While loading, the lists may be empty simply because
    // nothing has arrived, so the spinner must win over the empty panels. A failed reload that
    // still has an earlier catalogue passes the next check and goes on to show it.
    if (state.loading()) {
        m_panels->showPanel(StatePanelStack::Panel::loading);
        return;
    }
    // Without the catalogue there is nothing to say about products: the failure, with a retry.
    if (state.catalogue().hasFailed() && !state.catalogue().value()) {
        m_panels->showError(state.catalogue().error());
        return;
    }
    if (state.products().isEmpty()) {
        m_panels->setEmptyText({u"box"_s,
                                u"还没有商品"_s,
                                u"请先在“商品中心”创建商品，再回到海报工作台组合商品图与文案。"_s,
                                {}});
        m_panels->showPanel(StatePanelStack::Panel::empty);
        return;
    }
    if (state.templates().isEmpty()) {
        m_panels->setEmptyText({u"palette"_s, u"暂无可用海报类型"_s,
                                u"海报类型初始化失败，请刷新页面或检查服务端状态。"_s, u"刷新"_s});
        m_panels->showPanel(StatePanelStack::Panel::empty);
        return;
    }
    m_panels->showPanel(StatePanelStack::Panel::content);
    renderToolbar();
    renderTemplatePanel();
    renderPostersPanel();
    renderPropertyPanel();
    // The button texts change with the state, and with them the room the toolbar needs.
    arrangeToolbar(toolbarFitsOneRow(width()));
    // The flag is down after `renderPostersPanel()` saw the first poster appear or the last one
    // go, because that changes the property panel's width without any resize.
    if (!m_widthApplied)
        applyWidth(width());
}

void PosterEditorPage::renderToolbar() {
    const PosterEditorPageState& state = *m_state;
    QStringList shown;
    // Id and name are joined with a line break, so a renamed product counts as a change as well as
    // a new one. The list is rebuilt only on a difference, since clearing it on every keystroke in
    // a text field would disturb an open selector.
    for (int i = 0; i < m_productSelector->count(); ++i)
        shown << m_productSelector->itemData(i).toString() + u'\n' + m_productSelector->itemText(i);
    QStringList wanted;
    for (const auto& product : state.products())
        wanted << product.id + u'\n' + Rules::displayName(product);
    if (shown != wanted) {
        const QSignalBlocker block(m_productSelector);
        m_productSelector->clear();
        for (const auto& product : state.products())
            m_productSelector->addItem(Rules::displayName(product), product.id);
    }
    // Without a selected product, or with one that is not in the list, the index is -1 and the
    // selector shows no choice.
    const int selected =
        state.selectedProductId() ? m_productSelector->findData(*state.selectedProductId()) : -1;
    if (m_productSelector->currentIndex() != selected) {
        const QSignalBlocker block(m_productSelector);
        m_productSelector->setCurrentIndex(selected);
    }

    // While a product switch loads, saving and designing wait for it: their texts would still be the
    // previous product's.
    const bool switching = state.switching();
    const QString saveText = state.saving() ? u"保存中"_s : u"保存草稿"_s;
    m_saveButton->setText(saveText);
    m_saveButton->setAccessibleName(saveText);
    m_saveButton->setBusy(state.saving() || switching);
    m_saveButton->setEnabled(!state.saving() && !switching);

    // `generating()` covers both the design and the download, so taking out the design leaves the
    // download. Its button then spins for its own work, yet stays disabled during either.
    m_downloadButton->setBusy(state.generating() && !state.designing());
    m_downloadButton->setEnabled(!state.generating() && state.selectedGeneratedPoster().has_value());

    const qint64 remaining = state.remainingPoints();
    const QString generateText = state.designing() ? u"算法生成中"_s : generateLabel(remaining);
    m_generateButton->setText(generateText);
    m_generateButton->setAccessibleName(generateText);
    m_generateButton->setBusy(state.designing() || switching);
    // The balance must cover the whole price: with 9 points left the button can be pressed, with 8
    // it cannot.
    m_generateButton->setEnabled(!state.generating() && !switching && remaining >= Rules::kAiPosterCost);
}

void PosterEditorPage::renderTemplatePanel() {
    const PosterEditorPageState& state = *m_state;

    const bool noPlans = state.copyPlans().isEmpty();
    m_noCopyPlansNote->setVisible(noPlans);
    m_copyPlanSelector->setVisible(!noPlans);
    QStringList plans;
    for (const auto& plan : state.copyPlans())
        plans << plan.id + u'\n' + plan.title.value_or(QString());
    // Compared with the raw titles of the last render, not with the selector's own texts. A plan
    // without a title is listed under a substitute label, so a comparison with the shown texts
    // would differ every time and rebuild the list on each render.
    if (plans != m_shownCopyPlans) {
        const QSignalBlocker block(m_copyPlanSelector);
        m_copyPlanSelector->clear();
        for (const auto& plan : state.copyPlans()) {
            // A title of nothing but spaces counts as missing and gets the "未命名文案方案" label.
            const QString title = plan.title.value_or(QString()).trimmed();
            m_copyPlanSelector->addItem(title.isEmpty() ? u"未命名文案方案"_s : title, plan.id);
        }
        m_shownCopyPlans = plans;
    }
    // An index of -1 brings back the selector's placeholder text.
    const int plan =
        state.selectedCopyPlanId() ? m_copyPlanSelector->findData(*state.selectedCopyPlanId()) : -1;
    if (m_copyPlanSelector->currentIndex() != plan) {
        const QSignalBlocker block(m_copyPlanSelector);
        m_copyPlanSelector->setCurrentIndex(plan);
    }

    const QString copyText = state.generatingCopy() ? u"正在生成海报文案"_s : u"算法生成海报文案 · 3 点"_s;
    m_copyButton->setText(copyText);
    m_copyButton->setAccessibleName(copyText);
    m_copyButton->setBusy(state.generatingCopy());
    m_copyButton->setEnabled(!state.generatingCopy());

    QList<PosterTypeRow> types;
    for (const StudioPosterTemplate& item : state.templates())
        types.append({item.id, Rules::posterTypeOf(item), item.name, item.id == state.selectedTemplateId()});
    m_typeModel->setRows(std::move(types));
    // Follows the rows just set, so the list's own selection agrees with the type the state has
    // chosen.
    m_typeList->followChosen();

    const QList<StudioAsset>& references = state.referenceImages();
    m_noReferenceNote->setVisible(references.isEmpty());
    m_referenceGrid->setVisible(!references.isEmpty());
    const int before = int(m_referenceTiles.size());
    syncImageTiles(m_referenceTiles, references, m_resolveUrl, m_referenceGrid, true,
                   u"posterReferenceTile"_s, u"商品参考图 "_s, [this](int i) {
                       // The index was fixed when the tile was made, so it is checked against the
                       // list as it is now before it is used.
                       if (i < m_state->referenceImages().size())
                           m_state->chooseReferenceImage(m_state->referenceImages()[i]);
                   });
    // A sync either removes tiles or adds them, so an equal count means the same tiles in the same
    // places and the grid's pointers are still good. With another count the grid must get the new
    // list at once, as some of its old tiles may be deleted.
    if (m_referenceTiles.size() != before)
        m_referenceGrid->setTiles(m_referenceTiles);
    const auto selectedAsset = state.selectedAsset();
    // After the sync there is exactly one tile for each reference image, so one index serves both
    // lists.
    for (int i = 0; i < m_referenceTiles.size(); ++i)
        m_referenceTiles[i]->setSelected(selectedAsset && references[i].id == selectedAsset->id);
}

void PosterEditorPage::renderPostersPanel() {
    const PosterEditorPageState& state = *m_state;
    const QList<StudioAsset> posters = state.generatedPosterAssets();
    const bool any = !posters.isEmpty();
    // Passing between no posters and some changes the property panel between 440 and 330 pixels
    // and decides whether the empty end column shows. Lowering the flag makes `render()` apply the
    // widths again at its end.
    if (any != m_shownDesigned) {
        m_shownDesigned = any;
        m_widthApplied = false;
    }
    m_postersPanel->setVisible(any);
    if (!any)
        return;
    m_postersPanel->setTitle(u"已生成海报 ("_s + QString::number(posters.size()) + u")"_s);
    // The chosen poster when it is one of this product's, else the newest.
    const auto chosen = state.selectedGeneratedPoster();
    // Looks the choice up by id in this product's posters, because the state's chosen poster need
    // not be among them.
    const auto shown =
        chosen ? Rules::firstWhereOrNull(posters, [&](const StudioAsset& a) { return a.id == chosen->id; })
               : std::nullopt;
    // New posters are put first in the product's images, so the first entry is the fallback. The
    // list cannot be empty here, as that case has already returned.
    const StudioAsset poster = shown ? *shown : posters.first();
    const QUrl url(m_resolveUrl(poster.publicUrl));
    if (m_posterPreview->url() != url) {
        // The failure text belongs to the previous address. It is hidden before the new one is
        // set, so that a failure reported for the new picture can show it again.
        m_posterFailed->hide();
        m_posterPreview->setUrl(url);
    }

    m_posterStrip->setVisible(posters.size() > 1);
    const int before = int(m_stripTiles.size());
    syncImageTiles(m_stripTiles, posters, m_resolveUrl, m_posterStrip->widget(), false, u"posterStripTile"_s,
                   u"算法生成海报 "_s, [this](int i) {
                       const QList<StudioAsset> shown = m_state->generatedPosterAssets();
                       if (i < shown.size())
                           m_state->chooseGeneratedPoster(shown[i]);
                   });
    // Only tiles added by this sync need a size and a place: going from 3 posters to 5 handles
    // indexes 3 and 4. When the list shrank, `before` is not below the new size and the loop does
    // nothing. Inserting at `count() - 1` keeps them left of the closing stretch.
    for (qsizetype i = before; i < m_stripTiles.size(); ++i) {
        m_stripTiles[i]->setFixedSize(kStripThumbWidth, kStripHeight - 14);
        m_stripRow->insertWidget(m_stripRow->count() - 1, m_stripTiles[i]);
    }
    for (int i = 0; i < m_stripTiles.size(); ++i)
        m_stripTiles[i]->setSelected(posters[i].id == poster.id);
}

void PosterEditorPage::renderPropertyPanel() {
    const PosterEditorPageState& state = *m_state;
    // The editors were added in the order of the `Field` enum, so the index of an editor is also
    // the index of its text.
    for (int i = 0; i < m_editors.size(); ++i)
        syncEditor(m_editors[i], state.texts()[size_t(i)]);
    const int direction = m_directionSelector->findData(state.visualDirection());
    if (m_directionSelector->currentIndex() != direction) {
        const QSignalBlocker block(m_directionSelector);
        m_directionSelector->setCurrentIndex(direction);
    }
    m_directionNote->setText(state.visualDirection() == Rules::kRandomDirection
                                 ? u"默认随机：自研算法会根据商品、海报类型和文案选择最适合的画面方向。"_s
                                 : u"画面方向会作为算法整图设计的构图与背景依据。"_s);
}

// --- width ---

void PosterEditorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The new width is taken from the event and applied at once, so that `render()` has no width
    // left to catch up on.
    m_widthApplied = false;
    applyWidth(event->size().width());
}

void PosterEditorPage::applyWidth(int width) {
    m_widthApplied = true;
    // The toolbar keeps one row while its parts fit beside each other.
    arrangeToolbar(toolbarFitsOneRow(width));

    // In a wide window the panels stand side by side, fill the height and scroll inside
    // themselves. In a narrow one they are stacked at fixed heights and the page scrolls as a
    // whole: with posters that is 680 + 720 + 760 and two gaps of 14, so 2188 pixels.
    const bool wide = width >= kWideLayoutWidth;
    const bool posters = !m_state->generatedPosterAssets().isEmpty();
    m_columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_bodyScroll->setVerticalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    const auto size = [wide](QWidget* panel, int wideWidth, int narrowHeight) {
        if (wide) {
            // A fixed height sets both the minimum and the maximum, so both must be released when
            // coming back from the stacked layout; the widths are released in the same way for the
            // other direction. Otherwise a panel would keep the size of the layout it came from.
            panel->setMinimumHeight(0);
            panel->setMaximumHeight(QWIDGETSIZE_MAX);
            // A width of 0 means the panel has none of its own and shares the free space. The
            // posters panel uses this, so the preview grows with the window.
            if (wideWidth > 0)
                panel->setFixedWidth(wideWidth);
            else {
                panel->setMinimumWidth(0);
                panel->setMaximumWidth(QWIDGETSIZE_MAX);
            }
        } else {
            panel->setMinimumWidth(0);
            panel->setMaximumWidth(QWIDGETSIZE_MAX);
            panel->setFixedHeight(narrowHeight);
        }
    };
    size(m_templatePanel, kTemplatePanelWidth, kTemplatePanelHeight);
    size(m_postersPanel, 0, kPostersPanelHeight);
    size(m_propertyPanel, posters ? kPropertyWidthWithPosters : kPropertyWidthAlone, kPropertyPanelHeight);
    // Without posters a wide row keeps its two panels at their widths and leaves the rest empty.
    m_columnsEnd->setVisible(wide && !posters);
}

// --- the route's page ---

QWidget* createPosterEditorPage(const PageContext& context, QWidget* parent) {
    auto repository = context.container.read(studioRepositoryProvider);
    std::shared_ptr<SessionView> session = context.container.read(sessionViewProvider);
    // The address resolver holds the repository by shared pointer, so the repository lives as long
    // as the page that turns asset addresses into loadable ones.
    auto* page = new PosterEditorPage(
        PosterEditorCalls::of(repository), session->credit(), context.productId,
        [repository](const std::optional<QString>& address) { return repository->resolveAssetUrl(address); },
        parent);
    // The remaining credit shows on the design button and decides whether it can be pressed.
    QObject::connect(session.get(), &SessionView::changed, page, &PosterEditorPage::render);
    return page;
}
