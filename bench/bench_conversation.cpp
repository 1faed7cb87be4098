// The Markdown view's cost per update of an answer that follows earlier turns of a conversation,
// against the same answer alone: the window gives the view the earlier turns' Markdown followed by
// the answer so far (ShownConversation), so an update should cost what it costs without them.
// Also the first update of each new turn, when the answer before it becomes an earlier turn (its
// question's quote goes in before it), which renders that answer again once.
// The answers (prose, a list, a code block, ~10 KB each) stream in chunks of 1 to 16 characters.
//   bench_conversation [EARLIER_TURNS]   (default 8)

#include "display/answerview.h"
#include "display/markdownupdater.h"
#include "median.h"
#include "window/answerpreparation.h"
#include "window/shownconversation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString answerText(int turn)
{
    QString text;
    while (text.size() < 10000)
        text += u"Turn %1 explains one more step, with **bold** words and `code`.\n\n"
                u"- a point\n- another point\n\n```cpp\nint step = %1;\n```\n\n"_s.arg(turn);
    return text;
}

struct Timing {
    double median = 0, p99 = 0, max = 0;
    double first = 0; // the first update
};

// Streams `answer` after `earlier` into `markdown`; the times of the updates, events included.
Timing stream(MarkdownUpdater& markdown, const QString& earlier, const QString& answer)
{
    QRandomGenerator random(34);
    std::vector<double> ms;
    for (qsizetype end = 0; end < answer.size();) {
        end = std::min(answer.size(), end + 1 + random.bounded(16));
        QElapsedTimer timer;
        timer.start();
        markdown.show(earlier + prepareAnswer(answer.first(end), false));
        QCoreApplication::processEvents();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Timing timing;
    timing.first = ms.front();
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    timing.median = median(ms);
    timing.p99 = sorted[sorted.size() * 99 / 100];
    timing.max = sorted.back();
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int turns = argc > 1 ? QByteArray(argv[1]).toInt() : 8;

    AnswerView view;
    view.resize(800, 600);
    view.show();
    MarkdownUpdater markdown(&view);
    markdown.setBudget(std::chrono::hours(1)); // the same Markdown in every run

    const Timing alone = stream(markdown, QString(), answerText(0));
    std::printf("an answer alone (%lld characters): update median %.2f  p99 %.2f  max %.2f ms\n",
        (long long)answerText(0).size(), alone.median, alone.p99, alone.max);

    // The conversation grows turn by turn, as the window holds it.
    ShownConversation conversation;
    std::vector<double> firsts;
    Timing last;
    for (int turn = 1; turn <= turns; ++turn) {
        HistoryEntry asked;
        asked.question = asked.prompt = u"And then, step %1?"_s.arg(turn);
        asked.setAnswer(answerText(turn));
        Question question;
        question.endpoint = Endpoint::Chat;
        question.history = QList<ChatTurn>(conversation.followedCount());
        const QString earlier = conversation.earlierMarkdown(conversation.followedCount());
        last = stream(markdown, earlier, asked.answer());
        firsts.push_back(last.first);
        conversation.take(asked, question);
    }
    std::printf("after %d earlier turns (%lld characters before it): update median %.2f  p99 "
                "%.2f  max %.2f ms\n",
        turns - 1, (long long)conversation.earlierMarkdown(turns - 1).size(), last.median, last.p99,
        last.max);
    std::printf("a new turn's first update (the answer before it rendered again): median %.2f  "
                "max %.2f ms\n",
        median(firsts), *std::max_element(firsts.begin(), firsts.end()));
    std::printf("plain text: %s\n", markdown.showsPlainText() ? "yes (!)" : "no");
    return 0;
}
