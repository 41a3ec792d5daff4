#include "shared/kit/ErrorText.h"

#include "core/json/JsonReader.h"
#include "core/security/PublicTextSanitizer.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const JsonReadError&) {
        // An answer of the wrong shape: the key it names means nothing to the user.
        return u"服务返回的数据有误，请稍后重试。"_s;
    } catch (const std::exception& e) {
        const QString text = PublicTextSanitizer::sanitizeObject(e);
        // A message that needed internals taken out was written for the service's own logs (an upstream
        // failure naming its engine and key); what is left of it reads as a fragment.
        if (text.contains(u"[REDACTED]"_s) || text.contains(u"[INTERNAL]"_s))
            return u"服务暂时无法完成请求，请稍后重试。"_s;
        return text;
    } catch (...) {
        return u"未知错误"_s;
    }
}
