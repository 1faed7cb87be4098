// GUI-thread time per update of the answer views while an answer streams in, the incremental
// way (RawUpdater and MarkdownUpdater) against the literal full replacement (setPlainText and
// setMarkdown on every update). For each answer size (10, 50 and 200 KB by default) a realistic
// answer (thinking section, headings, prose, lists with code, tables, quotes, code blocks) is
// streamed in chunks of 1 to 16 characters; an update is what the window does for one chunk:
// rewrite the thinking section, update both views, scroll both to the end. The time of the
// events that follow (layout steps, painting) is shown apart.
// The literal way is measured on a sample of the stream's updates (its cost grows with the
// answer, so all of them would take hours at 200 KB); its total is estimated from the sample.
// The same answer with the shapes of HTML that models write (std::vector<int>, List<String>,
// x<br>y) in its first paragraph shows what raw HTML costs the incremental way.
// Then what each shape that markdownshape.h bounds costs, rendered whole at its bound and past
// it, beside shapes of the same kind that stay cheap.
// Last, two texts that Markdown renders slowly stream in line by line (incremental way only):
// the longest update shows that the fallback to plain text keeps the window responsive.
// Usage: bench_markdown                     every part (answers of 10 50 200 50h)
//        bench_markdown SIZE_KB[h] ...      answers of these sizes alone ("h": HTML early)
//        bench_markdown shapes              the shapes' costs alone

#include "display/answerview.h"
#include "display/inertdocument.h"
#include "display/markdownshape.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "text/thinkingrewrite.h"

#include "median.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString answerOfSize(qsizetype size, bool htmlEarly)
{
    QString text = u"<think>\nThe user wants a thorough answer. I will cover the background, the "
                   u"steps and an example, and keep the tone neutral.\n</think>\n\n"_s;
    if (htmlEarly)
        text += u"In C++ write std::vector<int>, in Java List<String>; a table cell may hold "
                u"x<br>y.\n\n"_s;
    const QString prose
        = u"Markdown answers mix **bold** words, `inline code`, [links](https://example.org) "
          u"and *emphasis* with plain prose. A model writes them token by token, so the view "
          u"sees the same text again and again, each time a little longer than before. "
          u"这一段包含中文文字，用来检验宽字符的排版与换行是否正常。\n\n"_s;
    for (int section = 1; text.size() < size; ++section) {
        text += u"## Section "_s + QString::number(section) + u"\n\n"_s + prose + prose;
        switch (section % 4) {
        case 0:
            text += u"- first point with `code`\n- second point\n  - nested detail\n  - another\n"
                    u"- third point\n\n"_s;
            break;
        case 1:
            text += u"1. Install:\n   ```bash\n   sudo apt install cmake ninja-build\n   ```\n"
                    u"2. Configure the build\n3. Run the tests\n\n"_s;
            break;
        case 2:
            text += u"| Option | Meaning | Default |\n|:-------|:--------|--------:|\n"
                    u"| `-v` | verbose | off |\n| `-q` | quiet | off |\n| `-j` | jobs | 4 |\n\n"_s;
            break;
        default:
            text += u"> A quoted remark that spans\n> two lines.\n\n"_s;
            break;
        }
        text += u"```cpp\n#include <vector>\n\nint sum(const std::vector<int> &v)\n{\n    int s = "
                u"0;\n"
                u"    for (int x : v)\n        s += x;\n    return s;\n}\n```\n\n"_s;
    }
    return text;
}

struct Stats {
    double median = 0, p99 = 0, max = 0, total = 0;
};

Stats stats(std::vector<double> ms)
{
    Stats s;
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms[ms.size() / 2];
    s.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    s.max = ms.back();
    for (double v : ms)
        s.total += v;
    return s;
}

void scrollToEnd(QAbstractScrollArea* view)
{
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The ends of the chunks of one stream, the same for both ways.
std::vector<qsizetype> chunkEnds(qsizetype size)
{
    QRandomGenerator random(2024);
    std::vector<qsizetype> ends;
    for (qsizetype pos = 0; pos < size;) {
        pos = std::min(size, pos + 1 + random.bounded(16));
        ends.push_back(pos);
    }
    return ends;
}

void run(qsizetype kilobytes, bool htmlEarly)
{
    const QString answer = answerOfSize(kilobytes * 1000, htmlEarly);
    const std::vector<qsizetype> ends = chunkEnds(answer.size());

    // Incremental: every update.
    std::vector<double> update, withEvents;
    bool plain = false;
    {
        AnswerView text;
        QPlainTextEdit raw;
        text.resize(800, 600);
        raw.resize(800, 600);
        text.show();
        raw.show();
        MarkdownUpdater markdown(&text);
        RawUpdater rawUpdater(&raw);
        for (qsizetype end : ends) {
            const QString sofar = answer.first(end);
            QElapsedTimer timer;
            timer.start();
            rawUpdater.show(sofar); // each updater scrolls its view to the end
            markdown.show(rewriteThinking(sofar));
            update.push_back(msSince(timer));
            QCoreApplication::processEvents();
            withEvents.push_back(msSince(timer));
            plain = plain || markdown.showsPlainText();
        }
    }

    // Literal: a sample of about 60 updates spread over the stream.
    const size_t step = std::max<size_t>(1, ends.size() / 60);
    std::vector<double> literal, literalEvents;
    double literalTotal = 0;
    {
        AnswerView text;
        QPlainTextEdit raw;
        text.resize(800, 600);
        raw.resize(800, 600);
        text.show();
        raw.show();
        for (size_t i = step - 1; i < ends.size(); i += step) {
            const QString sofar = answer.first(ends[i]);
            QElapsedTimer timer;
            timer.start();
            raw.setPlainText(sofar);
            scrollToEnd(&raw);
            text.document()->setMarkdown(rewriteThinking(sofar), answerMarkdownFeatures);
            scrollToEnd(&text);
            literal.push_back(msSince(timer));
            QCoreApplication::processEvents();
            literalEvents.push_back(msSince(timer));
            literalTotal += literalEvents.back() * double(step); // stands for `step` updates
        }
    }

    const Stats u = stats(update), ue = stats(withEvents);
    const Stats l = stats(literal), le = stats(literalEvents);
    std::printf("%lld KB answer%s (%lld characters), %zu updates%s\n", (long long)kilobytes,
        htmlEarly ? " with HTML in its first paragraph" : "", (long long)answer.size(), ends.size(),
        plain ? " (fell back to plain text!)" : "");
    std::printf("  incremental  update: median %6.2f  p99 %6.2f  max %7.2f ms;  with events: "
                "median %6.2f  p99 %6.2f  max %7.2f ms;  total %8.0f ms\n",
        u.median, u.p99, u.max, ue.median, ue.p99, ue.max, ue.total);
    std::printf("  literal      update: median %6.2f  p99 %6.2f  max %7.2f ms;  with events: "
                "median %6.2f  p99 %6.2f  max %7.2f ms;  total %8.0f ms (estimated from %zu "
                "samples)\n",
        l.median, l.p99, l.max, le.median, le.p99, le.max, literalTotal, literal.size());
    std::printf("  total incremental / literal: %.3f\n", ue.total / literalTotal);
    std::fflush(stdout);
}

// Text that Markdown renders in time growing faster than its length: the update must stay
// short, falling back to plain text. Every update is timed; only the incremental way runs.
void runPathological(const char* name, const QString& head, const QString& line, int lines)
{
    AnswerView text;
    QPlainTextEdit raw;
    text.resize(800, 600);
    raw.resize(800, 600);
    text.show();
    raw.show();
    MarkdownUpdater markdown(&text);
    RawUpdater rawUpdater(&raw);
    QString answer = head;
    std::vector<double> update;
    qsizetype plainFrom = -1;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < lines; ++i) {
        answer += line;
        QElapsedTimer timer;
        timer.start();
        rawUpdater.show(answer);
        markdown.show(rewriteThinking(answer));
        update.push_back(msSince(timer));
        QCoreApplication::processEvents();
        if (plainFrom < 0 && markdown.showsPlainText())
            plainFrom = answer.size();
    }
    const Stats u = stats(update);
    std::printf("%s: %d updates up to %lld characters: median %.2f  p99 %.2f  max %.2f ms; "
                "plain text from %lld characters on; %.1f s in all\n",
        name, lines, (long long)answer.size(), u.median, u.p99, u.max, (long long)plainFrom,
        double(all.elapsed()) / 1000);
    std::fflush(stdout);
}

// The cost of one shape rendered whole as Markdown into a shown view, as the Markdown view
// renders a region (read into a document of its own, spliced in and laid out): the figure that
// each bound of markdownshape.h is set by. The median of five renders.
void renderOnce(const char* name, const QString& text)
{
    AnswerView view;
    view.resize(800, 600);
    view.show();
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        view.document()->clear();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        InertDocument scratch;
        scratch.setMarkdown(text, answerMarkdownFeatures);
        QTextCursor(view.document()).insertFragment(QTextDocumentFragment(&scratch));
        view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
        ms.push_back(msSince(timer));
    }
    std::printf("%-56s %8.1f ms as Markdown%s\n", name, median(ms),
        isSlowMarkdownShape(text) ? " (shown as plain text)" : "");
    std::fflush(stdout);
}

void shapeCosts()
{
    const QString para = u"Start.\n\n"_s;
    for (int n : { 1000, 2000 }) {
        const QByteArray count = QByteArray::number(n);
        renderOnce(QByteArray("a paragraph of " + count + " lines of \"]([\"").constData(),
            para + u"]([\n"_s.repeated(n));
        renderOnce(QByteArray("a paragraph of " + count + " links").constData(),
            para + u"[a](b) [c](d)\n"_s.repeated(n / 2));
        renderOnce(QByteArray("a table of " + count + " rows").constData(),
            para + u"| a | b |\n|---|---|\n"_s + u"| 1 | 2 |\n"_s.repeated(n));
    }
    renderOnce("a tight list of 1,001 one-link items", para + u"- [a](b)\n"_s.repeated(1001));
    renderOnce("a tight list of 1,001 items with a pipe", para + u"- a | b\n"_s.repeated(1001));
    renderOnce("a fenced code block of 1,001 lines with \"](\" and pipes",
        para + u"```\n"_s + u"x || y [a](b) ]([\n"_s.repeated(1001) + u"```\n"_s);
    renderOnce("an indented code block of 1,001 lines with \"](\" and pipes",
        para + u"    x || y [a](b) ]([\n"_s.repeated(1001));
    renderOnce("1,001 quoted lines of links", para + u"> [a](b)\n"_s.repeated(1001));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 2 && argv[1] == QByteArray("shapes")) {
        shapeCosts();
        return 0;
    }
    QList<QByteArray> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(argv[i]);
    const bool all = sizes.isEmpty();
    if (all)
        sizes = { "10", "50", "200", "50h" };
    for (const QByteArray& size : std::as_const(sizes))
        run(size.toLongLong() ? size.toLongLong() : size.chopped(1).toLongLong(),
            size.endsWith('h'));
    if (!all)
        return 0;
    shapeCosts();
    runPathological("20,000 lines of \"]([\"", u"Start.\n\n"_s, u"]([\n"_s, 20000);
    runPathological("a table growing to 3,000 rows", u"| a | b | c |\n|---|---|---|\n"_s,
        u"| cell | more | text |\n"_s, 3000);
    return 0;
}
