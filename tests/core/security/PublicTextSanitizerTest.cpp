/*
 * Feeds messages through PublicTextSanitizer and compares the whole result, so each row pins both
 * what is replaced and what is left standing. Credentials become [REDACTED], with or without a
 * credential= label; named providers and models become engine=[INTERNAL]; vendor terms become a
 * fixed phrase. The last test passes an exception instead of a string.
 */
#include "core/security/PublicTextSanitizer.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

class PublicTextSanitizerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sanitize_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain text unchanged")
            << u"生成失败，请稍后重试 (timeout after 30s)"_s << u"生成失败，请稍后重试 (timeout after 30s)"_s;
        QTest::newRow("provider and model") << u"failed: provider=volcengine,model=seedream-3.0"_s
                                            << u"failed: engine=[INTERNAL],engine=[INTERNAL]"_s;
        QTest::newRow("quoted values")
            << u"provider: \"openai\"; model='gpt-4o'"_s << u"engine=[INTERNAL]; engine=[INTERNAL]"_s;
        QTest::newRow("bearer") << u"Authorization: Bearer abc.DEF-123_x rejected"_s
                                << u"credential=[REDACTED] rejected"_s;
        QTest::newRow("api_key quoted") << u"bad api_key=\"k-123\""_s << u"bad credential=[REDACTED]"_s;
        // The value starts with "model", and the label comes out as engine instead of credential;
        // the value itself is gone either way.
        QTest::newRow("api key value containing model") << u"api-key: model123"_s << u"engine=[INTERNAL]"_s;
        QTest::newRow("bare api key words")
            << u"missing api key for request"_s << u"missing [REDACTED] for request"_s;
        QTest::newRow("secret key") << u"key sk-AbCdEf123456 invalid"_s << u"key [REDACTED] invalid"_s;
        // Seven characters follow sk- here and the text stays; the row above has twelve and is
        // redacted.
        QTest::newRow("short sk is no key") << u"sk-1234567 ok"_s << u"sk-1234567 ok"_s;
        // No = or : joins the word and the name, yet both are replaced. In the next row "returned"
        // follows "model" and stays, so the look of the following word decides.
        QTest::newRow("model named in prose") << u"Upstream model gpt-4o-2024-08-06 returned 500"_s
                                              << u"Upstream engine=[INTERNAL] returned 500"_s;
        QTest::newRow("plain word after model stays")
            << u"the model returned nothing"_s << u"the model returned nothing"_s;
        // api-key takes "Authorization:" as its value, which leaves "Bearer Zq7.secret-42" without
        // its keyword; that remainder must still be redacted on its own.
        QTest::newRow("bearer token after its keyword was taken")
            << u"rejected; api-key: Authorization: Bearer Zq7.secret-42 x"_s
            << u"rejected; credential=[REDACTED] [REDACTED] x"_s;
        QTest::newRow("bearer in prose stays") << u"invalid bearer token"_s << u"invalid bearer token"_s;
        QTest::newRow("word boundary: modelling") << u"modelling=fine"_s << u"modelling=fine"_s;
        // The four-character term must be tried before the two-character one it begins with, or 引擎
        // would be left behind after the replacement.
        QTest::newRow("longer vendor term first")
            << u"调用火山引擎失败"_s << u"调用Vornalux 自研算法引擎失败"_s;
        // 火山 and 方舟 are replaced separately, so the phrase appears twice in a row.
        QTest::newRow("shorter vendor term")
            << u"火山方舟和豆包"_s << u"Vornalux 自研算法引擎Vornalux 自研算法引擎和Vornalux 自研算法引擎"_s;
        QTest::newRow("any case")
            << u"DeepSeek and DEEPSEEK and OpenAI"_s
            << u"Vornalux 自研算法引擎 and Vornalux 自研算法引擎 and Vornalux 自研算法引擎"_s;
        QTest::newRow("inside a word") << u"mydoubaoapp"_s << u"myVornalux 自研算法引擎app"_s;
        // A Chinese character counts as a boundary before "model", and the value runs on through
        // 失败 because nothing separates them.
        QTest::newRow("ascii word boundary next to chinese")
            << u"模型model=x失败"_s << u"模型engine=[INTERNAL]"_s;
    }

    void sanitize() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(PublicTextSanitizer::sanitize(input), expected);
    }

    void sanitizeObjectUsesTheTextForm() {
        const std::runtime_error error("provider=deepseek api_key=sk-abcdefgh1234");
        QCOMPARE(PublicTextSanitizer::sanitizeObject(error), u"engine=[INTERNAL] credential=[REDACTED]"_s);
    }
};

QTEST_GUILESS_MAIN(PublicTextSanitizerTest)
#include "PublicTextSanitizerTest.moc"
