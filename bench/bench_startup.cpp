// Time from the start of main() to the first paint of the main window, beside a bare QMainWindow
// in the same run. Each sample is a fresh process (this program re-runs itself), on the platform
// given by QT_QPA_PLATFORM (run it under xvfb-run for a real X server).
//   bench_startup [SAMPLES]

#include "settings/settings.h"
#include "window/ollamawindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QElapsedTimer sinceMain;

// Prints the milliseconds to the first paint of any widget, then quits.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !m_seen) {
            m_seen = true;
            std::printf("%.3f\n", double(sinceMain.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

int child(int argc, char** argv, bool full)
{
    // Nothing listens here, so the first version request fails at once and does not wait.
    server.set(u"http://127.0.0.1:9"_s);
    QApplication app(argc, argv);
    FirstPaint filter;
    app.installEventFilter(&filter);
    std::unique_ptr<QMainWindow> window
        = full ? std::make_unique<OllamaWindow>() : std::make_unique<QMainWindow>();
    window->setWindowTitle(u"Morvane"_s);
    window->resize(984, 626);
    window->show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    sinceMain.start();
    const QByteArrayView mode = argc > 1 ? QByteArrayView(argv[1]) : QByteArrayView();
    if (mode == "--window" || mode == "--bare")
        return child(1, argv, mode == "--window");

    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    std::vector<double> window, bare;
    for (int i = 0; i < samples; ++i) {
        for (auto [flag, into] :
            { std::pair { "--window", &window }, std::pair { "--bare", &bare } }) {
            QProcess p;
            p.start(QString::fromLocal8Bit(argv[0]), { QString::fromLatin1(flag) });
            p.waitForFinished(20000);
            into->push_back(p.readAllStandardOutput().trimmed().split('\n').last().toDouble());
        }
    }
    std::printf("first paint after main(), median of %d runs (platform %s):\n", samples,
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf(
        "  OllamaWindow   %7.1f ms\n  bare QMainWindow %5.1f ms\n", median(window), median(bare));
    return 0;
}
