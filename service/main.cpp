#include "ServiceConfig.h"
#include "ServiceContext.h"
#include "http/Server.h"
#include "tools/UpdateSigning.h"

#include <QGuiApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <thread>

using namespace vornalux::service;

int main(int argc, char* argv[]) {
    // The release signing tool needs neither the service nor a GUI application.
    if (argc > 1 && std::strcmp(argv[1], "sign-update") == 0) {
        QCoreApplication tool(argc, argv);
        return signing::runSignUpdate(QCoreApplication::arguments().mid(2));
    }
#if defined(__GLIBC__)
    // Request buffers of a megabyte and more come from mmap and go back to the system when freed; by
    // default glibc raises that threshold after the first large free and then keeps such memory after a
    // burst of large requests.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    // Rendering uses QPainter with fonts, which needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quenvo"));
    QCoreApplication::setApplicationName(QStringLiteral("VornaluxStudio"));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    if (!parsed.config) {
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }

    // Signals are taken by one waiting thread, so the shutdown runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        ServiceContext context(*parsed.config);
        Server server(context);
        server.bind();
        std::thread signalWaiter([&] {
            int received = 0;
            sigwait(&signals, &received);
            server.stop();
        });
        signalWaiter.detach();

        std::printf("vornalux-service ready on %s/api (data: %s)\n", server.address().toUtf8().constData(),
                    context.dataDir().toUtf8().constData());
        const ServiceConfig& config = context.config();
        if (config.faultRate > 0)
            std::printf("fault injection ON: rate %.3f, kinds %s, routes %s, seed %llu\n", config.faultRate,
                        qPrintable(config.faultKinds.isEmpty() ? QStringLiteral("all")
                                                               : config.faultKinds.join(QLatin1Char(','))),
                        qPrintable(config.faultPaths.isEmpty() ? QStringLiteral("every API route but health")
                                                               : config.faultPaths.join(QLatin1Char(','))),
                        static_cast<unsigned long long>(config.faultSeed));
        std::fflush(stdout);
        server.run();
        std::printf("vornalux-service stopped\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornalux-service: %s\n", error.what());
        return 1;
    }
}
