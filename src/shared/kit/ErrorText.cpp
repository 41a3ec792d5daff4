/*
 * Rethrows the held exception, which must not be null, so that the catch clauses can sort it by
 * type.
 */
#include "shared/kit/ErrorText.h"

#include "core/security/PublicTextSanitizer.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return PublicTextSanitizer::sanitizeObject(e);
    } catch (...) {
        return u"未知错误"_s;
    }
}
