#include "studio/StudioCommon.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "store/Database.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace vornalux::service {

const QString kEngineName = u"Vornalux 自研算法引擎"_s;

QString optionalIso(const Statement& row, int column) {
    return row.isNull(column) ? QString() : isoUtc(row.integer(column));
}

QJsonObject parseObject(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString toText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString toText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The image formats accepted for uploads, recognised by their first bytes, never by the name or the
// declared content type.
QString sniffImage(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return u"png"_s;
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return u"jpg"_s;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return u"webp"_s;
    return {};
}

// Everything an uploaded image must pass before anything is stored: the size limit, a recognised format by
// its bytes, and a picture that actually decodes (Qt's reader also refuses absurd dimensions). The upload
// is read from the disk it was streamed to.
CheckedUpload checkUpload(const IncomingFile& file, qint64 maxBytes) {
    if (file.tooLarge || file.size > maxBytes)
        throw DomainError(DomainError::Kind::TooLarge, u"FILE_TOO_LARGE"_s,
                          u"文件超过 20 MB，请压缩后再上传。"_s);
    if (file.writeFailed)
        throw errors::storageFull();
    QFile in(file.path());
    CheckedUpload checked{in.open(QIODevice::ReadOnly) ? sniffImage(in.read(16)) : QString(), {}};
    if (checked.extension.isEmpty())
        throw DomainError(DomainError::Kind::UnsupportedMedia, u"UNSUPPORTED_FILE_TYPE"_s,
                          u"仅支持 PNG、JPEG、WebP 格式的图片。"_s);
    in.close();
    const QImage decoded(file.path(), checked.extension == u"jpg"_s
                                          ? "JPEG"
                                          : checked.extension.toUpper().toLatin1().constData());
    if (decoded.isNull())
        throw DomainError(DomainError::Kind::UnsupportedMedia, u"UNSUPPORTED_FILE_TYPE"_s,
                          u"图片已损坏或尺寸过大，无法读取。"_s);
    checked.meta = QJsonObject{{u"width"_s, decoded.width()}, {u"height"_s, decoded.height()}};
    return checked;
}

// A display name from whatever the client sent: the last path segment, without control characters,
// bounded. It is only ever shown, never used to build a path.
QString displayName(const QString& clientName, const QString& extension) {
    QString name = clientName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1).trimmed();
    static const QRegularExpression unsafe(u"[\\x00-\\x1f\\x7f]"_s);
    name.remove(unsafe);
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"upload."_s + extension;
    return name.left(120);
}

// Generated images and posters are opaque: writing them without an alpha channel is about a quarter
// faster and smaller. Cut-outs keep theirs.
QByteArray encodePng(const QImage& image, bool opaque) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    (opaque ? image.convertToFormat(QImage::Format_RGB888) : image).save(&buffer, "PNG");
    return bytes;
}

QString safeFilePart(QString text) {
    static const QRegularExpression unsafe(u"[\\\\/:*?\"<>|\\x00-\\x1f]"_s);
    text.replace(unsafe, u"-"_s);
    return text.trimmed().left(40);
}

// Draft names are shown in lists; the product catalogue keeps its own, stricter rules for its names.
QString draftName(const std::optional<QString>& name) {
    if (name && name->size() > 100)
        throw errors::badRequest(u"参数 name 过长，最多 100 个字符。"_s, u"TEXT_TOO_LONG"_s);
    return name.value_or(QString());
}

DomainError productNotFound() {
    return errors::notFound(u"商品不存在"_s, u"PRODUCT_NOT_FOUND"_s);
}
DomainError workspaceNotFound() {
    return errors::notFound(u"商品图工作区不存在"_s, u"IMAGE_WORKSPACE_NOT_FOUND"_s);
}
DomainError assetNotFound() {
    return errors::notFound(u"素材不存在"_s, u"ASSET_NOT_FOUND"_s);
}

QStringList splitPoints(const QString& text) {
    static const QRegularExpression separators(u"[、，,；;\\n]+"_s);
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        if (!piece.trimmed().isEmpty())
            out << piece.trimmed();
    }
    return out;
}

render::ProductFacts factsOf(const Product& product) {
    return render::ProductFacts::fromJson(product.toJson());
}

// Idempotency keys are the client's, but a key only ever names a run of one operation on one subject: the
// same text sent to another operation starts that operation's own run.
QString scopedKey(const char* operation, const QString& subject, const QString& key) {
    if (key.isEmpty())
        return {};
    return QString::fromLatin1(operation) + u'/' + subject + u'/' + key;
}

// Takes back what a job published that will not be paid for: its asset rows go inside the caller's
// transaction; the files are removed by the caller once that has committed.
QStringList withdrawJobAssetsWithin(Connection& db, const QString& account, const QString& jobId, int keep) {
    QStringList urls;
    auto row = db.prepare("SELECT url FROM studio_assets WHERE account_id = ? AND job_id = ? ORDER BY seq "
                          "LIMIT -1 OFFSET ?");
    row.bindAll(account, jobId, keep);
    while (row.step())
        urls << row.text(0);
    auto remove = db.prepare("DELETE FROM studio_assets WHERE id IN (SELECT id FROM studio_assets WHERE "
                             "account_id = ? AND job_id = ? ORDER BY seq LIMIT -1 OFFSET ?)");
    remove.bindAll(account, jobId, keep);
    remove.exec();
    return urls;
}

void removeFiles(FileStore& files, const QStringList& urls) {
    for (const QString& url : urls) {
        if (const auto path = files.pathForAddress(url))
            QFile::remove(*path);
    }
}

StudioAsset readAsset(const Statement& row) {
    return StudioAsset{row.text(0), row.text(1),   row.text(2),
                       row.text(3), row.text(4),   parseObject(row.text(5)),
                       row.text(6), row.integer(7)};
}

QImage loadAssetImage(FileStore& files, const QString& url) {
    const auto path = files.pathForAddress(url);
    return path ? QImage(*path) : QImage();
}

Product requireProduct(ServiceContext& context, const QString& account, const QString& productId) {
    if (productId.trimmed().isEmpty())
        throw errors::badRequest(u"请选择商品。"_s);
    auto product = context.products().find(account, productId);
    if (!product)
        throw productNotFound();
    return *product;
}

} // namespace vornalux::service
