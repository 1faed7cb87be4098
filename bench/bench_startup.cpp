// Time from starting a program (fork and exec) to the first completed frame of its main window:
// the program's window as its entry shows it (startup_window), beside the same Designer layout in
// a bare QMainWindow with no handlers, threads or queries (startup_layout), and beside a bare
// QMainWindow program (startup_bare). Each sample starts each program afresh, in turns, on the
// platform given by QT_QPA_PLATFORM (run it under xvfb-run for a real X server).
//   bench_startup [SAMPLES]   (default 21; medians)

#include "firstframe.h"
#include "median.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds from the start of `program` to its first frame, or -1.
double sample(const QString& program)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const long long started = FirstFrame::monotonicNs();
    p.start(program, {});
    if (!p.waitForFinished(20000))
        return -1;
    bool ok = false;
    const long long frame = p.readAllStandardOutput().trimmed().split('\n').last().toLongLong(&ok);
    return ok ? double(frame - started) / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    const QString dir = QCoreApplication::applicationDirPath() + u'/';
    const QStringList programs = { u"startup_window"_s, u"startup_layout"_s, u"startup_bare"_s };
    std::vector<std::vector<double>> times(size_t(programs.size()));
    sample(dir + programs[0]); // warm-up: page cache, font cache
    for (int i = 0; i < samples; ++i) {
        for (qsizetype k = 0; k < programs.size(); ++k) {
            const double ms = sample(dir + programs[k]);
            if (ms < 0)
                std::printf("  ! %s showed no frame\n", qPrintable(programs[k]));
            else
                times[size_t(k)].push_back(ms);
        }
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("start to first completed frame, median of %d runs (platform %s):\n", samples,
        platform.isEmpty() ? "default" : platform.constData());
    const double window = median(times[0]), layout = median(times[1]), bare = median(times[2]);
    std::printf("  the window (OllamaWindow)          %7.1f ms\n", window);
    std::printf("  the same layout, bare              %7.1f ms   window / layout %.2f\n", layout,
        window / layout);
    std::printf("  a bare QMainWindow                 %7.1f ms   window / bare   %.2f\n", bare,
        window / bare);
    return 0;
}
