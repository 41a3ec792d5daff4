/*
 * Drives ApiClient over HTTP against a TestHttpServer and checks both what the caller gets back
 * and what the server received. Each test registers answers for a method and path, builds a client
 * with makeClient, awaits its tasks, then reads the server's request log. Client, secure storage
 * and the test itself share one preferences object, so a setting or session changed mid-test
 * reaches the running client. The session tests follow one path: a 401 for the stored token, a
 * refresh, and one repeat with the new token. Server, storage and notifier are rebuilt for each
 * data row.
 */
#include "core/network/ApiClient.h"
#include "core/config/AppConfig.h"
#include "core/json/JsonReader.h"
#include "core/logging/AppLogger.h"
#include "core/network/ApiException.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "core/storage/SessionRecords.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using Response = TestHttpServer::Response;
using Request = TestHttpServer::Request;

// Qt Test keeps the cells of a data table by meta type, so the types used as columns with
// addColumn and read back with QFETCH are declared here.
Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(AppEnvironment)

namespace {

// Stands in for an error without a code, so that a missing code and an empty one compare as
// different in the tables.
const QString kNoCode = QStringLiteral("<none>");

// Holds a server answer until the test has staged what should happen meanwhile. The wait is bounded so a
// failing test can never keep the server from stopping.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    // The predicate covers a release that came before the wait, which then returns at once, and
    // wake-ups without a release. The result is not looked at: after 10 seconds the handler simply
    // goes on and answers.
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, 10s, [this] { return open; });
    }
    void release() {
        {
            // The flag changes under the mutex so that a waiter cannot check it, miss the change
            // and then sleep through the notification.
            std::lock_guard lock(mutex);
            open = true;
        }
        // Several server workers may wait on one gate, as the held generation requests do, so one
        // notification would not be enough.
        opened.notify_all();
    }
};

// A copy of what an ApiException carried, so that a test can compare it after the catch block has
// ended.
struct Failure {
    QString message;
    QString code;
    ApiException::Kind kind;
};

// Runs a task to its end and turns an ApiException into a value; an empty optional means the call
// succeeded, and its result is dropped. Other exceptions, such as JsonReadError, pass through to
// the test. The task is consumed, so a caller that keeps tasks in variables must move them in and
// not await them again.
template <class T>
std::optional<Failure> failureOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return Failure{error.message(), error.code().value_or(kNoCode), error.kind()};
    }
    return std::nullopt;
}

// Awaits a task nobody else holds and notes the size of the list it brought.
QCoro::Task<void> sizeWhenDone(QCoro::Task<QJsonValue> task, qsizetype* size) {
    // The task is a by-value parameter and so lives in this coroutine's frame, not with the
    // caller. The size pointer is written after the await, so its target must still exist then.
    const QJsonValue value = co_await std::move(task);
    *size = value.toArray().size();
}

// Used both for the session put into storage and for the data of the refresh answer, which keeps
// the two in the same shape. The default device id is the one the refresh request is later
// expected to send.
QJsonObject deviceSessionJson(const QString& token, const QString& deviceId = QStringLiteral("dev-1")) {
    return QJsonObject{{QStringLiteral("license_token"), token},
                       {QStringLiteral("expires_at"), QStringLiteral("2030-01-01T00:00:00Z")},
                       {QStringLiteral("device"), QJsonObject{{QStringLiteral("device_id"), deviceId}}}};
}

// QJsonDocument can hold just an array or an object at the top, so a bare number or text would
// print as {}. QJsonObject keeps its keys sorted, so expected strings in the tables must list keys
// in that order, for example id before pad.
QByteArray compact(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Sends the given bytes without an envelope, which lets a test serve broken JSON, HTML or an
// answer of an exact size.
Response rawAnswer(int status, const QByteArray& body, const QByteArray& contentType = "application/json") {
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

// Leaves the client waiting until its receive limit ends the request, which is reported with the
// timeout kind.
Response hanging() {
    Response response;
    response.hang = true;
    return response;
}

// Gives the same message and code as a hanging answer but the network kind, so the kind is what
// tells the two apart.
Response dropped() {
    Response response;
    response.dropConnection = true;
    return response;
}

// The names in the request log are in lower case. A missing header comes back as an empty string,
// so tests that must prove its absence ask contains on the headers instead.
QString authorizationOf(const Request& request) {
    return request.headers.value(QStringLiteral("authorization"));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name. The members below are replaced by init before each row, so rows cannot see each
// other's sessions, settings or requests.
class ApiClientTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestHttpServer> m_server;
    // Holds the preferences file and the files that the upload tests write, and removes them when
    // the next init replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<SecureTokenStorage> m_storage;
    std::shared_ptr<SessionInvalidationNotifier> m_notifier;
    // Owned by the fixture rather than by the test, so a test can drop the client with reset while
    // its requests still run.
    std::unique_ptr<ApiClient> m_client;

    // Builds the client under test and replaces the previous one, so a reference from an earlier
    // call is no longer valid. The tests rely on the order of the time limits: the first is for
    // connecting, the last for receiving. With {5s, 5s, 300ms}, a server that stays silent fails
    // the call after about 300 ms.
    ApiClient& makeClient(ApiTimeouts timeouts = {10s, 10s, 10s},
                          AppEnvironment environment = AppEnvironment::production, ApiLimits limits = {}) {
        AppConfig config;
        config.environment = environment;
        // This is just the fallback address: a server address stored in the preferences takes its
        // place, which some tests use to point the client elsewhere.
        config.apiBaseUrl = m_server->baseUrl();
        m_client =
            std::make_unique<ApiClient>(config, m_preferences, m_storage, m_notifier, timeouts, limits);
        return *m_client;
    }

    void storeSession(const QString& token) {
        // Awaited, so the token is in storage before the caller sends its next request or opens a
        // gate.
        awaitTask(m_storage->saveSession(DeviceSession::fromJson(deviceSessionJson(token))));
    }

    std::optional<QString> storedToken() { return awaitTask(m_storage->readSessionToken()); }

    // Compares the path alone, because the query is kept in a field of its own. The order of the
    // log is kept, so last() is the newest request to that path.
    QList<Request> requestsTo(const QString& path) const {
        QList<Request> matching;
        for (const Request& request : m_server->requests())
            if (request.path == path)
                matching.append(request);
        return matching;
    }

    // "/api/items" answers 401 to every token but "renewed"; the refresh endpoint hands out "renewed".
    void serveExpiringToken() {
        // One getJson with an outdated token makes three requests here: items with 401, the
        // refresh, and items again with the new token. Tests that need another answer register the
        // same method and path once more afterwards and rely on the later handler taking over.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/items"), [](const Request& request) {
            if (authorizationOf(request) == QLatin1StringView("Bearer renewed"))
                return TestHttpServer::envelope(QJsonObject{{QStringLiteral("ok"), true}});
            return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"));
        });
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/license/refresh"), [](const Request&) {
            return TestHttpServer::envelope(deviceSessionJson(QStringLiteral("renewed")));
        });
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data table.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_preferences = std::make_shared<AppPreferences>(m_dir->filePath(QStringLiteral("preferences.ini")));
        // A new key store each time means no session exists until a test calls storeSession. The
        // storage gets the same preferences object as the client.
        m_storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), m_preferences);
        m_notifier = std::make_shared<SessionInvalidationNotifier>();
    }

    void cleanup() {
        // Also runs after a failed test. The reset does nothing when a test dropped the client
        // itself or, like baseUrl, never built one here. The client has to go before the server it
        // talks to.
        m_client.reset();
        // The client's network manager goes on the next loop turn; its idle connections would otherwise hold
        // the server's workers until their keep-alive ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    // Each row ends in one of three ways: a result in data, an ApiException described by message
    // and code, or a JsonReadError marked by readError. An empty data cell means that a failure is
    // expected.
    void unwrapEnvelope_data() {
        QTest::addColumn<QByteArray>("body"); // empty: no body at all
        QTest::addColumn<QByteArray>("data"); // expected result, compact JSON; empty when it fails
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("readError");

        QTest::newRow("object") << QByteArray(R"({"success":true,"data":{"id":"p1"}})")
                                << QByteArray(R"({"id":"p1"})") << QString() << QString() << false;
        QTest::newRow("empty array") << QByteArray(R"({"success":true,"data":[]})") << QByteArray("[]")
                                     << QString() << QString() << false;
        // A bare value is wrapped so that the caller gets an object: 5 becomes {"value":5}, and
        // text is treated the same way.
        QTest::newRow("number") << QByteArray(R"({"success":true,"data":5})") << QByteArray(R"({"value":5})")
                                << QString() << QString() << false;
        QTest::newRow("text") << QByteArray(R"({"success":true,"data":"ok"})")
                              << QByteArray(R"({"value":"ok"})") << QString() << QString() << false;
        // A success without data is no failure; the missing value shows up as null inside the same
        // wrapper.
        QTest::newRow("no data") << QByteArray(R"({"success":true})") << QByteArray(R"({"value":null})")
                                 << QString() << QString() << false;
        QTest::newRow("bare failure") << QByteArray(R"({"success":false})") << QByteArray()
                                      << QStringLiteral("请求失败，请稍后重试。") << kNoCode << false;
        // Only the boolean true counts as success, so the text "true" is handled like a failure
        // without an error object.
        QTest::newRow("success not true") << QByteArray(R"({"success":"true","data":{}})") << QByteArray()
                                          << QStringLiteral("请求失败，请稍后重试。") << kNoCode << false;
        QTest::newRow("service error")
            << QByteArray(R"({"success":false,"error":{"code":"QUOTA","message":"额度不足"}})")
            << QByteArray() << QStringLiteral("额度不足") << QStringLiteral("QUOTA") << false;
        // A code survives without a message; the general text fills the gap.
        QTest::newRow("code without message")
            << QByteArray(R"({"success":false,"error":{"code":"X","details":{"a":1}}})") << QByteArray()
            << QStringLiteral("请求失败，请稍后重试。") << QStringLiteral("X") << false;
        // Each key=value pair that names an internal supplier or model is replaced on its own, and
        // the text around the pairs, here the comma and the last word, stays as it was.
        QTest::newRow("scrubbed message")
            << QByteArray(R"({"success":false,"error":{"message":"provider=openai, model=gpt 失败"}})")
            << QByteArray() << QStringLiteral("engine=[INTERNAL], engine=[INTERNAL] 失败") << kNoCode
            << false;
        // An envelope must be an object. An array or no body at all is reported as an empty
        // answer, not as a parse error.
        QTest::newRow("array body") << QByteArray("[1,2]") << QByteArray()
                                    << QStringLiteral("服务端返回为空。") << kNoCode << false;
        QTest::newRow("no body") << QByteArray() << QByteArray() << QStringLiteral("服务端返回为空。")
                                 << kNoCode << false;
        // In this and the next two rows the envelope is an object but a field has the wrong type.
        // That is a JsonReadError, which keeps a broken contract apart from a failure the service
        // reported.
        QTest::newRow("error not an object") << QByteArray(R"({"success":false,"error":"boom"})")
                                             << QByteArray() << QString() << QString() << true;
        QTest::newRow("message not text") << QByteArray(R"({"success":false,"error":{"message":5}})")
                                          << QByteArray() << QString() << QString() << true;
        QTest::newRow("code not text") << QByteArray(R"({"success":false,"error":{"message":"m","code":7}})")
                                       << QByteArray() << QString() << QString() << true;
    }

    // Calls the static unwrapEnvelope directly, with no server involved, and sorts the outcome by
    // which way the call left the try block.
    void unwrapEnvelope() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, readError);

        const QJsonDocument document = QJsonDocument::fromJson(body);
        // A missing body is passed as an undefined value. It must be chosen by the bytes, since an
        // empty document would otherwise turn into an empty object and test another case.
        const QJsonValue value = body.isEmpty()       ? QJsonValue(QJsonValue::Undefined)
                                 : document.isArray() ? QJsonValue(document.array())
                                                      : QJsonValue(document.object());
        try {
            const QJsonValue result = ApiClient::unwrapEnvelope(value);
            // Reaching this line means nothing was thrown, so a row with an empty data cell has to
            // fail here.
            QVERIFY2(!data.isEmpty(), "expected a failure");
            QCOMPARE(compact(result), data);
        } catch (const ApiException& error) {
            // An ApiException is wrong both for a row with a result and for a row that expects a
            // read error.
            QVERIFY2(data.isEmpty() && !readError, qPrintable(error.message()));
            QCOMPARE(error.message(), message);
            QCOMPARE(error.code().value_or(kNoCode), code);
        } catch (const JsonReadError&) {
            QVERIFY(readError);
        }
    }

    // The same rules as for envelopes, now through a whole request, where the HTTP status also has
    // a say. The kind is what callers can branch on without looking at texts.
    void failureConversion_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<ApiException::Kind>("kind");
        using Kind = ApiException::Kind;

        QTest::newRow("error object")
            << TestHttpServer::failure(400, QStringLiteral("BAD"), QStringLiteral("参数错误"))
            << QStringLiteral("参数错误") << QStringLiteral("BAD") << Kind::service;
        // The code comes from the body and the message is the general one; the status 500 is not
        // mentioned because an error object was found.
        QTest::newRow("error object without message")
            << rawAnswer(500, R"({"error":{"code":"E500"}})") << QStringLiteral("请求失败，请稍后重试。")
            << QStringLiteral("E500") << Kind::service;
        // The header name, the scheme and the token are replaced together by one marker, while the
        // words after them remain.
        QTest::newRow("error with credential")
            << TestHttpServer::failure(500, QStringLiteral("UPSTREAM"),
                                       QStringLiteral("Authorization: Bearer abc.def 失败"))
            << QStringLiteral("credential=[REDACTED] 失败") << QStringLiteral("UPSTREAM") << Kind::service;
        // A body with a detail text instead of an error object gets a fixed code, and the kind
        // follows from the status, here 404.
        QTest::newRow("detail") << rawAnswer(404, R"({"detail":"商品不存在"})")
                                << QStringLiteral("商品不存在") << QStringLiteral("ACCOUNT_REQUEST_ERROR")
                                << Kind::notFound;
        QTest::newRow("detail naming a vendor")
            << rawAnswer(422, R"({"detail":"DeepSeek 超时"})") << QStringLiteral("Vornalux 自研算法引擎 超时")
            << QStringLiteral("ACCOUNT_REQUEST_ERROR") << Kind::service;
        // An empty detail counts as none. The row then falls to the last resort, a message built
        // from the status and another fixed code, as the HTML page below does.
        QTest::newRow("empty detail")
            << rawAnswer(404, R"({"detail":""})") << QStringLiteral("请求失败（HTTP 404）。")
            << QStringLiteral("REQUEST_ERROR") << Kind::notFound;
        QTest::newRow("html error page")
            << rawAnswer(502, "<html>bad gateway</html>", "text/html")
            << QStringLiteral("请求失败（HTTP 502）。") << QStringLiteral("REQUEST_ERROR") << Kind::service;
        // The HTTP status says success but the envelope does not, and the envelope decides.
        QTest::newRow("envelope failure with 200")
            << TestHttpServer::json(
                   200, QJsonObject{{QStringLiteral("success"), false},
                                    {QStringLiteral("error"),
                                     QJsonObject{{QStringLiteral("code"), QStringLiteral("NOPE")}}}})
            << QStringLiteral("请求失败，请稍后重试。") << QStringLiteral("NOPE") << Kind::service;
        // A successful status with a body that is not JSON is the reading kind and has no code,
        // unlike the error statuses above.
        QTest::newRow("plain text 200") << rawAnswer(200, "ok", "text/plain")
                                        << QStringLiteral("服务端返回为空。") << kNoCode << Kind::reading;
        QTest::newRow("dropped connection") << dropped() << QStringLiteral("服务连接失败，请稍后重试。")
                                            << QStringLiteral("NETWORK_ERROR") << Kind::network;
        QTest::newRow("refused outright")
            << TestHttpServer::failure(403, QStringLiteral("FORBIDDEN"), QStringLiteral("无权访问"))
            << QStringLiteral("无权访问") << QStringLiteral("FORBIDDEN") << Kind::unauthorised;
        // Needs the short receive limit set in the test below; message and code match the dropped
        // connection, only the kind differs.
        QTest::newRow("hang") << hanging() << QStringLiteral("服务连接失败，请稍后重试。")
                              << QStringLiteral("NETWORK_ERROR") << Kind::timeout;
    }

    void failureConversion() {
        QFETCH(Response, answer);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(ApiException::Kind, kind);
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/thing"),
                     [answer](const Request&) { return answer; });
        // The limit of 400 ms keeps the hanging row short. The other rows are answered or dropped
        // at once and do not come near it.
        ApiClient& client = makeClient({5s, 5s, 400ms});

        // No session is stored, so the outcome depends on the answer alone and no refresh takes
        // part.
        const auto failure = failureOf(client.getJson(QStringLiteral("thing")));
        QVERIFY(failure);
        QCOMPARE(failure->message, message);
        QCOMPARE(failure->code, code);
        QCOMPARE(failure->kind, kind);
    }

    // Answers past a few dozen kilobytes are parsed on a worker; they must read exactly as small ones do.
    void largeAnswersReadLikeSmallOnes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("raw");        // read by postRawJson instead of getJson
        QTest::addColumn<QByteArray>("data"); // compact JSON expected; empty when it fails
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");

        // 40 KiB of padding lifts even a tiny object above the 32 KiB that the test checks for.
        const QByteArray pad = "\"pad\":\"" + QByteArray(40 * 1024, 'x') + "\",";
        QByteArray list = "[";
        for (int i = 0; i < 3000; ++i)
            list += "{\"id\":\"p-" + QByteArray::number(i) + "\"},";
        // Each entry ends in a comma, so the last comma is overwritten with the closing bracket,
        // which gives valid JSON. The 3000 entries come to 46891 bytes.
        list.back() = ']';
        const QByteArray listEnvelope = "{\"success\":true,\"data\":" + list + '}';
        QTest::newRow("list, order kept") << listEnvelope << false << list << QString() << QString();
        // The body has pad first and the expected text has id first, because QJsonObject sorts its
        // keys. Only arrays keep the order in which they were sent.
        QTest::newRow("object") << "{\"success\":true,\"data\":{" + pad + "\"id\":\"p1\"}}" << false
                                << "{\"id\":\"p1\",\"pad\":\"" + QByteArray(40 * 1024, 'x') + "\"}"
                                << QString() << QString();
        QTest::newRow("service error")
            << "{" + pad + "\"success\":false,\"error\":{\"code\":\"QUOTA\",\"message\":\"额度不足\"}}"
            << false << QByteArray() << QStringLiteral("额度不足") << QStringLiteral("QUOTA");
        // Without its last brace the body no longer parses. The caller sees the same failure as
        // for an empty answer and no partial list.
        QTest::newRow("cut short") << listEnvelope.left(listEnvelope.size() - 1) << false << QByteArray()
                                   << QStringLiteral("服务端返回为空。") << kNoCode;
        QTest::newRow("array body") << list << false << QByteArray() << QStringLiteral("服务端返回为空。")
                                    << kNoCode;
        QTest::newRow("raw object") << "{" + pad + "\"token\":\"t\"}" << true
                                    << "{\"pad\":\"" + QByteArray(40 * 1024, 'x') + "\",\"token\":\"t\"}"
                                    << QString() << QString();
        // postRawJson skips the envelope but still has to return an object, so an array is refused
        // here too.
        QTest::newRow("raw array") << list << true << QByteArray() << QStringLiteral("服务端返回为空。")
                                   << kNoCode;
    }

    void largeAnswersReadLikeSmallOnes() {
        QFETCH(QByteArray, body);
        QFETCH(bool, raw);
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // Guards the table: a row that shrank below this size would pass without testing a large
        // answer.
        QVERIFY(body.size() > 32 * 1024);
        const Response answer = rawAnswer(200, body);
        // The raw rows use POST and the others GET, so one answer for whatever is asked serves
        // both.
        m_server->setFallback([answer](const Request&) { return answer; });
        ApiClient& client = makeClient();
        try {
            // Both calls are brought to one type so that the same comparison fits them. Only
            // ApiException is caught; a read error would end the test as an unexpected exception.
            const QJsonValue result =
                raw ? QJsonValue(awaitTask(client.postRawJson(QStringLiteral("thing"), QJsonObject{})))
                    : awaitTask(client.getJson(QStringLiteral("thing")));
            QVERIFY2(!data.isEmpty(), "expected a failure");
            QCOMPARE(compact(result), data);
        } catch (const ApiException& error) {
            QVERIFY2(data.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.message(), message);
            QCOMPARE(error.code().value_or(kNoCode), code);
        }
    }

    // The caller and the client both gone while a large answer is parsed: the parse ends unobserved.
    void largeAnswerOutlivesItsCaller() {
        // 5000 entries make about 79 KB, well over the size that the test above counts as large.
        QByteArray list = "[";
        for (int i = 0; i < 5000; ++i)
            list += "{\"id\":\"p-" + QByteArray::number(i) + "\"},";
        list.back() = ']';
        const Response answer = rawAnswer(200, "{\"success\":true,\"data\":" + list + '}');
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/list"),
                     [answer](const Request&) { return answer; });
        // Minus one differs from the zero that an empty list would give, so the last check proves
        // that the coroutine ran to its end. The variable sits outside the block because it is
        // written after the block is left.
        qsizetype read = -1;
        {
            auto watched = sizeWhenDone(makeClient().getJson(QStringLiteral("list")), &read);
            // Waits until the request is in the server's log, so the client is dropped with a
            // request under way and not before it was sent.
            QTRY_COMPARE(m_server->requests().size(), 1);
            m_client.reset();
        }
        // The wait keeps the event loop turning, which the answer needs in order to arrive and be
        // read now that nobody awaits the task.
        QTRY_COMPARE(read, qsizetype(5000));
    }

    // The status says failure, but the error object itself has the wrong shape: its message is an
    // array. The shape error wins and reaches the caller as it is.
    void malformedErrorBodyIsReadingFailure() {
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/thing"),
                     [](const Request&) { return rawAnswer(400, R"({"error":{"message":["a"]}})"); });
        ApiClient& client = makeClient();
        // failureOf would not help here, since it catches ApiException and lets JsonReadError
        // through.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, awaitTask(client.getJson(QStringLiteral("thing"))));
    }

    // Shows that a connection that is refused ends like one that is dropped, with the same code
    // and message.
    void refusedConnectionIsNetworkError() {
        QString closedBase;
        {
            // The server is started just to obtain an address and is stopped at the end of the
            // block, so nothing listens there any more.
            TestHttpServer gone;
            closedBase = gone.baseUrl();
        }
        // makeClient puts the address of the running server into the configuration; the stored
        // address overrides it.
        m_preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), closedBase);
        ApiClient& client = makeClient();
        const auto failure = failureOf(client.getJson(QStringLiteral("health")));
        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("NETWORK_ERROR"));
        QCOMPARE(failure->message, QStringLiteral("服务连接失败，请稍后重试。"));
    }

    // A request without a body (a cancel) that goes out on a connection kept open from an earlier answer: its
    // silence is limited like any other's, so a cancel that never answers does not spin for minutes.
    void bodilessRequestOnAKeptConnectionTimesOut_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("GET") << QByteArray("GET");
    }
    void bodilessRequestOnAKeptConnectionTimesOut() {
        QFETCH(QByteArray, method);
        // This first request is answered normally so that a connection is left open for the second
        // one to use.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/jobs"),
                     [](const Request&) { return TestHttpServer::envelope(QJsonArray{}); });
        m_server->on(QString::fromLatin1(method), QStringLiteral("/api/jobs/j1/cancel"),
                     [](const Request&) { return hanging(); });
        // Only the receive limit is short. If it did not apply to the second request, the call
        // would hang instead of failing after about 300 ms.
        ApiClient& client = makeClient({5s, 5s, 300ms});
        (void)awaitTask(client.getJson(QStringLiteral("jobs")));
        const auto failure = failureOf(method == "POST" ? client.postJson(QStringLiteral("jobs/j1/cancel"))
                                                        : client.getJson(QStringLiteral("jobs/j1/cancel")));
        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("NETWORK_ERROR"));
        // A POST still says it has no body, so that a server does not wait for one.
        if (method == "POST")
            QCOMPARE(m_server->requests().last().headers.value(QStringLiteral("content-length")),
                     QStringLiteral("0"));
    }

    // The long generation requests give one request more time; the override must replace the default.
    void perRequestTimeoutOverridesDefault() {
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/slow"),
                     [](const Request&) { return hanging(); });
        // The delay of 600 ms lies between the client's default of 300 ms and the 10 s given to
        // one call below, so the same answer is too late for one and in time for the other.
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/late"), [](const Request&) {
            Response response = TestHttpServer::envelope(QJsonObject{{QStringLiteral("done"), true}});
            response.delay = 600ms;
            return response;
        });
        ApiClient& client = makeClient({5s, 5s, 300ms});

        RequestOptions shorter;
        shorter.receiveTimeout = 50ms;
        const auto failure = failureOf(client.postJson(QStringLiteral("slow"), QJsonObject{}, shorter));
        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("NETWORK_ERROR"));

        // This half proves that the override replaces the default: had 300 ms still applied, the
        // answer after 600 ms would be a failure.
        RequestOptions longer;
        longer.receiveTimeout = 10s;
        const QJsonValue result = awaitTask(client.postJson(QStringLiteral("late"), QJsonObject{}, longer));
        QCOMPARE(result.toObject().value(QLatin1StringView("done")).toBool(), true);
        // The same path without options fails, so the longer limit held for its own call and did
        // not stay with the client.
        QVERIFY(failureOf(client.postJson(QStringLiteral("late"), QJsonObject{})));
    }

    // Several generation requests that hold their connections for minutes must not queue the short polls
    // behind them until the polls time out.
    void longRequestsDoNotStarveShortOnes() {
        // Shared ownership, because the handler keeps the gate for as long as the server holds it,
        // which is longer than this function runs.
        auto gate = std::make_shared<Gate>();
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/generate"), [gate](const Request&) {
            gate->wait();
            return TestHttpServer::envelope(QJsonObject{});
        });
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/poll"),
                     [](const Request&) { return TestHttpServer::envelope(QJsonObject{}); });
        ApiClient& client = makeClient({1s, 10s, 10s});
        RequestOptions generation;
        // Limits far above the client's 10 s, as a long generation would ask for. The requests
        // themselves end as soon as the gate opens.
        generation.sendTimeout = 120s;
        generation.receiveTimeout = 900s;

        std::vector<QCoro::Task<QJsonValue>> running;
        for (int i = 0; i < 8; ++i)
            running.push_back(client.postJson(QStringLiteral("generate"), QJsonObject{}, generation));
        // Six of the eight requests reach the server and are held at the gate; the other two are
        // still waiting on the client's side. This is the state in which a poll could get stuck
        // behind them.
        QTRY_COMPARE(requestsTo(QStringLiteral("/api/generate")).size(), 6);
        const auto poll = failureOf(client.getJson(QStringLiteral("poll")));
        // Opened before the check, because a failed QVERIFY leaves the function and the server's
        // workers would then sit at the gate until its time runs out.
        gate->release();
        QVERIFY2(!poll, qPrintable(poll ? poll->message : QString()));
        // Also awaits the two requests that were waiting, which can go out once the first ones are
        // done.
        for (auto& task : running)
            QVERIFY(!failureOf(std::move(task)));
    }

    // Qt sends at most six requests per host at once and queues the rest; the wait in that queue is no
    // connecting and must not count against the connect limit.
    void queuedRequestsKeepTheirConnectLimit() {
        // Each answer takes 400 ms, longer than the connect limit of 150 ms. With nine requests
        // and six at a time, the last three wait about 400 ms before they start and would fail if
        // that wait counted.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/slow"), [](const Request&) {
            Response response = TestHttpServer::envelope(QJsonObject{{QStringLiteral("ok"), true}});
            response.delay = 400ms;
            return response;
        });
        ApiClient& client = makeClient({150ms, 5s, 5s});
        std::vector<QCoro::Task<QJsonValue>> running;
        for (int i = 0; i < 9; ++i)
            running.push_back(client.getJson(QStringLiteral("slow")));
        for (auto& task : running) {
            const auto failure = failureOf(std::move(task));
            QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
        }
        // Nine and no more: the queued requests were each sent once and not given up and repeated.
        QCOMPARE(requestsTo(QStringLiteral("/api/slow")).size(), 9);
    }

    // Sends one request of each sort and then reads the log by position, so the order of the calls
    // matches the indexes below. No session is stored, hence no authorization header.
    void requestShape() {
        m_server->setFallback([](const Request&) { return TestHttpServer::envelope(QJsonObject{}); });
        ApiClient& client = makeClient();
        QUrlQuery query;
        // Blank, plus and ampersand have a meaning of their own in a query. An ampersand left bare
        // would split the value, so the check decodes what arrived and wants the whole text back.
        query.addQueryItem(QStringLiteral("q"), QStringLiteral("红 茶+1&x"));
        awaitTask(client.getJson(QStringLiteral("products"), query));
        awaitTask(
            client.postJson(QStringLiteral("products"), QJsonObject{{QStringLiteral("name"), u"茶"_qs}}));
        // A POST without a body, unlike the one before it. It must not claim a JSON content type.
        awaitTask(client.postJson(QStringLiteral("products/1/archive")));
        awaitTask(client.putJson(QStringLiteral("products/1"), QJsonObject{{QStringLiteral("a"), 1}}));
        awaitTask(client.deleteJson(QStringLiteral("products/1")));

        const QList<Request> requests = m_server->requests();
        QCOMPARE(requests.size(), 5);
        for (const Request& request : requests) {
            QCOMPARE(request.headers.value(QStringLiteral("x-vornalux-client")), QStringLiteral("desktop"));
            QVERIFY(!request.headers.contains(QStringLiteral("authorization")));
        }
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(QUrlQuery(requests[0].query).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 QStringLiteral("红 茶+1&x"));
        QCOMPARE(requests[1].contentType, QByteArray("application/json"));
        QCOMPARE(
            QJsonDocument::fromJson(requests[1].body).object().value(QLatin1StringView("name")).toString(),
            u"茶"_qs);
        // The GET, the archive POST and the DELETE, which carry neither a body nor a content type.
        for (int bodiless : {0, 2, 4}) {
            QVERIFY2(requests[bodiless].contentType.isEmpty(), qPrintable(requests[bodiless].method));
            QVERIFY(requests[bodiless].body.isEmpty());
        }
        QCOMPARE(requests[3].method, QStringLiteral("PUT"));
        QCOMPARE(requests[3].contentType, QByteArray("application/json"));
        QCOMPARE(requests[4].method, QStringLiteral("DELETE"));
        QCOMPARE(requests[4].path, QStringLiteral("/api/products/1"));
    }

    // The path is trimmed, loses a leading slash and is appended to the base address, which ends
    // in a slash. "  /health \n" thus becomes health and is served as /api/health; an empty path
    // leaves the base address itself.
    void pathNormalisation_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("served");
        QTest::newRow("plain") << QStringLiteral("health") << QStringLiteral("/api/health");
        QTest::newRow("leading slash") << QStringLiteral("/health") << QStringLiteral("/api/health");
        QTest::newRow("blanks") << QStringLiteral("  /health \n") << QStringLiteral("/api/health");
        QTest::newRow("nested") << QStringLiteral("/product-images/products/7")
                                << QStringLiteral("/api/product-images/products/7");
        QTest::newRow("empty") << QString() << QStringLiteral("/api/");
    }

    void pathNormalisation() {
        QFETCH(QString, path);
        QFETCH(QString, served);
        m_server->setFallback([](const Request&) { return TestHttpServer::envelope(QJsonObject{}); });
        awaitTask(makeClient().getJson(path));
        // value(0) yields an empty request when the log has none, so a request that never arrived
        // shows up as a failed comparison and not as an index out of range.
        QCOMPARE(m_server->requests().value(0).path, served);
    }

    void baseUrl_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<QString>() << QStringLiteral("https://svc.example/api/");
        // Blanks around the stored address are removed and a missing final slash is added, since
        // request paths are appended directly.
        QTest::newRow("blanks, no slash") << std::optional(QStringLiteral("  http://10.0.0.2:8080/api  "))
                                          << QStringLiteral("http://10.0.0.2:8080/api/");
        QTest::newRow("already slashed")
            << std::optional(QStringLiteral("http://h/api/")) << QStringLiteral("http://h/api/");
        QTest::newRow("empty") << std::optional(QString()) << QStringLiteral("https://svc.example/api/");
        // A stored text of blanks counts as no address, so the configured one is used, and it too
        // gains the final slash.
        QTest::newRow("blank") << std::optional(QStringLiteral("   "))
                               << QStringLiteral("https://svc.example/api/");
    }

    void baseUrl() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        // The row without a value leaves the setting unwritten, which is a different start from
        // writing a blank one.
        if (stored)
            m_preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), *stored);
        AppConfig config;
        config.apiBaseUrl = QStringLiteral("https://svc.example/api");
        // Built directly, because makeClient would put the test server's address into the
        // configuration. No request is sent.
        ApiClient client(config, m_preferences, m_storage, m_notifier);
        QCOMPARE(client.baseUrl(), expected);
    }

    // The client reads the address anew for each request: one client, not rebuilt, sends its first
    // call to one server and its second to the other.
    void changedBaseAddressTakesEffectOnNextRequest() {
        TestHttpServer other;
        const auto answer = [](const Request&) { return TestHttpServer::envelope(QJsonObject{}); };
        m_server->setFallback(answer);
        other.setFallback(answer);
        ApiClient& client = makeClient();

        awaitTask(client.getJson(QStringLiteral("health")));
        // The address is stored without its final slash; the last check shows that the client puts
        // it back.
        m_preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                               other.baseUrl().chopped(1));
        awaitTask(client.getJson(QStringLiteral("health")));

        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(other.requests().size(), 1);
        QCOMPARE(other.requests().first().path, QStringLiteral("/api/health"));
        QCOMPARE(client.baseUrl(), other.baseUrl());
    }

    void concurrentUnauthorizedShareOneRefresh() {
        serveExpiringToken();
        storeSession(QStringLiteral("stale"));
        ApiClient& client = makeClient();

        // All three are started before the first is awaited, so they go out with the outdated
        // token and each gets a 401.
        auto first = client.getJson(QStringLiteral("items"));
        auto second = client.getJson(QStringLiteral("/items"));
        auto third = client.getJson(QStringLiteral("items"));
        for (auto* task : {&first, &second, &third})
            QCOMPARE(awaitTask(*task).toObject().value(QLatin1StringView("ok")).toBool(), true);

        const QList<Request> refreshes = requestsTo(QStringLiteral("/api/license/refresh"));
        QCOMPARE(refreshes.size(), 1);
        // The refresh is authorised by the token in its body, together with the device id, and so
        // carries no header with the outdated one.
        QVERIFY(!refreshes.first().headers.contains(QStringLiteral("authorization")));
        QCOMPARE(QJsonDocument::fromJson(refreshes.first().body).object(),
                 (QJsonObject{{QStringLiteral("license_token"), QStringLiteral("stale")},
                              {QStringLiteral("device_id"), QStringLiteral("dev-1")}}));
        const QList<Request> items = requestsTo(QStringLiteral("/api/items"));
        // Three requests refused with the old token plus three repeats with the new one; the count
        // below confirms the second half.
        QCOMPARE(items.size(), 6);
        QCOMPARE(std::count_if(items.begin(), items.end(),
                               [](const Request& r) {
                                   return authorizationOf(r) == QLatin1StringView("Bearer renewed");
                               }),
                 3);
        // The new session was saved and not just used for the repeats, so later requests start
        // with it.
        QCOMPARE(storedToken().value_or(QString()), QStringLiteral("renewed"));
    }

    // What happens to the stored session while the 401 is on its way decides between repeating and giving up.
    void sessionChangedWhileRequestInFlight_data() {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("replaced by another refresh") << true;
        QTest::newRow("cleared") << false;
    }

    void sessionChangedWhileRequestInFlight() {
        QFETCH(bool, replaced);
        auto gate = std::make_shared<Gate>();
        serveExpiringToken();
        // Takes the place of the handler from serveExpiringToken. Only the request with the old
        // token waits at the gate, so the repeat is answered without delay.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/items"), [gate](const Request& request) {
            if (authorizationOf(request) == QLatin1StringView("Bearer renewed"))
                return TestHttpServer::envelope(QJsonObject{{QStringLiteral("ok"), true}});
            gate->wait();
            return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"));
        });
        storeSession(QStringLiteral("stale"));
        // Created before the request, as the spy counts only signals sent after it exists.
        QSignalSpy invalidated(m_notifier.get(), &SessionInvalidationNotifier::changed);
        ApiClient& client = makeClient();

        auto task = client.getJson(QStringLiteral("items"));
        // The old token must have left the client before the session changes; otherwise the
        // request would pick up the new state and no 401 would occur.
        QTRY_COMPARE(requestsTo(QStringLiteral("/api/items")).size(), 1);
        if (replaced)
            storeSession(QStringLiteral("renewed"));
        else
            awaitTask(m_storage->clearSession());
        gate->release();

        const auto failure = failureOf(std::move(task));
        // Neither case refreshes. If the stored token now differs from the one that was sent, the
        // request is repeated with it; if there is none left, there is nothing to refresh with.
        QVERIFY(requestsTo(QStringLiteral("/api/license/refresh")).isEmpty());
        if (replaced) {
            QVERIFY(!failure);
            QCOMPARE(authorizationOf(requestsTo(QStringLiteral("/api/items")).last()),
                     QStringLiteral("Bearer renewed"));
            // A session replaced in the meantime is still a valid login, so nobody is told to sign
            // in again. The cleared one is announced once.
            QCOMPARE(invalidated.size(), 0);
        } else {
            QVERIFY(failure);
            QCOMPARE(failure->message, QStringLiteral("本机账户会话已失效，请稍后重试。"));
            QCOMPARE(failure->code, QStringLiteral("SESSION_EXPIRED"));
            QCOMPARE(invalidated.size(), 1);
        }
    }

    // Different ways for a refresh to fail. In each, the waiting requests report the failure of
    // the refresh and not their own 401.
    void failedRefreshInvalidatesOnce_data() {
        QTest::addColumn<Response>("refreshAnswer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        // The code of the service is kept, and a key inside its message is replaced by the marker
        // before callers see it.
        QTest::newRow("refused") << TestHttpServer::failure(
                                        401, QStringLiteral("LICENSE_REVOKED"),
                                        QStringLiteral("设备已停用 api_key=sk-abcdefgh1234"))
                                 << QStringLiteral("设备已停用 credential=[REDACTED]")
                                 << QStringLiteral("LICENSE_REVOKED");
        // The HTTP answer is a success, but without a usable session in it the refresh still
        // counts as failed and has no code to pass on.
        QTest::newRow("no token in answer")
            << TestHttpServer::envelope(QJsonObject{{QStringLiteral("device"), QJsonObject{}}})
            << QStringLiteral("刷新本机账户失败。") << kNoCode;
        QTest::newRow("data of the wrong type")
            << TestHttpServer::envelope(QJsonArray{1}) << QStringLiteral("刷新本机账户失败。") << kNoCode;
        QTest::newRow("no answer") << hanging() << QStringLiteral("服务连接失败，请稍后重试。")
                                   << QStringLiteral("NETWORK_ERROR");
    }

    void failedRefreshInvalidatesOnce() {
        QFETCH(Response, refreshAnswer);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // Held long enough that both 401s are waiting for this refresh rather than starting their own.
        refreshAnswer.delay = 200ms;
        serveExpiringToken();
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/license/refresh"),
                     [refreshAnswer](const Request&) { return refreshAnswer; });
        storeSession(QStringLiteral("stale"));
        QSignalSpy invalidated(m_notifier.get(), &SessionInvalidationNotifier::changed);
        // The receive limit of 800 ms leaves room for the delay of 200 ms, so just the hanging row
        // runs into it.
        ApiClient& client = makeClient({5s, 5s, 800ms});

        auto first = client.getJson(QStringLiteral("items"));
        auto second = client.getJson(QStringLiteral("items"));
        for (auto* task : {&first, &second}) {
            // Both callers get the same failure, which shows that they shared one refresh and its
            // outcome.
            const auto failure = failureOf(std::move(*task));
            QVERIFY(failure);
            QCOMPARE(failure->message, message);
            QCOMPARE(failure->code, code);
        }
        // One lost session gives one signal, however many requests were waiting for it. The
        // session is also gone from storage.
        QCOMPARE(invalidated.size(), 1);
        QVERIFY(!storedToken());
        QCOMPARE(requestsTo(QStringLiteral("/api/license/refresh")).size(), 1);
        // Two requests in, two in the log: after a failed refresh nothing is repeated.
        QCOMPARE(requestsTo(QStringLiteral("/api/items")).size(), 2);
    }

    void repeatedUnauthorizedIsNotRefreshedAgain() {
        serveExpiringToken();
        // Refuses the renewed token as well. The sequence is items, refresh, items, and then the
        // second 401 goes to the caller; without that stop the client would refresh in a circle.
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/items"), [](const Request&) {
            return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"));
        });
        storeSession(QStringLiteral("stale"));
        QSignalSpy invalidated(m_notifier.get(), &SessionInvalidationNotifier::changed);

        const auto failure = failureOf(makeClient().getJson(QStringLiteral("items")));
        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("UNAUTHORIZED"));
        QCOMPARE(requestsTo(QStringLiteral("/api/license/refresh")).size(), 1);
        QCOMPARE(requestsTo(QStringLiteral("/api/items")).size(), 2);
        // The refresh itself succeeded, so the session is kept and no signal is sent, although the
        // call failed.
        QCOMPARE(invalidated.size(), 0);
    }

    void unauthorizedWithoutDeviceTokenIsNotRefreshed_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("main client, no session") << QStringLiteral("get");
        QTest::newRow("public call") << QStringLiteral("public");
        QTest::newRow("raw call") << QStringLiteral("raw");
    }

    void unauthorizedWithoutDeviceTokenIsNotRefreshed() {
        QFETCH(QString, operation);
        serveExpiringToken();
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/account/thing"), [](const Request&) {
            return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"));
        });
        // A device session is stored for the public and the raw call so that a refresh would be
        // possible. The test shows that a 401 for another token does not touch it.
        if (operation != QLatin1StringView("get"))
            storeSession(QStringLiteral("device-token"));
        QSignalSpy invalidated(m_notifier.get(), &SessionInvalidationNotifier::changed);
        ApiClient& client = makeClient();

        std::optional<Failure> failure;
        if (operation == QLatin1StringView("get"))
            failure = failureOf(client.getJson(QStringLiteral("items")));
        else if (operation == QLatin1StringView("public"))
            failure =
                failureOf(client.postPublicJson(QStringLiteral("account/thing"), QStringLiteral("acct"), {}));
        else
            failure =
                failureOf(client.postRawJson(QStringLiteral("account/thing"), {}, QStringLiteral("acct")));

        QVERIFY(failure);
        QCOMPARE(failure->code, QStringLiteral("UNAUTHORIZED"));
        QVERIFY(requestsTo(QStringLiteral("/api/license/refresh")).isEmpty());
        // One request in total, which rules out a repeat as well as a refresh.
        QCOMPARE(m_server->requests().size(), 1);
        const QString sent = authorizationOf(m_server->requests().first());
        // The token given to the call is the one sent, not the stored device token; without a
        // session the ordinary call sends none.
        QCOMPARE(sent, operation == QLatin1StringView("get") ? QString() : QStringLiteral("Bearer acct"));
        QCOMPARE(invalidated.size(), 0);
    }

    void rawAnswerIsReturnedUnchanged() {
        // Looks like a failed envelope on purpose. A call that unwrapped it would throw, while the
        // raw call has to hand back each field, the success flag included.
        const QJsonObject answer{
            {QStringLiteral("success"), false},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("X")}}},
            {QStringLiteral("access_token"), QStringLiteral("t")}};
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/account/auth/phone/verify"),
                     [answer](const Request&) { return TestHttpServer::json(200, answer); });
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/account/auth/refresh"),
                     [](const Request&) { return TestHttpServer::json(200, QJsonArray{}); });
        ApiClient& client = makeClient();

        QCOMPARE(awaitTask(client.postRawJson(QStringLiteral("account/auth/phone/verify"), {})), answer);
        QVERIFY(!m_server->requests().first().headers.contains(QStringLiteral("authorization")));
        // The raw call accepts whatever fields an object has, but an array is still not an object
        // and is reported as an empty answer.
        const auto failure = failureOf(client.postRawJson(QStringLiteral("account/auth/refresh"), {}));
        QVERIFY(failure);
        QCOMPARE(failure->message, QStringLiteral("服务端返回为空。"));
    }

    void uploadStreamsPartsInOrder() {
        QByteArray image(300 * 1024, '\0');
        // The bytes repeat every 251 positions, a prime that does not divide the usual block
        // sizes. A block that was lost, doubled or swapped on the way therefore changes the
        // content and is caught by the comparison.
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 31 % 251);
        const QString path = m_dir->filePath(QStringLiteral("photo.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(image);
        }
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/product-images/products/7/photos"),
                     [](const Request&) {
                         Response response = TestHttpServer::envelope(QJsonObject{{QStringLiteral("id"), 1}});
                         // An unusual success status, to show that upload passes the server's
                         // status on to the caller.
                         response.status = 201;
                         return response;
                     });
        storeSession(QStringLiteral("device-token"));
        ApiClient& client = makeClient();

        FormData form;
        // A field, a file and another field, since the order of the parts has to survive. The file
        // name has quotes and characters outside ASCII, which are the hard cases for a part
        // header.
        form.addField(QStringLiteral("role"), QStringLiteral("主图"))
            .addFile(QStringLiteral("file"), path, QStringLiteral("白底 \"图\".png"),
                     QStringLiteral("image/png"))
            .addField(QStringLiteral("sort_order"), QStringLiteral("2"));
        const RawResponse response =
            awaitTask(client.upload(QStringLiteral("/product-images/products/7/photos"), form));

        QCOMPARE(response.statusCode, 201);
        // The body is the whole envelope with its success flag; upload does not unwrap it as
        // getJson does.
        QCOMPARE(response.body.toObject().value(QLatin1StringView("success")).toBool(), true);
        const Request request = m_server->requests().first();
        QVERIFY(request.contentType.startsWith("multipart/form-data; boundary="));
        QCOMPARE(authorizationOf(request), QStringLiteral("Bearer device-token"));
        QCOMPARE(request.parts.size(), 3);
        QCOMPARE(request.parts[0].name, QStringLiteral("role"));
        QCOMPARE(request.parts[0].content, QStringLiteral("主图").toUtf8());
        QVERIFY(request.parts[0].fileName.isEmpty());
        QCOMPARE(request.parts[1].name, QStringLiteral("file"));
        // A quote would end the file name inside its header, so it is sent as %22; the other
        // characters arrive unchanged.
        QCOMPARE(request.parts[1].fileName, QStringLiteral("白底 %22图%22.png"));
        QCOMPARE(request.parts[1].contentType, QByteArray("image/png"));
        QCOMPARE(request.parts[1].content.size(), image.size());
        QVERIFY(request.parts[1].content == image);
        QCOMPARE(request.parts[2].name, QStringLiteral("sort_order"));
        QCOMPARE(request.parts[2].content, QByteArray("2"));

        FormData missing;
        missing.addFile(QStringLiteral("file"), m_dir->filePath(QStringLiteral("nope.png")),
                        QStringLiteral("nope.png"), QStringLiteral("image/png"));
        // The file does not exist. The call fails with a message that names it, and the log still
        // holds just the first upload, so nothing was sent.
        const auto failure = failureOf(client.upload(QStringLiteral("photos"), missing));
        QVERIFY(failure);
        QVERIFY(failure->message.contains(QStringLiteral("nope.png")));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The form is sent twice around a refresh; the repeat must stream the whole file again, not a spent body.
    void uploadRepeatedAfterRefreshSendsWholeForm() {
        const QString path = m_dir->filePath(QStringLiteral("logo.png"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64 * 1024, 'L'));
        }
        serveExpiringToken();
        // Refuses the old token, so the first upload reads the file to its end for nothing and the
        // repeat has to build the form again.
        m_server->on(QStringLiteral("POST"), QStringLiteral("/api/materials/upload"),
                     [](const Request& request) {
                         if (authorizationOf(request) == QLatin1StringView("Bearer renewed"))
                             return TestHttpServer::envelope(
                                 QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")}});
                         return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"),
                                                        QStringLiteral("登录已过期"));
                     });
        storeSession(QStringLiteral("stale"));

        FormData form;
        form.addFile(QStringLiteral("file"), path, QStringLiteral("logo.png"), QStringLiteral("image/png"))
            .addField(QStringLiteral("asset_type"), QStringLiteral("LOGO"));
        const RawResponse response = awaitTask(makeClient().upload(QStringLiteral("materials/upload"), form));

        QCOMPARE(response.statusCode, 200);
        const QList<Request> uploads = requestsTo(QStringLiteral("/api/materials/upload"));
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads[1].parts.size(), 2);
        // The second upload has all 65536 bytes of the file and the field after it; a body that
        // had already been read would arrive empty.
        QCOMPARE(uploads[1].parts[0].content.size(), 64 * 1024);
        QCOMPARE(uploads[1].parts[1].content, QByteArray("LOGO"));
    }

    // An ordered body goes out byte for byte as encoded, and the repeat after a refresh sends the same bytes.
    void orderedBodyIsSentUnchangedAlsoAfterRefresh_data() {
        QTest::addColumn<QString>("method");
        QTest::newRow("post") << QStringLiteral("POST");
        QTest::newRow("put") << QStringLiteral("PUT");
    }

    void orderedBodyIsSentUnchangedAlsoAfterRefresh() {
        QFETCH(QString, method);
        serveExpiringToken();
        m_server->on(method, QStringLiteral("/api/ordered"), [](const Request& request) {
            if (authorizationOf(request) == QLatin1StringView("Bearer renewed"))
                return TestHttpServer::envelope(QJsonObject{{QStringLiteral("ok"), true}});
            return TestHttpServer::failure(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"));
        });
        storeSession(QStringLiteral("stale"));
        // The fields are deliberately not in alphabetical order: a QJsonObject would move
        // aspect_ratio to the front, while JsonBody keeps the order of insertion.
        const JsonBody body = JsonBody()
                                  .insert(QStringLiteral("platform"), QStringLiteral("taobao"))
                                  .insert(QStringLiteral("output_specs"),
                                          QList<JsonBody>{JsonBody()
                                                              .insert(QStringLiteral("image_type"),
                                                                      QStringLiteral("MAIN_VISUAL"))
                                                              .insert(QStringLiteral("count"), 1)})
                                  .insert(QStringLiteral("aspect_ratio"), QStringLiteral("3:4"))
                                  .insert(QStringLiteral("text"), u"“新品”\"\n"_qs);
        // Quote and line break are escaped, but the typographic quotes and the Chinese text go out
        // as plain UTF-8.
        const QByteArray expected =
            "{\"platform\":\"taobao\",\"output_specs\":[{\"image_type\":\"MAIN_VISUAL\",\"count\":1}],"
            "\"aspect_ratio\":\"3:4\",\"text\":\"“新品”\\\"\\n\"}";
        // Checks the encoding on its own first, so that a failure further down points to the
        // sending.
        QCOMPARE(body.toJson(), expected);

        ApiClient& client = makeClient();
        const QJsonValue answer = method == QLatin1StringView("POST")
                                      ? awaitTask(client.postJson(QStringLiteral("ordered"), body))
                                      : awaitTask(client.putJson(QStringLiteral("ordered"), body));
        QCOMPARE(answer.toObject().value(QLatin1StringView("ok")), QJsonValue(true));

        const QList<Request> sent = requestsTo(QStringLiteral("/api/ordered"));
        // The first was refused with 401 and the second sent after the refresh; both must match
        // the expected bytes.
        QCOMPARE(sent.size(), 2);
        for (const Request& request : sent) {
            QCOMPARE(request.method, method);
            QCOMPARE(request.contentType, QByteArray("application/json"));
            QCOMPARE(request.body, expected);
        }
    }

    void downloadBytes() {
        // A second server on its own address plays the foreign host, and its log shows what would
        // leave for elsewhere.
        TestHttpServer foreign;
        const auto file = [](const Request&) { return rawAnswer(200, "PNGDATA", "image/png"); };
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/files/a.png"), file);
        m_server->on(QStringLiteral("GET"), QStringLiteral("/uploads/b.png"), file);
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/files/empty.png"),
                     [](const Request&) { return rawAnswer(200, {}, "image/png"); });
        foreign.on(QStringLiteral("GET"), QStringLiteral("/cdn/c.png"), file);
        storeSession(QStringLiteral("device-token"));
        ApiClient& client = makeClient();

        QCOMPARE(awaitTask(client.downloadBytes(QStringLiteral("files/a.png"))), QByteArray("PNGDATA"));
        // Doubled slashes in the path are merged, while those in the query stay: the request is
        // served as /api/files/a.png and the query arrives as written.
        QCOMPARE(awaitTask(client.downloadBytes(QStringLiteral("/files//a.png?next=http://x//y"))),
                 QByteArray("PNGDATA"));
        // A full address on the service's own host counts as internal even outside /api, so it
        // gets the device token.
        QCOMPARE(awaitTask(client.downloadBytes(m_server->origin() + QStringLiteral("/uploads/b.png"))),
                 QByteArray("PNGDATA"));
        QCOMPARE(awaitTask(client.downloadBytes(foreign.origin() + QStringLiteral("/cdn/c.png?sig=1"))),
                 QByteArray("PNGDATA"));
        QCOMPARE(authorizationOf(m_server->requests().value(0)), QStringLiteral("Bearer device-token"));
        QCOMPARE(m_server->requests().value(1).query, QStringLiteral("next=http://x//y"));
        QCOMPARE(authorizationOf(m_server->requests().value(2)), QStringLiteral("Bearer device-token"));
        // The device token never leaves for another host.
        QVERIFY(!foreign.requests().value(0).headers.contains(QStringLiteral("authorization")));

        // A successful answer with no bytes is treated as a failure, so a caller does not store an
        // empty file.
        const auto empty = failureOf(client.downloadBytes(QStringLiteral("files/empty.png")));
        QVERIFY(empty);
        QCOMPARE(empty->message, QStringLiteral("下载内容为空，请稍后重试。"));
        QCOMPARE(empty->code, kNoCode);
        const auto missing = failureOf(client.downloadBytes(QStringLiteral("files/missing.png")));
        QVERIFY(missing);
        QCOMPARE(missing->code, QStringLiteral("ACCOUNT_REQUEST_ERROR"));

        // A redirect of a request that carries the token is not followed to another host.
        const QString elsewhere = foreign.origin() + QStringLiteral("/cdn/c.png");
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/files/moved.png"),
                     [elsewhere](const Request&) {
                         Response response = rawAnswer(302, {}, "text/plain");
                         response.headers.insert("Location", elsewhere.toUtf8());
                         return response;
                     });
        // The foreign server was used above, so its log is emptied; otherwise the last check would
        // find the earlier download.
        foreign.clearRequests();
        const auto moved = failureOf(client.downloadBytes(QStringLiteral("files/moved.png")));
        QVERIFY(moved);
        // The redirect itself becomes the failure, with the code used for an answer that has no
        // readable error.
        QCOMPARE(moved->code, QStringLiteral("REQUEST_ERROR"));
        QVERIFY(foreign.requests().isEmpty());
    }

    // Each row gives the size of the body, how it is sent and which bound applies. The sizes sit
    // right at a bound or one byte past it, to fix that the bound itself is still allowed: 4096
    // bytes pass and 4097 do not.
    void oversizedAnswersAreStoppedEarly_data() {
        QTest::addColumn<bool>("download");
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("stallAfter"); // -1: the whole body goes out
        QTest::addColumn<qint64>("callLimit");  // -1: the client's own bound
        QTest::addColumn<QString>("message");   // empty: the answer is read

        const QString tooLarge = QStringLiteral("服务端返回的数据过大，已停止接收。");
        // Limits of the client below: JSON answers 4 KiB, downloads 64 KiB.
        QTest::newRow("json at the bound")
            << false << qint64(4096) << false << qint64(-1) << qint64(-1) << QString();
        QTest::newRow("json past the bound")
            << false << qint64(4097) << false << qint64(-1) << qint64(-1) << tooLarge;
        // A chunked answer declares no length, so the client has to count what arrives and stop on
        // its own.
        QTest::newRow("json past the bound, chunked")
            << false << qint64(64 * 1024) << true << qint64(-1) << qint64(-1) << tooLarge;
        // The service declares 2 MiB and then stops sending: only a client that gives up at the headers
        // answers before the receive time-out.
        QTest::newRow("json declared too long")
            << false << qint64(2 << 20) << false << qint64(1024) << qint64(-1) << tooLarge;
        // No length is declared and the server falls silent after 256 KiB. The client must have
        // stopped by then, or the failure would be a time-out with another code.
        QTest::newRow("chunked json stops past the bound")
            << false << qint64(2 << 20) << true << qint64(256 * 1024) << qint64(-1) << tooLarge;
        QTest::newRow("download within its bound")
            << true << qint64(64 * 1024) << false << qint64(-1) << qint64(-1) << QString();
        // The message gives the bound in MB, and the 64 KiB of this client appear there as 1.
        QTest::newRow("download past its bound")
            << true << qint64(64 * 1024 + 1) << false << qint64(-1) << qint64(-1)
            << QStringLiteral("下载内容超过 1 MB，已停止下载。");
        // The bound of the call replaces the client's in the upward direction: 1 MiB would be
        // refused at 64 KiB but fits within 2 MiB.
        QTest::newRow("download with a larger bound of its own")
            << true << qint64(1 << 20) << true << qint64(-1) << qint64(2 << 20) << QString();
        // Only 1 MiB is sent before the stall, which is below the 2 MiB allowed. The refusal can
        // therefore come just from the declared length of 3 MiB.
        QTest::newRow("download with a smaller bound of its own")
            << true << qint64(3 << 20) << false << qint64(1 << 20) << qint64(2 << 20)
            << QStringLiteral("下载内容超过 2 MB，已停止下载。");
    }

    void oversizedAnswersAreStoppedEarly() {
        QFETCH(bool, download);
        QFETCH(qint64, bodySize);
        QFETCH(bool, chunked);
        QFETCH(qint64, stallAfter);
        QFETCH(qint64, callLimit);
        QFETCH(QString, message);

        // A JSON envelope padded to the size asked for.
        const QByteArray frame = R"({"success":true,"data":{"pad":""}})";
        QByteArray body = frame;
        // The padding goes between the two quotes of the empty pad value. The frame has 34 bytes,
        // so a row of 4096 gets 4062 letters and stays valid JSON; the next line confirms the
        // size.
        body.insert(frame.indexOf(R"(""})") + 1, QByteArray(bodySize - frame.size(), 'x'));
        QCOMPARE(body.size(), bodySize);
        m_server->setFallback([=](const Request&) {
            // Not a JSON type: the test server would gzip that, and hold back the pieces of a stalled answer.
            Response response = rawAnswer(200, body, "application/octet-stream");
            response.chunked = chunked;
            response.stallAfter = stallAfter;
            return response;
        });
        // The receive limit of 5 s matters for the stalled rows: a client that waited for it would
        // report NETWORK_ERROR and not the code checked below.
        ApiClient& client = makeClient({5s, 5s, 5s}, AppEnvironment::production, ApiLimits{4096, 64 * 1024});

        const auto failure = download ? failureOf(client.downloadBytes(
                                            QStringLiteral("files/big.bin"),
                                            callLimit < 0 ? std::nullopt : std::optional<qint64>(callLimit)))
                                      : failureOf(client.getJson(QStringLiteral("big")));
        // An empty message marks the rows within the bound; they have to succeed and there is no
        // error to compare.
        if (message.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure ? failure->message : QString()));
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->message, message);
        QCOMPARE(failure->code, QStringLiteral("RESPONSE_TOO_LARGE"));
        QCOMPARE(failure->kind, ApiException::Kind::tooLarge);
    }

    void trafficLogNamesOnlyMethodAddressAndStatus_data() {
        QTest::addColumn<AppEnvironment>("environment");
        QTest::newRow("development") << AppEnvironment::development;
        QTest::newRow("production") << AppEnvironment::production;
    }

    void trafficLogNamesOnlyMethodAddressAndStatus() {
        QFETCH(AppEnvironment, environment);
        serveExpiringToken();
        // The token contains a word that the search at the end looks for, so a leak into the log
        // would be found.
        storeSession(QStringLiteral("stale-secret-token"));
        QStringList lines;
        // setSink returns the sink that was set before. It is put back ahead of the comparisons,
        // because a failed one leaves the function and the lambda refers to the local list.
        const auto previous = AppLogger::instance().setSink(
            [&lines](AppLogger::Level, const QString& line) { lines.append(line); });
        ApiClient& client = makeClient({10s, 10s, 10s}, environment);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("filter"), QStringLiteral("private-query"));
        // The outdated token makes this one call produce three requests, so the refresh and its
        // addresses are covered by the log check too.
        awaitTask(client.getJson(QStringLiteral("/items"), query));
        // A stored file's random name works as a key to it: only its start is logged.
        const QString fileName = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015.png");
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/files/") + fileName,
                     [](const Request&) { return rawAnswer(200, "PNGDATA", "image/png"); });
        awaitTask(client.downloadBytes(QStringLiteral("files/") + fileName));
        AppLogger::instance().setSink(previous);

        // Outside development, traffic leaves no lines at all.
        if (environment != AppEnvironment::development) {
            QCOMPARE(lines, QStringList());
            return;
        }
        const QString base = m_server->baseUrl();
        // Four requests give eight lines, each an address followed by its status: items 401,
        // refresh 200, items 200, download 200. The query is left out and the file name stops
        // after six characters.
        QCOMPARE(lines,
                 (QStringList{u"HTTP GET "_qs + base + u"items"_qs, u"HTTP 401 items"_qs,
                              u"HTTP POST "_qs + base + u"license/refresh"_qs, u"HTTP 200 license/refresh"_qs,
                              u"HTTP GET "_qs + base + u"items"_qs, u"HTTP 200 items"_qs,
                              u"HTTP GET "_qs + m_server->origin() + u"/api/files/9f86d0…"_qs,
                              u"HTTP 200 /api/files/9f86d0…"_qs}));
        // Looks for the secrets themselves, including the part of the file name after the first
        // six characters, whatever the wording of the lines.
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(QLatin1StringView("secret")) && !line.contains(fileName.mid(6)) &&
                         !line.contains(QLatin1StringView("renewed")) &&
                         !line.contains(QLatin1StringView("private-query")),
                     qPrintable(line));
        }
    }

    // A client dropped while its request runs (a fresh client after a retry) still answers its caller.
    void droppedClientStillAnswersRequestsInFlight() {
        auto gate = std::make_shared<Gate>();
        m_server->on(QStringLiteral("GET"), QStringLiteral("/api/health"), [gate](const Request&) {
            gate->wait();
            return TestHttpServer::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        });
        // The client belongs to the fixture and the task to this function, so one can go while the
        // other is still awaited.
        auto task = makeClient().getJson(QStringLiteral("health"));
        QTRY_COMPARE(m_server->requests().size(), 1);
        // Dropped while the server holds the answer, and the gate opens only afterwards, so the
        // answer surely arrives when the client no longer exists.
        m_client.reset();
        gate->release();
        QCOMPARE(awaitTask(std::move(task)).toObject().value(QLatin1StringView("status")).toString(),
                 QStringLiteral("ok"));
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop for network and coroutines
// without needing a display. The moc file is included because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "ApiClientTest.moc"
