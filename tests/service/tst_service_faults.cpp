// Faults on demand: each kind happens on the chosen routes at about the chosen rate and nowhere else, shows
// in the request log, repeats with its seed, and never touches money.

#include "ServiceHarness.h"

#include "files/FileStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// Everything written to stderr while it lives, e.g. the request log.
class StderrCapture {
public:
    // Text still buffered for the old stderr goes out first. The duplicated descriptor keeps that
    // old target open while freopen points the stream at the log, so restore() can put it back.
    StderrCapture() {
        std::fflush(stderr);
        m_saved = dup(fileno(stderr));
        m_path = m_dir.filePath(u"stderr.log"_s);
        m_ok = std::freopen(qPrintable(m_path), "w", stderr) != nullptr;
    }
    ~StderrCapture() { restore(); }
    // stderr is restored before the read, because the flush in restore() puts the last buffered
    // lines into the file. A log that can't be opened comes back as an empty array.
    QByteArray finish() {
        restore();
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool ok() const { return m_ok; }

private:
    // Runs from both finish() and the destructor; setting m_saved to -1 makes the second call do
    // nothing. The flush must come before dup2, or text buffered for the log would end up on the
    // old stderr.
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, fileno(stderr));
        ::close(m_saved);
        m_saved = -1;
    }
    // Deletes the folder with the log when it goes, which is after the destructor body has
    // restored stderr.
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
    bool m_ok = false;
};

// An empty `paths` leaves the configuration's own faultPaths in place; otherwise it is a
// comma-separated list of routes. The seed has a fixed default, so a test that names none still
// draws the same faults on each run.
HarnessOptions withFaults(double rate, const QString& kind, const QString& paths, quint64 seed = 7) {
    HarnessOptions options;
    options.config.renderDelayMs = 0;
    options.config.faultRate = rate;
    options.config.faultKinds = QStringList{kind};
    if (!paths.isEmpty())
        options.config.faultPaths = paths.split(u',');
    options.config.faultSeed = seed;
    return options;
}

// A GET with its own read time-out; status 0 when no answer came.
HttpResult getWithTimeout(ServiceHarness& service, const std::string& path, const QString& token,
                          int timeoutSeconds) {
    // A new client for each call means a connection that was dropped or abandoned can't affect the
    // next request.
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(timeoutSeconds, 0);
    const auto result = client.Get(path, {{"Authorization", "Bearer " + token.toStdString()}});
    HttpResult out;
    if (!result)
        return out;
    out.status = result->status;
    out.body = result->body;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    // A body that doesn't parse leaves `json` unset, neither object nor array, which is how
    // showsFault() recognises "malformed".
    if (!document.isNull())
        out.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return out;
}

// Whether an answer to "license/quota" (an array of balances) shows the fault `kind`.
bool showsFault(const QString& kind, const HttpResult& answer) {
    // The two message fragments are required besides status and code, so a 500 from some other
    // cause doesn't count as the fault.
    if (kind == u"500"_s)
        return answer.status == 500 && answer.errorCode() == u"UPSTREAM_MODEL_ERROR"_s &&
               answer.errorMessage().contains(u"api_key="_s) && answer.errorMessage().contains(u"gpt-"_s);
    if (kind == u"401"_s)
        return answer.status == 401 && answer.errorCode() == u"TOKEN_EXPIRED"_s;
    if (kind == u"malformed"_s)
        return answer.status == 200 && !answer.json.isObject() && !answer.json.isArray();
    // The answer is valid JSON and reports success, but its data is an object with a numeric id
    // where the route normally gives an array.
    if (kind == u"wrongtype"_s)
        return answer.status == 200 && answer.success() && answer.data().isObject() &&
               answer.data()[u"id"_s].isDouble();
    // From the client's side these two look the same: no HTTP answer, so the status stays 0.
    if (kind == u"drop"_s || kind == u"hang"_s)
        return answer.status == 0;
    return false;
}

// An empty array is no good answer either: its element 0 is undefined, so the quota type reads as
// an empty string.
bool isGoodQuota(const HttpResult& answer) {
    return answer.status == 200 && answer.data().isArray() &&
           answer.data()[0][u"quota_type"_s].toString() == u"Q_COIN"_s;
}

} // namespace

class TestServiceFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void faultsHitChosenRoutesAtTheirRate_data();
    void faultsHitChosenRoutesAtTheirRate();
    void slowAnswersLateButWhole();
    void hangAnswersNothingUntilTheClientGivesUp();
    void theSameSeedRepeatsTheRun();
    void faultsNeverTouchMoney_data();
    void faultsNeverTouchMoney();
    void badFaultFlagsAreRefused();
};

// "slow" and "hang" are left to their own tests, since about 60 of the 200 requests would be hit:
// at 10 seconds of read time-out, "hang" alone would wait some 600 seconds.
void TestServiceFaults::faultsHitChosenRoutesAtTheirRate_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"500", "401", "malformed", "wrongtype", "drop"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestServiceFaults::faultsHitChosenRoutesAtTheirRate() {
    QFETCH(QString, kind);
    StderrCapture capture;
    QVERIFY(capture.ok());
    int faulted = 0;
    int requests = 0;
    {
        // The service lives in an inner scope so that it has stopped, and written its log lines,
        // before the capture is read.
        ServiceHarness service(withFaults(0.3, kind, u"license/quota"_s));
        SignedIn user = service.signIn();
        for (; requests < 200; ++requests) {
            const HttpResult answer = getWithTimeout(service, "/api/license/quota", user.licenseToken, 10);
            if (showsFault(kind, answer)) {
                ++faulted;
                // As the client does: a refused token is refreshed, and the request goes on with the new one.
                if (kind == u"401"_s) {
                    // The refresh route isn't among the faulted paths, so this call goes through.
                    // The new token replaces the old one for the rest of the loop and for the
                    // checks after it.
                    user.licenseToken =
                        service
                            .post(u"license/refresh"_s,
                                  {{u"license_token"_s, user.licenseToken}, {u"device_id"_s, user.deviceId}})
                            .data()[u"license_token"_s]
                            .toString();
                    QVERIFY(!user.licenseToken.isEmpty());
                }
            } else {
                // An answer must be either exactly the chosen fault or a whole, correct quota;
                // anything in between fails the test.
                QVERIFY2(isGoodQuota(answer), answer.body.c_str());
            }
        }
        // Nowhere else: other routes, health and file downloads answer as always.
        const StoredFile file = service.context().files().store(QByteArray("not an image"), u"txt"_s);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(service.get(u"health"_s).status, 200);
            QCOMPARE(service.get(u"dashboard/summary"_s, user.licenseToken).status, 200);
            QCOMPARE(service.request("GET", file.relativeUrl.toStdString()).body,
                     std::string("not an image"));
        }
    }
    // A refused token's refreshed successor goes through on its first use, so that request is not drawn.
    const int drawn = kind == u"401"_s ? requests - faulted : requests;
    // In whole numbers this asks for 20% to 40% around the rate of 0.3: with 200 drawn, 40 to 80
    // faults pass. For "401" with 46 faults, 154 are drawn and the bounds are 31 to 61.
    QVERIFY2(faulted * 5 >= drawn && faulted * 5 <= drawn * 2,
             qPrintable(u"%1 of %2 faulted"_s.arg(faulted).arg(drawn)));
    // Every fault, and nothing else, is named in the request log.
    const QByteArray log = capture.finish();
    // The first count takes faults of any kind, the second only this kind at the end of a line.
    // Both equal to `faulted` means no other kind was logged.
    QCOMPARE(int(log.count(" fault=")), faulted);
    QCOMPARE(int(log.count(QByteArray(" fault=" + kind.toUtf8() + "\n"))), faulted);
}

void TestServiceFaults::slowAnswersLateButWhole() {
    ServiceHarness service(withFaults(1.0, u"slow"_s, u"license/quota"_s));
    const SignedIn user = service.signIn();
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The 30-second time-out lies well above the 8 seconds allowed below, so a late answer is
        // measured rather than cut off.
        const HttpResult answer = getWithTimeout(service, "/api/license/quota", user.licenseToken, 30);
        QVERIFY(isGoodQuota(answer));
        QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 8000,
                 qPrintable(QString::number(timer.elapsed())));
    }
}

void TestServiceFaults::hangAnswersNothingUntilTheClientGivesUp() {
    StderrCapture capture;
    {
        ServiceHarness service(withFaults(1.0, u"hang"_s, u"license/quota"_s));
        const SignedIn user = service.signIn();
        for (int i = 0; i < 3; ++i) {
            const HttpResult answer = getWithTimeout(service, "/api/license/quota", user.licenseToken, 1);
            QCOMPARE(answer.status, 0);
            // Asked right after the client gave up on the hanging route, this shows that the other
            // routes still answer.
            QCOMPARE(service.get(u"dashboard/summary"_s, user.licenseToken).status, 200);
        }
    } // stopping ends any hang still waiting
    QCOMPARE(int(capture.finish().count(" fault=hang\n")), 3);
}

void TestServiceFaults::theSameSeedRepeatsTheRun() {
    auto outcomes = [](quint64 seed) {
        // The single kind given here is replaced on the next line by three. The paths hold a
        // wildcard, "license/q*", which has to cover license/quota, and a plain route.
        HarnessOptions options = withFaults(0.5, u"500"_s, u"license/q*,jobs"_s, seed);
        options.config.faultKinds = QStringList{u"500"_s, u"malformed"_s, u"wrongtype"_s};
        ServiceHarness service(options);
        const SignedIn user = service.signIn();
        QString seen;
        for (int i = 0; i < 30; ++i) {
            for (const char* path : {"/api/license/quota", "/api/jobs"}) {
                const HttpResult answer = getWithTimeout(service, path, user.licenseToken, 10);
                // The order matters: a 500 is recognised by status before its body is looked at,
                // and a body that isn't an object is ruled out before its data is read. Each run
                // gives 60 letters, two for each of 30 rounds.
                seen += answer.status == 500                                            ? u'E'
                        : !answer.json.isObject()                                       ? u'M'
                        : answer.data().isObject() && answer.data()[u"id"_s].isDouble() ? u'W'
                                                                                        : u'.';
            }
        }
        return seen;
    };
    const QString first = outcomes(11);
    QCOMPARE(outcomes(11), first);
    // Without this, two runs with no faults at all would also count as equal.
    QVERIFY(first.contains(u'E') && first.contains(u'M') && first.contains(u'W') && first.contains(u'.'));
    QVERIFY(outcomes(12) != first);
}

void TestServiceFaults::faultsNeverTouchMoney_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"500", "401", "hang", "drop", "malformed", "wrongtype", "slow"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestServiceFaults::faultsNeverTouchMoney() {
    QFETCH(QString, kind);
    auto clock = std::make_shared<ManualClock>();
    // One folder and one clock serve all three services in turn, so the token, product and balance
    // made by the first are still there for the others.
    QTemporaryDir dir;
    auto options = [&](double rate) {
        HarnessOptions o = withFaults(rate, kind, u"product-copy/generate"_s);
        o.clock = clock;
        o.dataDir = dir.path();
        return o;
    };
    SignedIn user;
    QString productId;
    {
        ServiceHarness plain(options(0));
        user = plain.signIn();
        productId = plain.post(u"products"_s, {{u"name"_s, u"保温杯"_s}}, user.licenseToken)
                        .data()[u"id"_s]
                        .toString();
    }
    // Every send carries this same body and so the same idempotency key, which lets a repeat be
    // recognised as the same run.
    const std::string body =
        QJsonDocument(QJsonObject{{u"product_id"_s, productId}, {u"idempotency_key"_s, u"copy-1"_s}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    auto send = [&](ServiceHarness& service) {
        httplib::Client client("127.0.0.1", service.port());
        // Only "hang" gets the short time-out; "slow" needs the longer one, as its answer takes at
        // least two seconds.
        client.set_read_timeout(kind == u"hang"_s ? 1 : 30, 0);
        const auto result = client.Post("/api/product-copy/generate",
                                        {{"Authorization", "Bearer " + user.licenseToken.toStdString()}},
                                        body, "application/json");
        return result ? result->status : 0;
    };
    {
        ServiceHarness faulty(options(1.0));
        const int status = send(faulty);
        const bool delivered = kind == u"slow"_s;
        // "slow" is the one kind whose work is done: 300 becomes 295 and one text is kept. After
        // the others the balance is still 300 and no text exists.
        if (delivered)
            QCOMPARE(status, 200);
        QCOMPARE(faulty.remaining(user.licenseToken), delivered ? 295 : 300);
        QCOMPARE(faulty.get(u"product-copy/contents"_s, user.licenseToken).data().toArray().size(),
                 delivered ? 1 : 0);
    }
    // The client repeats with the same key once the fault has passed: charged exactly once.
    ServiceHarness healthy(options(0));
    // After "slow" the run is already paid for, so both sends are repeats; after the other kinds
    // the first one charges 5 and the second is the repeat. Either way the end is 295 and one
    // text.
    QCOMPARE(send(healthy), 200);
    QCOMPARE(send(healthy), 200);
    QCOMPARE(healthy.remaining(user.licenseToken), 295);
    QCOMPARE(healthy.get(u"product-copy/contents"_s, user.licenseToken).data().toArray().size(), 1);
}

void TestServiceFaults::badFaultFlagsAreRefused() {
    // The program name goes in front because the parser takes a whole command line, as main would
    // receive it.
    const auto parse = [](QStringList arguments) {
        arguments.prepend(u"vornalux-service"_s);
        return parseCommandLine(arguments);
    };
    QVERIFY(!parse({u"--fault-rate"_s, u"1.5"_s}).config);
    // One unknown kind refuses the whole list, even beside a valid one.
    QVERIFY(!parse({u"--fault-kinds"_s, u"500,teapot"_s}).config);
    QVERIFY(!parse({u"--fault-seed"_s, u"-1"_s}).config);
    const auto good = parse({u"--fault-rate=0.2"_s, u"--fault-kinds=500,hang"_s,
                             u"--fault-paths=jobs,license/*"_s, u"--fault-seed=42"_s});
    QVERIFY(good.config);
    QCOMPARE(good.config->faultRate, 0.2);
    QCOMPARE(good.config->faultKinds, (QStringList{u"500"_s, u"hang"_s}));
    QCOMPARE(good.config->faultPaths, (QStringList{u"jobs"_s, u"license/*"_s}));
    QCOMPARE(good.config->faultSeed, quint64(42));
}

QTEST_GUILESS_MAIN(TestServiceFaults)
#include "tst_service_faults.moc"
