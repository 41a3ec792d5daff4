// Starts an in-process stand-in on a loopback port, asks it for one 20-image generation (no pacing delay,
// so the renderer runs flat out) and meanwhile measures "license/quota" from a few client threads.
// Prints the render time and the quota latency percentiles. Usage: bench_quota_under_render [clients]
// (the service's request log goes to stderr: add 2>/dev/null).
#include "service/ServiceHarness.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using namespace vornalux::service;
using namespace vornalux::service::test;
using Steady = std::chrono::steady_clock;

// Measures how quickly the service answers small quota requests while it is busy rendering. It
// signs in, creates a product and uploads a drawn photo, then sends one blocking generation
// request from its own thread. Client threads poll the quota until that thread clears the shared
// flag. Their samples are merged only after every thread has ended, and the exit code tells
// whether all images succeeded.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Without an argument there are 4 clients. atoi gives 0 for text that is not a number, which
    // is raised to 1, and 40 is cut to 16.
    const int clients = argc > 1 ? std::clamp(atoi(argv[1]), 1, 16) : 4;

    HarnessOptions options;
    options.config.renderDelayMs = 0;
    options.config.initialCredits = 1000;
    ServiceHarness service(options);
    const SignedIn user = service.signIn();
    const QString productId = service
                                  .post(u"products"_s,
                                        {{u"name"_s, u"山野冷萃咖啡"_s},
                                         {u"category"_s, u"食品饮料"_s},
                                         {u"selling_points"_s, u"0 添加蔗糖、冷水速溶"_s}},
                                        user.licenseToken)
                                  .data()[u"id"_s]
                                  .toString();
    QImage photo(800, 1000, QImage::Format_RGB32);
    photo.fill(QColor(0xF2, 0xF2, 0xF0));
    {
        // The inner block ends the painter before the image is encoded.
        QPainter p(&photo);
        p.setBrush(QColor(0x2E, 0x7D, 0x5B));
        p.drawRoundedRect(QRectF(250, 150, 300, 750), 50, 50);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    httplib::Client uploader("127.0.0.1", service.port());
    uploader.Post("/api/product-images/products/" + productId.toStdString() + "/upload-original",
                  {{"Authorization", "Bearer " + user.licenseToken.toStdString()}},
                  httplib::MultipartFormDataItems{{"file", png.toStdString(), "photo.png", "image/png"}});

    QJsonArray specs;
    // Five types with 4 images each give the 20 that the per-image time and the exit code count
    // on; change them together.
    for (const char* type :
         {"MAIN_VISUAL", "LIFESTYLE_SCENE", "SELLING_POINT", "DETAIL_TEXTURE", "DETAIL_STORY"})
        specs.append(QJsonObject{{u"image_type"_s, QString::fromLatin1(type)}, {u"count"_s, 4}});
    const QJsonObject body{{u"aspect_ratio"_s, u"3:4"_s},
                           {u"output_specs"_s, specs},
                           {u"scene_template_id"_s, u"scene-nature-fresh"_s},
                           {u"idempotency_key"_s, u"bench-1"_s}};

    // Set before any thread starts, so no client can find it false and leave before the job has
    // begun.
    std::atomic<bool> rendering{true};
    const auto started = Steady::now();
    // The async policy forces a thread of its own; a deferred call would not start until
    // job.get().
    auto job = std::async(std::launch::async, [&] {
        const HttpResult answer =
            service.post(u"product-images/products/"_s + productId + u"/generate"_s, body, user.licenseToken);
        rendering = false;
        return answer;
    });
    // One list per client, sized before the threads start. Each thread appends only to its own
    // entry and the outer vector never reallocates, so no lock is needed.
    std::vector<std::vector<double>> samples(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", service.port());
            // Reusing the connection keeps connection set-up out of most samples.
            client.set_keep_alive(true);
            const httplib::Headers headers{{"Authorization", "Bearer " + user.licenseToken.toStdString()}};
            // Bounded: stops with the job, and never sends more than 20000 requests per client.
            while (rendering && samples[size_t(c)].size() < 20000) {
                const auto before = Steady::now();
                const auto result = client.Get("/api/license/quota", headers);
                const double ms = std::chrono::duration<double, std::milli>(Steady::now() - before).count();
                // Failed requests and other statuses add no sample, so the percentiles describe
                // successful answers only.
                if (result && result->status == 200)
                    samples[size_t(c)].push_back(ms);
                // About 200 requests a second per client: a busy client, not a flood that starves the
                // renderer.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Waits for the generation answer; by then the flag is cleared and the clients leave their
    // loops. The time taken next therefore includes the HTTP exchange.
    const HttpResult answer = job.get();
    const double renderSeconds = std::chrono::duration<double>(Steady::now() - started).count();
    // Joining must come before the merge, which reads the lists without a lock.
    for (auto& thread : threads)
        thread.join();
    std::vector<double> all;
    for (const auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Takes the sample at the truncated rank of the sorted list: with 200 samples p99 is index
    // 197, from 0.99 * 199 = 197.01. No samples give 0.
    auto percentile = [&](double p) { return all.empty() ? 0.0 : all[size_t(p * double(all.size() - 1))]; };
    std::printf("job status %s, %d images in %.2f s (%.0f ms per image)\n",
                qPrintable(answer.data()[u"status"_s].toString()), answer.data()[u"success_count"_s].toInt(),
                renderSeconds, renderSeconds * 1000 / 20);
    std::printf(
        "license/quota during the job: %zu requests from %d clients, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        all.size(), clients, percentile(0.5), percentile(0.99), all.empty() ? 0.0 : all.back());
    return answer.data()[u"success_count"_s].toInt() == 20 ? 0 : 1;
}
