// Streaming figures of the generation client and worker, against the fake server on 127.0.0.1:
//  1. throughput: a 20,000-line stream sent as fast as the server can, read by Chatbot, by
//     Worker (to its final answer handed on, this thread taking every answer) and by `curl -N` (a
//     child process, to /dev/null, timed by its own `-w %{time_total}`, so that its start-up is
//     not counted); lines per second, the ratio, and the client's CPU time per line (the
//     generation thread's and this one's; the server's threads are not counted), also with the
//     answers taken as the window takes them, paced to at most one a 60 Hz frame;
//  2. latency: 2,000 lines paced at 1,000 per second, from the server writing a line to the
//     worker handing on the answer that ends with it, and the worker's time for the whole paced
//     stream beside curl's;
//  3. cancel: how long Worker::cancel takes while connecting, while waiting for the headers and
//     while waiting for the next line.
// Usage: bench_stream [rounds]   (default 7; medians over the rounds)

#include "fakeollama.h"
#include "generation/chatbot.h"
#include "generation/worker.h"
#include "settings/settings.h"
#include "stalledlistener.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Stats {
    double median = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
    return { at(0.5), at(0.99), values.back() };
}

QByteArray lineFor(int i)
{
    return R"({"model":"llama3.2","created_at":"2025-10-26T17:15:24.0963Z","response":" w)"
        + QByteArray::number(i) + R"(","done":false})";
}

const QByteArray doneLine
    = R"({"model":"llama3.2","created_at":"2025-10-26T17:15:24.6Z","response":"","done":true,"done_reason":"stop"})";

// A chunked ndjson reply of `count` lines, `perWrite` lines in each chunk, as fast as possible.
FakeOllama::Reply fastStream(int count, int perWrite)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    QByteArray piece;
    for (int i = 0; i < count; ++i) {
        piece += lineFor(i) + '\n';
        if ((i + 1) % perWrite == 0) {
            reply.chunk(piece);
            piece.clear();
        }
    }
    reply.chunk(piece + doneLine + '\n');
    return reply.endChunks();
}

double chatbotRun(Chatbot& bot, int expected)
{
    int chunks = 0;
    const auto start = Clock::now();
    bot.generate(u"p"_s, [&](const Chatbot::Chunk&) { return ++chunks, true; });
    const double s = seconds(Clock::now() - start);
    if (chunks != expected)
        std::printf("  ! Chatbot read %d chunks of %d\n", chunks, expected);
    return s;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the CPU time of the worker's generation thread: the run calls the worker's clock for
// every chunk it reads, so the last call there tells the thread's time at its last chunk.
class RunCpu {
public:
    explicit RunCpu(Worker& worker)
    {
        const auto monotonic = worker.clock;
        worker.clock = [this, monotonic, gui = QThread::currentThread()] {
            if (QThread::currentThread() != gui)
                m_last = threadCpuSeconds();
            return monotonic();
        };
    }
    // The generation thread's CPU time of the run since the last call.
    double take()
    {
        const double run = m_last.load() - m_first;
        m_first = m_last.load();
        return run;
    }
    // At the start of a run: its thread is a fresh one, with a clock from zero.
    void reset() { m_first = m_last = 0; }

private:
    std::atomic<double> m_last { 0 };
    double m_first = 0;
};

// Runs a question with this thread taking the answers, as a window's does, until the final one:
// it is handed on before the thread's end is.
void runToTheEnd(Worker& worker)
{
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.submit(u"p"_s);
    worker.start();
    loop.exec();
}

double workerRun(Worker& worker, RunCpu& cpu, const QString& finalAnswer,
    std::vector<double>& answers, std::vector<double>& cpuSeconds)
{
    cpu.reset();
    QString last;
    int taken = 0;
    QObject receiver;
    QObject::connect(&worker, &Worker::Output, &receiver, [&](const QString& answer) {
        last = answer;
        ++taken;
    });
    const auto start = Clock::now();
    const double guiStart = threadCpuSeconds();
    runToTheEnd(worker);
    const double s = seconds(Clock::now() - start);
    cpuSeconds.push_back(threadCpuSeconds() - guiStart + cpu.take());
    if (last != finalAnswer)
        std::printf("  ! the Worker's final answer is not the stream's\n");
    answers.push_back(taken);
    return s;
}

// curl's own transfer time, from its `-w %{time_total}`: its start-up is not in it.
double curlRun(const QString& url)
{
    QProcess curl;
    curl.start(u"curl"_s,
        { u"-sN"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{time_total}"_s, u"-H"_s,
            u"Content-Type: application/json"_s, u"-d"_s,
            u"{\"model\": \"qwen2.5:0.5b\", \"prompt\": \"p\"}"_s, url + u"/api/generate"_s });
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0)
        std::printf("  ! curl exited with %d\n", curl.exitCode());
    return curl.readAllStandardOutput().trimmed().toDouble();
}

void throughput(int rounds)
{
    constexpr int lines = 20000;
    for (const int perWrite : { 1, 64 }) {
        FakeOllama fake;
        server.set(fake.url());
        fake.route("POST", "/api/generate", fastStream(lines, perWrite));
        Chatbot bot;
        Worker worker(nullptr, bot);
        RunCpu cpu(worker);
        // As the window takes them: paced, at most once a 60 Hz frame.
        Worker paced(nullptr, bot);
        RunCpu pacedCpu(paced);
        paced.setPaced(true);
        QTimer frame;
        frame.setSingleShot(true);
        frame.setTimerType(Qt::PreciseTimer);
        frame.setInterval(17);
        QObject::connect(&paced, &Worker::answerWaiting, &frame, [&] {
            if (!frame.isActive())
                frame.start();
        });
        QObject::connect(&frame, &QTimer::timeout, &paced, &Worker::deliver);
        QString answer;
        for (int i = 0; i < lines; ++i)
            answer += u" w"_s + QString::number(i);

        std::vector<double> curlTimes, botTimes, workerTimes, answers, botCpu, workerCpu,
            pacedTimes, pacedAnswers, pacedWorkerCpu;
        curlRun(fake.url()); // warm-up: page cache, first connection
        for (int r = 0; r < rounds; ++r) {
            curlTimes.push_back(curlRun(fake.url()));
            const double botStart = threadCpuSeconds();
            botTimes.push_back(chatbotRun(bot, lines));
            botCpu.push_back(threadCpuSeconds() - botStart);
            workerTimes.push_back(workerRun(worker, cpu, answer, answers, workerCpu));
            pacedTimes.push_back(workerRun(paced, pacedCpu, answer, pacedAnswers, pacedWorkerCpu));
        }
        const double c = statsOf(curlTimes).median, b = statsOf(botTimes).median,
                     w = statsOf(workerTimes).median;
        std::printf("throughput, %d lines, %d line(s) per server write (median of %d):\n", lines,
            perWrite, rounds);
        std::printf(
            "  curl -N   %8.1f ms  %9.0f lines/s  (its -w %%{time_total})\n", c * 1e3, lines / c);
        std::printf("  Chatbot   %8.1f ms  %9.0f lines/s  time ratio to curl %.3f  CPU %.2f us a"
                    " line\n",
            b * 1e3, lines / b, b / c, statsOf(botCpu).median / lines * 1e6);
        std::printf("  Worker    %8.1f ms  %9.0f lines/s  time ratio to curl %.3f  CPU %.2f us a"
                    " line  (%.0f answers handed on)\n",
            w * 1e3, lines / w, w / c, statsOf(workerCpu).median / lines * 1e6,
            statsOf(answers).median);
        const double p = statsOf(pacedTimes).median;
        std::printf(
            "  Worker at 60 Hz %8.1f ms  %9.0f lines/s  time ratio to curl %.3f  CPU %.2f us a"
            " line  (%.0f answers handed on)\n",
            p * 1e3, lines / p, p / c, statsOf(pacedWorkerCpu).median / lines * 1e6,
            statsOf(pacedAnswers).median);
    }
    {
        // curl's fixed cost: starting the process and one request.
        FakeOllama fake;
        fake.route("POST", "/api/generate", FakeOllama::Reply::ndjson({ doneLine }));
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r)
            times.push_back(curlRun(fake.url()));
        std::printf("  (curl on a one-line stream: %.1f ms, its request alone)\n",
            statsOf(times).median * 1e3);
    }
}

// Serves one generate request with `count` lines at a fixed pace, noting the moment each line
// is handed to the socket. The fake server has no such hook, hence this one.
class PacedServer {
public:
    PacedServer(int count, std::chrono::microseconds interval)
        : writes(size_t(count))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, count, interval] { serve(count, interval); });
    }
    ~PacedServer()
    {
        m_thread.join();
        ::close(m_listener);
    }
    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    std::vector<Clock::time_point> writes;

private:
    void serve(int count, std::chrono::microseconds interval)
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray request;
        char buffer[4096];
        // The request: headers, then a body of Content-Length bytes.
        for (;;) {
            const qsizetype end = request.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype at = request.toLower().indexOf("content-length:");
                const qsizetype length = at < 0
                    ? 0
                    : request.mid(at + 15, request.indexOf('\r', at) - at - 15)
                          .trimmed()
                          .toLongLong();
                if (request.size() >= end + 4 + length)
                    break;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const auto sendAll = [fd](const QByteArray& bytes) {
            ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        };
        const auto chunk = [](const QByteArray& data) -> QByteArray {
            return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        };
        sendAll("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        const auto start = Clock::now() + 5ms;
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = chunk(lineFor(i) + '\n');
            std::this_thread::sleep_until(start + i * interval);
            writes[size_t(i)] = Clock::now();
            sendAll(bytes);
        }
        sendAll(chunk(doneLine + '\n') + "0\r\n\r\n");
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

void latency()
{
    constexpr int lines = 2000;
    PacedServer paced(lines, 1000us);
    server.set(paced.url());
    Chatbot bot;
    Worker worker(nullptr, bot);
    // The answer's length after each line tells which line an answer ends with.
    QList<qsizetype> lengths;
    for (int i = 0; i < lines; ++i)
        lengths << (lengths.isEmpty() ? 0 : lengths.constLast()) + 2 + QString::number(i).size();
    std::vector<double> delays;
    const auto started = Clock::now();
    QObject receiver;
    QObject::connect(&worker, &Worker::Output, &receiver, [&](const QString& answer) {
        const auto now = Clock::now();
        const qsizetype i
            = std::lower_bound(lengths.cbegin(), lengths.cend(), answer.size()) - lengths.cbegin();
        if (i < lines)
            delays.push_back(seconds(now - paced.writes[size_t(i)]) * 1e6);
    });
    runToTheEnd(worker);
    const double workerSeconds = seconds(Clock::now() - started);
    double curlSeconds = 0;
    {
        PacedServer forCurl(lines, 1000us);
        curlSeconds = curlRun(forCurl.url());
    }

    const Stats s = statsOf(delays);
    std::printf(
        "latency, %d lines at 1,000/s, server write to the answer handed on (%zu answers):\n",
        lines, delays.size());
    std::printf("  median %.1f us   p99 %.1f us   max %.1f us\n", s.median, s.p99, s.max);
    std::printf(
        "  whole stream: Worker %.1f ms, curl %.1f ms (its -w %%{time_total}); curl / Worker"
        " %.3f\n",
        workerSeconds * 1e3, curlSeconds * 1e3, curlSeconds / workerSeconds);
}

// Answers are handed on through this thread's events.
template <typename Predicate> bool waitFor(Predicate ready)
{
    const auto deadline = Clock::now() + 5s;
    while (!ready()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(200us);
    }
    return true;
}

void cancelTimes(int rounds)
{
    std::printf("cancel, %d times in each phase:\n", rounds);
    const char* names[] = { "connecting", "waiting for the headers", "waiting for the next line" };
    for (int phase = 0; phase < 3; ++phase) {
        FakeOllama fake;
        fake.route("POST", "/api/generate",
            phase == 1 ? FakeOllama::Reply().hang()
                       : FakeOllama::Reply::ndjsonHead(200).chunk(lineFor(0) + '\n').hang());
        Chatbot bot;
        Worker worker(nullptr, bot);
        int outputs = 0;
        QObject::connect(&worker, &Worker::Output, &worker, [&](const QString&) { ++outputs; });
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            StalledListener stalled;
            server.set(phase == 0 ? u"http://127.0.0.1:%1"_s.arg(stalled.port()) : fake.url());
            const int requests = fake.requestCount("/api/generate");
            const int before = outputs;
            worker.submit(u"p"_s);
            worker.start();
            const bool reached = waitFor([&] {
                switch (phase) {
                case 0:
                    return clientSockets(stalled.port(), "02") > 0;
                case 1:
                    return fake.requestCount("/api/generate") > requests;
                default:
                    return outputs > before;
                }
            });
            const auto start = Clock::now();
            worker.cancel();
            times.push_back(seconds(Clock::now() - start) * 1e3);
            if (!reached)
                std::printf("  ! phase not reached\n");
        }
        const Stats s = statsOf(times);
        std::printf("  %-26s median %.3f ms   max %.3f ms\n", names[phase], s.median, s.max);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    qwen_model.set(u"qwen2.5:0.5b"_s);
    throughput(rounds);
    latency();
    cancelTimes(50);
    return 0;
}
