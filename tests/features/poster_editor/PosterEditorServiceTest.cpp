// The poster workbench state against the stand-in service over real HTTP: paid copy and design charged once,
// a repeated design answered from the first, drafts saved, updated and reopened, and the poster saved to a
// chosen file without replacing one that is there.
#include "PosterStudio.h"
#include "features/poster_editor/application/PosterEditorPageState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Field = PosterRules::Field;

namespace {

// The first argument of each emission is the message text, kept in order of arrival. Comparing the
// result with a one-element list therefore checks both the wording and that nothing else was said,
// provided the spy was cleared since the last step.
QStringList notices(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& call : spy)
        out << call.first().toString();
    return out;
}

// Gives an empty optional when no template has the type, so callers verify the result before they
// dereference it.
std::optional<StudioPosterTemplate> templateOfType(const PosterEditorPageState& state, const QString& type) {
    return PosterRules::firstWhereOrNull(state.templates(), [&](const StudioPosterTemplate& t) {
        return PosterRules::posterTypeOf(t) == type;
    });
}

// Passes no options, so the tests wait for loading() to turn false instead of calling
// loadInitial() themselves. Each test declares its PosterStudio before the state, which means the
// state is destroyed first.
std::unique_ptr<PosterEditorPageState> openState(PosterStudio& env, std::optional<QString> productId) {
    auto state =
        std::make_unique<PosterEditorPageState>(PosterEditorCalls::of(env.studio), env.credit(), productId);
    return state;
}

// A file that cannot be opened and an empty file both give an empty array. A comparison with this
// result proves a file exists only when the expected bytes are not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each slot builds its own PosterStudio, so products, drafts and points spent in one test do not
// reach another.
class PosterEditorServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One long run in which each step builds on the one before: the plan feeds the draft, the
    // draft feeds the design, and the last part reopens all of it. Moving a step changes the
    // balances and refresh counts expected after it.
    void copyDesignDraftAndReopen() {
        PosterStudio env;
        // A second product, without a photo, keeps the selection check from passing merely because
        // there was nothing else to open.
        env.addProduct(u"先到的商品"_s, false);
        const StudioProject product = env.addProduct(u"山野冷萃咖啡"_s);
        auto state = openState(env, product.id);
        // Attached before the wait, so a notice raised while the page loads is counted and the
        // check for zero below covers the load too.
        QSignalSpy notice(state.get(), &PosterEditorPageState::notice);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 15000);
        QCOMPARE(notice.size(), 0);
        QCOMPARE(state->selectedProductId(), product.id);
        QVERIFY(!state->templates().isEmpty());
        QCOMPARE(state->selectedTemplateId(), state->templates().first().id);
        QCOMPARE(state->referenceImages().size(), 1);
        QCOMPARE(state->selectedReferenceImageId(), state->referenceImages().first().id);
        QCOMPARE(state->text(Field::Title), u"山野冷萃咖啡"_s);

        // Choosing a poster type leaves the texts as they are.
        const auto newLaunch = templateOfType(*state, u"new_product"_s);
        QVERIFY(newLaunch);
        const PosterRules::Texts before = state->texts();
        state->choosePosterType(*newLaunch);
        QCOMPARE(state->posterType(), u"new_product"_s);
        QCOMPARE(state->texts(), before);

        // Poster copy: 3 points, once, filled in from the new plan.
        const qint64 start = env.remaining();
        awaitTask(state->generatePosterCopy());
        QCOMPARE(notices(notice), QStringList{u"算法生成海报文案已填入右侧内容。"_s});
        QCOMPARE(env.remaining(), start - 3);
        QCOMPARE(env.refreshes, 1);
        QCOMPARE(state->selectedCopyPlanId(), state->copyPlans().first().id);
        const StudioContent plan = state->copyPlans().first();
        // A plan may come without a title, and the page is then expected to show an empty text.
        // The trim matches the page, which does not keep surrounding spaces.
        QCOMPARE(state->text(Field::Title), plan.title.value_or(QString()).trimmed());
        QVERIFY(!state->generatingCopy());

        // The first save creates the draft, the second updates it.
        state->setText(Field::Promotion, u"首发价 39 元"_s);
        notice.clear();
        const auto created = awaitTask(state->saveDraft());
        QVERIFY(created);
        QCOMPARE(notices(notice), QStringList{u"海报草稿已保存。"_s});
        state->setText(Field::Title, u"一杯唤醒清晨"_s);
        const auto updated = awaitTask(state->saveDraft());
        // The same id and a single listed draft together show that the second save updated the
        // first; another create would have left two drafts.
        QCOMPARE(updated->id, created->id);
        QCOMPARE(awaitTask(env.studio->listPosterDrafts(product.id)).size(), 1);
        QCOMPARE(updated->canvasSchema.value(u"title"_s).toString(), u"一杯唤醒清晨"_s);
        QCOMPARE(updated->sourceContentId, plan.id);

        // The design: 9 points, once; the same key again is answered with the first poster, free.
        state->setClock([] { return qint64(1765000000000001); });
        notice.clear();
        awaitTask(state->generateAiDesign());
        QCOMPARE(notices(notice), QStringList{u"算法生成海报已完成，已消耗 9 点服务额度。"_s});
        // 3 points for the copy and 9 for the design make 12. The refresh count has likewise gone
        // from 1 to 2, one for each paid step.
        QCOMPARE(env.remaining(), start - 12);
        QCOMPARE(env.refreshes, 2);
        QVERIFY(state->selectedGeneratedPoster());
        const StudioAsset poster = *state->selectedGeneratedPoster();
        QCOMPARE(poster.assetType, u"poster"_s);
        QCOMPARE(state->generatedPosterAssets().first().id, poster.id);
        QCOMPARE(state->currentDraft()->previewAssetId, poster.id);
        QVERIFY(!state->generating());

        notice.clear();
        awaitTask(state->generateAiDesign());
        QCOMPARE(notices(notice), QStringList{u"已展示此前生成的算法海报。"_s});
        QCOMPARE(env.remaining(), start - 12);
        QCOMPARE(state->selectedGeneratedPoster()->id, poster.id);
        // The repeated answer must not be listed as a second poster, although the page received it
        // twice.
        QCOMPARE(state->generatedPosterAssets().size(), 1);

        // Reopened, the page shows the same canvas and the designed poster.
        const QJsonObject canvas = state->canvasSchema();
        const PosterRules::Texts texts = state->texts();
        auto reopened = openState(env, product.id);
        QTRY_VERIFY_WITH_TIMEOUT(!reopened->loading(), 15000);
        QCOMPARE(reopened->currentDraft()->id, created->id);
        QCOMPARE(reopened->selectedTemplateId(), newLaunch->id);
        QCOMPARE(reopened->selectedCopyPlanId(), plan.id);
        QCOMPARE(reopened->texts(), texts);
        QCOMPARE(reopened->canvasSchema(), canvas);
        QCOMPARE(reopened->selectedGeneratedPoster()->id, poster.id);
    }

    // Moves from a product with a saved draft to one without and back, checking that nothing leaks
    // across and that the draft returns.
    void switchingBackLoadsTheFirstListedDraft() {
        PosterStudio env;
        const StudioProject withPhoto = env.addProduct(u"冷榨山茶油"_s);
        const StudioProject plain = env.addProduct(u"竹纤维毛巾"_s, false);
        // Unknown to the catalogue: the first product the service lists is opened.
        auto state = openState(env, u"prd_unknown"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 15000);
        // Either product may be listed first, so the test compares with the list and then switches
        // explicitly to the one it needs.
        QCOMPARE(state->selectedProductId(), state->products().first().id);
        awaitTask(state->switchProduct(withPhoto.id));
        QCOMPARE(state->selectedProductId(), withPhoto.id);
        QCOMPARE(state->text(Field::Title), u"冷榨山茶油"_s);
        state->setText(Field::Subtitle, u"一滴入魂"_s);
        state->chooseVisualDirection(u"natural"_s);
        const auto saved = awaitTask(state->saveDraft());
        QVERIFY(saved);

        awaitTask(state->switchProduct(plain.id));
        QCOMPARE(state->selectedProductId(), plain.id);
        // The plain product has no draft, so the subtitle and the "natural" direction set above
        // must not carry over: title from its own name, direction back to "random", no image
        // selected.
        QCOMPARE(state->currentDraft(), std::nullopt);
        QCOMPARE(state->text(Field::Title), u"竹纤维毛巾"_s);
        QCOMPARE(state->visualDirection(), u"random"_s);
        QVERIFY(state->referenceImages().isEmpty());
        QCOMPARE(state->selectedAsset(), std::nullopt);

        awaitTask(state->switchProduct(withPhoto.id));
        QCOMPARE(state->currentDraft()->id, saved->id);
        QCOMPARE(state->text(Field::Subtitle), u"一滴入魂"_s);
        // The page showed "random" in between, so "natural" can only have come from the saved
        // draft.
        QCOMPARE(state->visualDirection(), u"natural"_s);
        QCOMPARE(state->selectedReferenceImageId(), state->referenceImages().first().id);
    }

    // The poster is made directly through the studio before the page opens, so the page only has
    // to load and save it. The cases that follow share one folder, and the file count near the end
    // depends on all of them.
    void downloadToAChosenFile() {
        PosterStudio env;
        // The slash cannot stand in a file name. The suggested name checked below has a dash there
        // instead: "山野/冷萃" gives "山野-冷萃-算法生成.png".
        const StudioProject product = env.addProduct(u"山野/冷萃"_s);
        const auto templates = awaitTask(env.studio->listPosterTemplates());
        const auto materials = awaitTask(env.studio->listMaterials(product.id));
        CreatePosterDraftInput input{
            product.id, templates.first().id, u"草稿"_s, {{u"title"_s, u"冷萃"_s}}, {}};
        const StudioPosterDraft draft = awaitTask(env.studio->createPosterDraft(input));
        const StudioPosterGeneration made =
            awaitTask(env.studio->generateAiPoster(u"poster-ai-test"_s, draft.id, materials.first().id));
        const QByteArray posterBytes = awaitTask(env.studio->downloadMaterial(made.asset.id));
        // Needed for the file comparisons below: readAll() returns empty bytes for a missing file,
        // which would match an empty poster.
        QVERIFY(!posterBytes.isEmpty());

        auto state = openState(env, product.id);
        QSignalSpy notice(state.get(), &PosterEditorPageState::notice);
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 15000);
        QCOMPARE(state->selectedGeneratedPoster()->id, made.asset.id);

        QTemporaryDir folder;
        struct Ask {
            QString title;
            QString suggested;
            QStringList extensions;
        };
        QList<Ask> asked;
        // Empty stands for a cancelled dialog. The chooser captures it by reference, so assigning
        // a path here changes what the next download is told.
        std::optional<QString> answer;
        state->setSaveFileChooser([&](QString title, QString suggested,
                                      QStringList extensions) -> QCoro::Task<std::optional<QString>> {
            asked.append({title, suggested, extensions});
            co_return answer;
        });

        // Cancelled: nothing written, nothing said, nothing left busy.
        awaitTask(state->downloadAiPoster());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, u"保存算法生成海报"_s);
        QCOMPARE(asked[0].suggested, u"山野-冷萃-算法生成.png"_s);
        QCOMPARE(asked[0].extensions, (QStringList{u"png"_s, u"jpg"_s, u"jpeg"_s, u"webp"_s}));
        QCOMPARE(notice.size(), 0);
        // Hidden entries are included so that a temporary file left behind would also be noticed.
        QVERIFY(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(!state->generating());

        QStringList confirmations;
        // Starts as a refusal, and the names asked about are recorded, so an unexpected question
        // shows up in the list even when the outcome looks right.
        bool replace = false;
        state->setReplaceConfirmer([&](QString path) -> QCoro::Task<bool> {
            confirmations.append(QFileInfo(path).fileName());
            co_return replace;
        });

        // Typed without an extension: the poster's own is added.
        answer = folder.filePath(u"海报"_s);
        awaitTask(state->downloadAiPoster());
        QCOMPARE(notices(notice), QStringList{u"算法生成海报已保存。"_s});
        QCOMPARE(readAll(folder.filePath(u"海报.png"_s)), posterBytes);
        QVERIFY(confirmations.isEmpty());

        // A file the user chose in the dialog (which asked already) is replaced, whole.
        QFile existing(folder.filePath(u"旧海报.png"_s));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // Content that differs from the poster, so the later comparison tells a replaced file from
        // an untouched one.
        existing.write("keep me");
        existing.close();
        answer = existing.fileName();
        notice.clear();
        awaitTask(state->downloadAiPoster());
        QCOMPARE(notices(notice), QStringList{u"算法生成海报已保存。"_s});
        QCOMPARE(readAll(existing.fileName()), posterBytes);
        QVERIFY(confirmations.isEmpty());

        // The extension added to a typed name makes a name the dialog never asked about: asked here.
        // Declined, nothing is written and nothing said; accepted, the file is replaced.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        answer = folder.filePath(u"旧海报"_s);
        notice.clear();
        awaitTask(state->downloadAiPoster());
        // The question names the file with its extension already added: "旧海报" was typed, "旧海报.png"
        // is asked about.
        QCOMPARE(confirmations, QStringList{u"旧海报.png"_s});
        QCOMPARE(notice.size(), 0);
        QCOMPARE(readAll(existing.fileName()), QByteArray("keep me"));
        replace = true;
        answer = folder.filePath(u"旧海报"_s);
        // The spy needs no clearing here, since the declined attempt was just shown to have said
        // nothing. The two confirmations are the declined one and this one.
        awaitTask(state->downloadAiPoster());
        QCOMPARE(confirmations.size(), 2);
        QCOMPARE(notices(notice), QStringList{u"算法生成海报已保存。"_s});
        QCOMPARE(readAll(existing.fileName()), posterBytes);
        // No renamed copies and no temporary files left beside them.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // A folder that is not there fails with its reason and leaves nothing behind.
        answer = folder.filePath(u"gone/海报.png"_s);
        notice.clear();
        awaitTask(state->downloadAiPoster());
        QCOMPARE(notice.size(), 1);
        // Only the start is compared, because the rest of the message carries the reason for the
        // failure.
        QVERIFY(notice.first().first().toString().startsWith(u"无法写入所选保存文件夹"_s));
        QVERIFY(!state->generating());
    }
};

QTEST_MAIN(PosterEditorServiceTest)
#include "PosterEditorServiceTest.moc"
