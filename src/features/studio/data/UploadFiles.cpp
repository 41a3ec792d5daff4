#include "features/studio/data/UploadFiles.h"

#include "core/async/OffThread.h"
#include "core/network/ApiException.h"
#include "core/security/PublicTextSanitizer.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#ifdef VORNALUX_HAVE_LIBHEIF
#include <libheif/heif.h>
#endif

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace UploadFiles {

namespace {

enum class Kind { None, Png, Jpeg, Webp, Gif, Bmp, Heif };

// Recognised by the first bytes, never by the name: a renamed document stays a document.
Kind kindOf(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return Kind::Png;
    if (head.startsWith("\xFF\xD8\xFF"))
        return Kind::Jpeg;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Kind::Webp;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Kind::Gif;
    if (head.startsWith("BM"))
        return Kind::Bmp;
    // An ISO media file whose major brand is one of the still-image brands phones write.
    static const std::array<QByteArray, 8> heifBrands{"heic", "heix", "hevc", "hevx",
                                                      "heim", "heis", "mif1", "msf1"};
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp" &&
        std::find(heifBrands.begin(), heifBrands.end(), head.mid(8, 4)) != heifBrands.end())
        return Kind::Heif;
    return Kind::None;
}

[[noreturn]] void refuse(const QString& message) {
    throw ApiException(message);
}

QString unreadable(const QString& name) {
    return u"无法读取图片“%1”，它可能已损坏。"_s.arg(name);
}

#ifdef VORNALUX_HAVE_LIBHEIF
// The primary image, with the rotation and mirroring the file asks for already applied (libheif's default).
QImage decodeHeif(const QString& path, const QString& name) {
    struct Context {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Context() {
            if (image)
                heif_image_release(image);
            if (handle)
                heif_image_handle_release(handle);
            heif_context_free(context);
        }
    } heif;
    const QByteArray file = QFile::encodeName(path);
    if (heif_context_read_from_file(heif.context, file.constData(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(heif.context, &heif.handle).code != heif_error_Ok)
        refuse(unreadable(name));
    const bool alpha = heif_image_handle_has_alpha_channel(heif.handle);
    if (heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        refuse(unreadable(name));
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(heif.image, heif_channel_interleaved);
    const int height = heif_image_get_height(heif.image, heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        refuse(unreadable(name));
    // Copied: the pixels belong to the heif image released on return.
    return QImage(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
        .copy();
}
#endif

// Upright (the EXIF orientation applied), and already no larger than `kMaxSide` where the reader can
// decode at a smaller size: a 50-megapixel photo is never held at full size.
QImage decodeUpright(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    return reader.read();
}

bool seeThrough(const QImage& image) {
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

struct Fitted {
    QByteArray bytes;
    QSize size;
};

// The largest long side up to `kMaxSide`, at the best quality that keeps the file under the limit: the
// quality gives way first (JPEG), then the size, a quarter at a time.
Fitted fit(const QImage& image, bool png) {
    static constexpr std::array qualities{90, 82, 72, 60};
    int side = std::min(kMaxSide, std::max(image.width(), image.height()));
    while (side >= 64) {
        const QImage scaled = std::max(image.width(), image.height()) > side
                                  ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image;
        if (png) {
            QByteArray bytes = encoded(scaled, "PNG", -1);
            if (!bytes.isEmpty() && bytes.size() <= kMaxBytes)
                return {std::move(bytes), scaled.size()};
        } else {
            const QImage opaque = scaled.convertToFormat(QImage::Format_RGB32);
            for (int quality : qualities) {
                QByteArray bytes = encoded(opaque, "JPEG", quality);
                if (!bytes.isEmpty() && bytes.size() <= kMaxBytes)
                    return {std::move(bytes), scaled.size()};
            }
        }
        side = side * 3 / 4;
    }
    return {};
}

} // namespace

bool readsHeic() {
#ifdef VORNALUX_HAVE_LIBHEIF
    return true;
#else
    return false;
#endif
}

Prepared prepareNow(const QString& path) {
    const QFileInfo info(path);
    const QString name = PublicTextSanitizer::sanitize(info.fileName());
    if (!info.exists() || !info.isFile())
        refuse(u"找不到所选图片“%1”，它可能已被移动或删除。"_s.arg(name));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(u"无法读取所选图片“%1”，请检查文件权限。"_s.arg(name));
    const Kind kind = kindOf(file.read(16));
    file.close();
    if (kind == Kind::None)
        refuse(u"“%1”不是图片文件，请选择 PNG、JPEG 或 WebP 图片。"_s.arg(name));
    const bool overLimit = info.size() > kMaxBytes;

    // A file within the limit in a format the service takes keeps its bytes, unless it has more pixels
    // than the service works with.
    if (kind != Kind::Heif && kind != Kind::Webp && !overLimit) {
        const QSize size = QImageReader(path).size();
        if (!size.isValid() || std::max(size.width(), size.height()) <= kMaxSide)
            return {path, info.fileName(), {}, {}};
    }

    QImage image;
    if (kind == Kind::Heif) {
#ifdef VORNALUX_HAVE_LIBHEIF
        image = decodeHeif(path, name);
#else
        refuse(u"当前版本无法读取 HEIC 照片“%1”，请先转换为 JPEG 后再上传。"_s.arg(name));
#endif
    } else {
        image = decodeUpright(path);
    }
    // A WebP this machine has no plugin for still goes as it is when it fits: the service reads WebP.
    if (image.isNull() && kind == Kind::Webp && !overLimit)
        return {path, info.fileName(), {}, {}};
    // What we cannot read ourselves the service would not read either; one too big also cannot go as it is.
    if (image.isNull())
        refuse(overLimit ? u"文件超过 20 MB，请压缩后再上传。"_s : unreadable(name));
    const QSize stored = kind == Kind::Heif ? image.size() : QImageReader(path).size();
    const int originalSide = std::max(stored.width(), stored.height());

    const bool png = seeThrough(image);
    const Fitted fitted = fit(image, png);
    if (fitted.bytes.isEmpty())
        refuse(overLimit ? u"文件超过 20 MB，请压缩后再上传。"_s : unreadable(name));

    auto scratch = std::make_shared<QTemporaryDir>();
    const QString sentName = info.completeBaseName() + (png ? u".png"_s : u".jpg"_s);
    const QString copy =
        scratch->isValid() ? scratch->filePath(u"upload"_s + (png ? u".png"_s : u".jpg"_s)) : QString();
    QFile out(copy);
    if (copy.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(fitted.bytes) != fitted.bytes.size() ||
        !out.flush())
        refuse(u"无法准备图片“%1”，请检查磁盘空间。"_s.arg(name));
    out.close();

    QString notice;
    if (std::max(fitted.size.width(), fitted.size.height()) < originalSide)
        notice = u"照片“%1”较大，已缩小为 %2×%3 后上传。"_s.arg(name, QString::number(fitted.size.width()),
                                                                QString::number(fitted.size.height()));
    else if (overLimit)
        notice = u"照片“%1”超过 20 MB，已压缩后上传。"_s.arg(name);
    return {copy, sentName, notice, std::move(scratch)};
}

QCoro::Task<Prepared> prepare(QString path) {
    // Held in a named task, never a temporary in the await: the compiler frees a temporary's captures twice.
    auto work = OffThread::run([path] { return prepareNow(path); });
    co_return co_await std::move(work);
}

} // namespace UploadFiles
