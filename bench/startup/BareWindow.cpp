// The floor the client's start-up is measured against: a bare Qt Widgets window that draws one Chinese
// text in the client's font and exits at its first painted frame, printing "first-frame-ms N" like the
// client does under VORNALUX_EXIT_AFTER_FIRST_FRAME=1.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
public:
    explicit Window(QElapsedTimer sinceLaunch)
        : m_sinceLaunch(sinceLaunch) {
        resize(1480, 940);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x07, 0x0A, 0x12));
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(28);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("商品内容生产工作台"));
        if (!m_done) {
            m_done = true;
            std::printf("first-frame-ms %lld\n", static_cast<long long>(m_sinceLaunch.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    QElapsedTimer m_sinceLaunch;
    bool m_done = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    QApplication app(argc, argv);
    Window window(sinceLaunch);
    window.show();
    return QApplication::exec();
}
