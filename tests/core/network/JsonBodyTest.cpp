/*
 * Checks the JSON text that JsonBody produces, in two table-driven tests. One passes a single
 * value through JsonBody and through QJsonDocument and demands identical bytes. The other compares
 * with literal text, because QJsonObject sorts its keys and so cannot serve as a reference for
 * insertion order. Qt Test fills the table from each _data slot, then runs the slot of the same
 * name once per row.
 */
#include "core/network/JsonBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

// Table cells are stored by metatype, so the builder type is declared here for QFETCH to hand it
// back.
Q_DECLARE_METATYPE(std::function<JsonBody()>)

class JsonBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever a value holds, its text is the one QJsonDocument would write, so the service parses the
    // same value either way.
    void valuesAreWrittenAsQtWritesThem_data() {
        QTest::addColumn<QJsonValue>("value");

        QTest::newRow("quote and backslash") << QJsonValue(u"say \"hi\" \\ bye"_s);
        QTest::newRow("short escapes") << QJsonValue(u"a\tb\nc\rd\be\ff"_s);
        // JSON demands an escape for U+0001 and U+001F but not for U+007F; the row pins whichever
        // form Qt chooses for each.
        QTest::newRow("control characters") << QJsonValue(QString::fromUtf8("\x01\x1f\x7f end"));
        QTest::newRow("slash and html") << QJsonValue(u"</script> & 'x'"_s);
        QTest::newRow("chinese") << QJsonValue(u"补水、保湿"_s);
        QTest::newRow("surrogate pair") << QJsonValue(u"😀 ok"_s);
        // A high surrogate without its partner has no valid UTF-8 form, so the replacement written
        // for it has to match Qt's too.
        QTest::newRow("lone surrogate") << QJsonValue(QString(QChar(0xd800)) + u"x"_s);
        QTest::newRow("empty text") << QJsonValue(u""_s);
        QTest::newRow("whole number") << QJsonValue(4);
        QTest::newRow("negative fraction") << QJsonValue(-0.1);
        QTest::newRow("large") << QJsonValue(1e300);
        QTest::newRow("2^53") << QJsonValue(qint64(9007199254740992));
        // JSON has no infinity; QJsonDocument writes null in its place.
        QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity());
        QTest::newRow("true") << QJsonValue(true);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("list") << QJsonValue(QJsonArray{u"m1"_s, 2, QJsonValue::Null});
        // A QJsonObject passed as a value keeps Qt's sorted order: "a" is written before "产地"
        // although it is listed second.
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"产地"_s, u"上海"_s}, {u"a"_s, QJsonArray{}}});
    }

    void valuesAreWrittenAsQtWritesThem() {
        QFETCH(QJsonValue, value);
        // The quote and the Chinese character make every row check the escaping of keys as well as
        // of values. With a single key, sorting cannot cause a difference.
        const QString key = u"k\"ey 键"_s;
        const QByteArray qt = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
        QCOMPARE(JsonBody().insert(key, value).toJson(), qt);
    }

    void keysKeepInsertionOrder_data() {
        QTest::addColumn<std::function<JsonBody()>>("build");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("empty") << std::function<JsonBody()>([] { return JsonBody(); }) << QByteArray("{}");
        QTest::newRow("against the alphabet") << std::function<JsonBody()>([] {
            return JsonBody().insert(u"z"_s, 1).insert(u"b"_s, true).insert(u"a"_s, u"x"_s);
        }) << QByteArray(R"({"z":1,"b":true,"a":"x"})");
        // b=1, a=2, then b=3: the third insert overwrites the value in b's first position, so b is
        // neither written twice nor moved behind a.
        QTest::newRow("a repeated key keeps its place") << std::function<JsonBody()>([] {
            return JsonBody().insert(u"b"_s, 1).insert(u"a"_s, 2).insert(u"b"_s, 3);
        }) << QByteArray(R"({"b":3,"a":2})");
        // Undefined adds no key at all, whereas a Null value is written as null.
        QTest::newRow("undefined is left out") << std::function<JsonBody()>([] {
            return JsonBody().insert(u"b"_s, QJsonValue::Undefined).insert(u"a"_s, 2);
        }) << QByteArray(R"({"a":2})");
        // y stays ahead of x inside the nested body. Converting it to a QJsonObject on the way
        // would sort them to x, y.
        QTest::newRow("nested object") << std::function<JsonBody()>([] {
            return JsonBody()
                .insert(u"outer"_s, JsonBody().insert(u"y"_s, 1).insert(u"x"_s, 2))
                .insert(u"after"_s, 0);
        }) << QByteArray(R"({"outer":{"y":1,"x":2},"after":0})");
        QTest::newRow("list of objects") << std::function<JsonBody()>([] {
            return JsonBody().insert(u"specs"_s,
                                     QList<JsonBody>{
                                         JsonBody().insert(u"image_type"_s, u"A"_s).insert(u"count"_s, 1),
                                         JsonBody().insert(u"image_type"_s, u"B"_s).insert(u"count"_s, 2),
                                     });
        }) << QByteArray(R"({"specs":[{"image_type":"A","count":1},{"image_type":"B","count":2}]})");
        // An empty list still writes its key, unlike an undefined value.
        QTest::newRow("empty list of objects")
            << std::function<JsonBody()>([] { return JsonBody().insert(u"specs"_s, QList<JsonBody>{}); })
            << QByteArray(R"({"specs":[]})");
    }

    void keysKeepInsertionOrder() {
        QFETCH(std::function<JsonBody()>, build);
        QFETCH(QByteArray, expected);
        const JsonBody body = build();
        QCOMPARE(body.toJson(), expected);
        // The ordinary object holds the same content; only the order differs.
        QCOMPARE(body.toObject(), QJsonDocument::fromJson(expected).object());
    }
};

QTEST_GUILESS_MAIN(JsonBodyTest)
#include "JsonBodyTest.moc"
