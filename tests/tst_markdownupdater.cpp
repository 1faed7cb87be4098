// The incremental views of an answer must show exactly what a full replacement shows: after every
// update of a streamed answer, the Markdown view's document gives the same HTML as a fresh
// document that read the whole prepared text with setMarkdown (with answerMarkdownFeatures, as
// the view reads it), and the raw view holds the answer.

#include "display/answerview.h"
#include "display/boundedplaintext.h"
#include "display/inertdocument.h"
#include "display/markdownshape.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "display/regionfolder.h"
#include "markdownoracle.h"
#include "text/thinkingrewrite.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Where a test checks that the view shows what a fresh document shows, no time limit may
// interfere, however busy the machine.
constexpr std::chrono::nanoseconds generousBudget = 1h;

// A clock that a test runs: every reading is `step` after the one before, so that everything
// measured takes `step`; a test makes an update slow by a longer step while it runs.
struct FakeClock {
    std::chrono::nanoseconds now {};
    std::chrono::nanoseconds step = 1us;
    Clock clock()
    {
        return [this] { return now += step; };
    }
    // Shows `text` with everything measured taking `slow`.
    void slowly(MarkdownUpdater& markdown, const QString& text, std::chrono::nanoseconds slow)
    {
        step = slow;
        markdown.show(text);
        step = 1us;
    }
};

// Realistic answers, as a model sends them (before the thinking rewrite).
QList<std::pair<const char*, QString>> corpus()
{
    return {
        { "prose and headings",
            u"# Overview\n\nThe **quick** brown fox jumps over the *lazy* dog. It has `code`, "
            u"a [link](https://example.org \"title\") and ~~strike~~.\nA second line of the "
            u"paragraph.\n\n## Details\n\nSetext heading next:\n\nTitle\n=====\n\nSub\n---\n\n"
            u"Paragraph that becomes\n---\n\n### Third level\n\nEnd with a hard  \nbreak and "
            u"\\*escapes\\* &amp; entities &copy;.\n"_s },
        { "nested and loose lists",
            u"Steps:\n\n1. Install the tools:\n   ```bash\n   sudo apt install cmake\n\n   "
            u"ninja --version\n   ```\n2. Configure\n   - with `-G Ninja`\n   - or make\n\n"
            u"     continued item text\n3. Build\n\n- loose one\n\n- loose two\n\n  second "
            u"paragraph\n\n* star list\n* star two\n\n10) paren list\n11) next\n\nAfter the "
            u"lists.\n\n- a\n  - b\n    - c\n\n      deep code?\n- d\nlazy line\n\nDone.\n"_s },
        { "tables",
            u"Compare:\n\n| Name | Size | Note |\n|:-----|-----:|:----:|\n| a | 1 | x |\n| b | 22 "
            u"| `y|z` |\n| c |  | |\n\nText after.\n\n```\ncode\n```\n| h1 | h2 |\n|----|----|\n| "
            u"1 | 2 |\n\n> quote\n\n| q | r |\n|---|---|\n| 3 | 4 |\n\nEnd.\n"_s },
        { "fenced and indented code",
            u"Python:\n\n```python\ndef f(x):\n\n    return x * 2\n```\n\n~~~~\n```\nnot a "
            u"fence end\n```\n~~~~\n\n    indented code\n\n    more indented\n\nText.\n\n"
            u"````md\n```\ninner\n```\n````\nAfter.\n  ```\n  two-space fence\n  ```\n\n"
            u"```c\nint main() { return 0; }\n```\n"_s },
        { "block quotes",
            u"> A quote\n> with two lines\nlazy continuation\n\n> Second quote\n>\n> > nested "
            u"one\n> back\n\n> - list in quote\n> - two\n\nPlain.\n\n> ```\n> code in quote\n> "
            u"```\n\nEnd.\n"_s },
        { "links and images",
            u"See ![logo](/etc/hostname \"t\") and ![x](file:///dev/zero).\n\n"
            u"Autolink https://www.example.com and www.qt.io.\n\n[Inline](http://a.b/c?d=e) "
            u"text, [empty]() and a [bracket] alone.\n\n![](nothing.png)\n"_s },
        { "thinking closed",
            u"<think>\nThe user asks about X.\n\nI should answer briefly.\n</think>\n\nThe "
            u"answer is **42**.\n\n- because\n- reasons\n"_s },
        { "thinking open", u"<think>\nStill thinking about the question\n\nand more lines\n"_s },
        { "think not at start", u"\n<think>x</think>y and more text\n\nNext.\n"_s },
        { "cjk",
            u"# 标题\n\n这是一个中文段落，包含**粗体**和`代码`。\n\n1. 第一项\n2. 第二项\n\n> 引用"
            u"的文字\n\n日本語の文章です。한국어 문장입니다.\n\n| 列一 | 列二 |\n|---|---|\n| 值 | "
            u"值二 |\n"_s },
        { "ends on closing fence",
            u"Here is code:\n\n```go\nfunc main() {\n\tfmt.Println(1)\n}\n```"_s },
        { "html and task list",
            u"Intro paragraph.\n\nLine<br>break and <b>bold</b>.\n\n- [ ] todo\n- [x] done\n\n"
            u"After tasks.\n\n<details>\n\ninside\n\n</details>\n\nEnd.\n"_s },
        { "task list then text", u"Start.\n\n- [x] done item\n\nA paragraph after.\n\n# H\n"_s },
        { "reference definition",
            u"Use [the docs][docs] and [more].\n\nMiddle paragraph.\n\n[docs]: https://doc.qt.io\n"
            u"[more]: <https://example.org> \"T\"\n"_s },
        { "rules and empty items",
            u"Before\n\n---\n\n***\n\nText\n\n-\n\n- \n\nAfter empty items.\n\n3. starts at "
            u"three\n4. four\nParagraph\n2. not a list\n\n_ _ _\n"_s },
        { "code before table without blank",
            u"```\nx\n```\n\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter.\n"_s },
        { "carriage returns", u"Line one\r\n\r\nLine two\r\n\r\n- item\r\n"_s },
    };
}

// The first word (letters and digits) of `text` that `shown` does not hold after the words
// before it; empty when it holds them all, in order.
QString missingWord(const QString& text, const QString& shown)
{
    static const QRegularExpression word(u"[A-Za-z0-9]+"_s);
    qsizetype at = 0;
    for (const QRegularExpressionMatch& match : word.globalMatch(text)) {
        at = shown.indexOf(match.capturedView(), at);
        if (at < 0)
            return match.captured();
        at += match.capturedLength();
    }
    return {};
}

// Sections as long answers have them: a heading, prose, a list, code, a table, a quote.
QString longAnswer(int sections)
{
    QString text;
    for (int i = 1; i <= sections; ++i) {
        const QString n = QString::number(i);
        text += u"## Part "_s + n
            + u"\n\nThe service reads its configuration once and keeps it in memory; a change is "
              u"picked up by the **watcher**, as [the manual](https://example.org) says.\n\n"
              u"- first, the header of record "_s
            + n
            + u"\n- then each record\n  - nested: the checksum\n\n```cpp\nint main()\n{\n"
              u"    return load(\"app-"_s
            + n + u".toml\");\n}\n```\n\n| Option | Meaning |\n|:---|:---|\n| `-j` | jobs "_s + n
            + u" |\n\n1. Open the file.\n2. Close it.\n\n> A remark, on *two*\n> lines.\n\n"_s;
    }
    return text;
}

// The block of `doc` that holds `text` alone, or an invalid one.
QTextBlock blockOf(const QTextDocument& doc, const QString& text)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.text() == text)
            return block;
    return {};
}

} // namespace

class TestMarkdownUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamedAnswerLooksLikeFullReplacement_data();
    void streamedAnswerLooksLikeFullReplacement();
    void generatedMarkdownLooksLikeFullReplacement();
    void editedViewIsRenderedAgain();
    void keepsFinalBlocks_data();
    void keepsFinalBlocks();
    void htmlIsShownAsText_data();
    void htmlIsShownAsText();
    void everyWordReachesTheView();
    void oneSlowRenderIsNoPrediction_data();
    void oneSlowRenderIsNoPrediction();
    void slowShapeFallsBackToPlainText_data();
    void slowShapeFallsBackToPlainText();
    void repeatedlySlowMarkdownFallsBackToPlainText();
    void documentsLoadNoResources();
    void longAnswerFoldsWhatIsOutOfSight();
    void longLineLeavesTheMarkdownAroundIt();
};

void TestMarkdownUpdater::streamedAnswerLooksLikeFullReplacement_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("maxChunk");
    QTest::addColumn<quint32>("seed");
    const auto answers = corpus();
    for (const auto& [name, answer] : answers) {
        QTest::addRow("%s, one-character chunks", name) << answer << 1 << 1u;
        QTest::addRow("%s, chunks up to 12", name) << answer << 12 << 7u;
        QTest::addRow("%s, chunks up to 80", name) << answer << 80 << 42u;
    }
    // All of them as one long answer, the way a chatty model goes on.
    QString all;
    for (const auto& [name, answer] : answers)
        all += answer + u"\n\n"_s;
    QTest::addRow("whole corpus, chunks up to 30") << all << 30 << 3u;
}

void TestMarkdownUpdater::streamedAnswerLooksLikeFullReplacement()
{
    QFETCH(QString, answer);
    QFETCH(int, maxChunk);
    QFETCH(quint32, seed);

    AnswerView view;
    QPlainTextEdit raw;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    RawUpdater plain(&raw);
    QRandomGenerator random(seed);

    QString sofar;
    for (qsizetype pos = 0; pos < answer.size();) {
        const qsizetype length
            = std::min<qsizetype>(answer.size() - pos, 1 + random.bounded(maxChunk));
        sofar += answer.sliced(pos, length);
        pos += length;
        const QString prepared = rewriteThinking(sofar);
        plain.show(sofar);
        markdown.show(prepared);
        if (view.document()->toHtml() != freshMarkdownRender(view, prepared)) {
            qWarning().noquote() << "after" << pos << "characters:" << prepared << "\n"
                                 << view.document()->toHtml().section(u"<body"_s, 1) << "\n"
                                 << freshMarkdownRender(view, prepared).section(u"<body"_s, 1);
            QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, prepared));
        }
        if (sofar.contains(u'\r')) {
            QTextDocument reference; // "\r\n" and "\r" are line breaks there
            reference.setPlainText(sofar);
            QCOMPARE(raw.toPlainText(), reference.toPlainText());
        } else {
            QCOMPARE(raw.toPlainText(), sofar);
        }
    }
    QVERIFY(!markdown.showsPlainText());
}

// Odd Markdown, made of the line starts where block structure is decided: mixed containers,
// fences at every indent, tabs, lazy lines, raw HTML, task items, tables and empty items.
void TestMarkdownUpdater::generatedMarkdownLooksLikeFullReplacement()
{
    const QStringList parts = {
        u"text"_s,
        u"Some words"_s,
        u"中文"_s,
        u"**bold**"_s,
        u"`code`"_s,
        u"[a](b)"_s,
        u"- "_s,
        u"* "_s,
        u"+ "_s,
        u"1. "_s,
        u"2. "_s,
        u"3) "_s,
        u"-"_s,
        u"# "_s,
        u"> "_s,
        u">"_s,
        u"```"_s,
        u"~~~"_s,
        u"````"_s,
        u"``` a`b"_s,
        u" "_s,
        u"   "_s,
        u"    "_s,
        u"\t"_s,
        u"| a | b |"_s,
        u"|---|---|"_s,
        u"---"_s,
        u"***"_s,
        u"==="_s,
        u"<b>"_s,
        u"<!--"_s,
        u"<T>"_s,
        u"a<b"_s,
        u"<br>"_s,
        u"</think>"_s,
        u"<img src=\"a.png\">"_s,
        u"<https://qt.io>"_s,
        u"[ ] "_s,
        u"&amp;"_s,
        u"\\"_s,
        u"   ```"_s,
        u"  - "_s,
        u"- item\n  ```\n  x\n  ```"_s,
        u"1. text\n   ```\n   code\n\n   ```"_s,
    };
    for (quint32 seed = 1; seed <= 150; ++seed) {
        QRandomGenerator random(seed);
        QString answer;
        for (int line = 0, lines = 4 + random.bounded(24); line < lines; ++line) {
            for (int part = 0, count = random.bounded(4); part < count; ++part)
                answer += parts[random.bounded(parts.size())];
            answer += random.bounded(3) ? u"\n"_s : u"\n\n"_s;
        }
        AnswerView view;
        MarkdownUpdater markdown(&view);
        markdown.setBudget(generousBudget);
        QString sofar;
        for (qsizetype pos = 0; pos < answer.size();) {
            const qsizetype length
                = std::min<qsizetype>(answer.size() - pos, 1 + random.bounded(6));
            sofar += answer.sliced(pos, length);
            pos += length;
            markdown.show(sofar);
            if (view.document()->toHtml() != freshMarkdownRender(view, sofar)) {
                qWarning().noquote() << "seed" << seed << "after" << pos << "characters:" << sofar;
                QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, sofar));
            }
        }
    }
}

void TestMarkdownUpdater::editedViewIsRenderedAgain()
{
    AnswerView view;
    QPlainTextEdit raw;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    RawUpdater plain(&raw);

    const QString first = u"# Title\n\nFirst paragraph.\n\nSecond paragraph.\n\n"_s;
    markdown.show(first);
    plain.show(first);
    // The user types into both views, at the start and at the end.
    QTextCursor(view.document()).insertText(u"typed "_s);
    QTextCursor end(raw.document());
    end.movePosition(QTextCursor::End);
    end.insertText(u"typed"_s);

    const QString next = first + u"Third.\n"_s;
    markdown.show(next);
    plain.show(next);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, next));
    QCOMPARE(raw.toPlainText(), next);

    // Someone else replaces the content; then the answer grows again.
    view.setMarkdown(u"*other*"_s);
    raw.setPlainText(u"other"_s);
    const QString last = next + u"Fourth.\n"_s;
    markdown.show(last);
    plain.show(last);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, last));
    QCOMPARE(raw.toPlainText(), last);

    // A new font changes the spacing of every paragraph.
    QFont font = view.font();
    font.setPointSize(font.pointSize() + 5);
    view.setFont(font);
    markdown.show(last + u"Fifth.\n"_s);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, last + u"Fifth.\n"_s));
}

void TestMarkdownUpdater::keepsFinalBlocks_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("kept");
    const QString intro = u"Intro paragraph.\n\nSecond paragraph.\n\n"_s;
    QTest::newRow("paragraphs") << intro << intro + u"More text"_s << true;
    QTest::newRow("after a closed fence")
        << u"```\ncode\n```\n\nText.\n\n"_s << u"```\ncode\n```\n\nText.\n\nMore"_s << true;
    QTest::newRow("after a list") << u"- a\n- b\n\nText.\n\n"_s << u"- a\n- b\n\nText.\n\nMore"_s
                                  << true;
    QTest::newRow("thinking ends")
        << rewriteThinking(u"<think>\nPlan\n\nmore"_s)
        << rewriteThinking(u"<think>\nPlan\n\nmore</think>\n\nAnswer"_s) << true;
    QTest::newRow("open fence") << u"```\n\nText.\n\n"_s << u"```\n\nText.\n\nMore"_s << false;
    QTest::newRow("reference definition")
        << intro << intro + u"[x]: http://example.org\n"_s << false;
}

// Kept blocks are the same blocks: a mark put on the first block survives the next update.
void TestMarkdownUpdater::keepsFinalBlocks()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, kept);

    AnswerView view;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    markdown.show(before);
    view.document()->firstBlock().setUserState(7);
    markdown.show(after);
    QCOMPARE(view.document()->firstBlock().userState() == 7, kept);
    view.document()->firstBlock().setUserState(-1);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, after));
}

// Raw HTML, closed or not, is text: Qt's reader would otherwise drop everything after an unclosed
// or unknown tag, to the end of the answer.
void TestMarkdownUpdater::htmlIsShownAsText_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown"); // the plain text of the view
    const QString after = u"\n\nafter"_s;
    const auto row = [&](const char* name, const QString& text) {
        QTest::newRow(name) << text + after << text + u"\nafter"_s;
    };
    row("generic type", u"Use std::vector<int> here and more text."_s);
    row("generic types", u"A List<String> in Java, then Map<K, V>."_s);
    row("type parameter", u"Use <T> as a type parameter."_s);
    row("line break tag", u"line one<br>line two"_s);
    row("image tag", u"text <img src=\"a.png\"> inline"_s);
    row("rule tag", u"a<hr>b"_s);
    row("input tag", u"x <input type=checkbox> z"_s);
    row("comparisons", u"Compare a<b and c>d and a <= b."_s);
    row("unclosed tag", u"Unclosed <b>bold to the end"_s);
    row("balanced tags", u"Balanced <b>x</b> and <i>y</i>, a <br/> and x < y."_s);
    row("comment", u"<!-- a comment -->"_s);
    // Columns of three characters at least: Qt writes a narrower one with fewer dashes than its
    // reader takes for a table.
    QTest::newRow("line break tag in a table cell")
        << u"| name | note |\n|---|---|\n| x<br>y | zzz |"_s + after
        << u"\nname\nnote\nx<br>y\nzzz\n\nafter"_s;
    QTest::newRow("block tags") << u"<details>\n<summary>S</summary>\n\ninside\n\n</details>"_s
            + after << u"<details> <summary>S</summary>\ninside\n</details>\nafter"_s;
    QTest::newRow("autolink and code stay what they are")
        << u"See <https://example.org> and `a <T>`."_s + after
        << u"See https://example.org and a <T>.\nafter"_s;
}

void TestMarkdownUpdater::htmlIsShownAsText()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);

    AnswerView view;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    for (qsizetype pos = 0; pos < answer.size();) {
        pos = std::min(answer.size(), pos + 3);
        markdown.show(answer.first(pos));
    }
    QCOMPARE(view.toPlainText(), shown);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, answer));
    // The text copy carries the text: read again, it shows the same.
    QTextDocument copy;
    copy.setMarkdown(view.document()->toMarkdown(), answerMarkdownFeatures);
    QCOMPARE(copy.toPlainText(), shown);
}

// Answers of prose, lists, code and tables with the shapes of HTML that models write sprinkled
// in, streamed in pieces: every word of them reaches the view, in order.
void TestMarkdownUpdater::everyWordReachesTheView()
{
    const QStringList words = { u"the"_s, u"reader"_s, u"keeps"_s, u"a"_s, u"window"_s, u"of"_s,
        u"recent"_s, u"blocks"_s, u"and"_s, u"each"_s, u"checksum"_s, u"x"_s, u"42"_s };
    const QStringList shapes = { u"std::vector<int>"_s, u"List<String>"_s, u"Map<K, V>"_s, u"<T>"_s,
        u"a<b and c>d"_s, u"a <= b"_s, u"line<br>break"_s, u"<br/>"_s, u"<img src=\"a.png\">"_s,
        u"a<hr>b"_s, u"<input type=checkbox>"_s, u"<b>bold"_s, u"<i>it</i>"_s, u"<!-- note"_s,
        u"<think>"_s, u"</div>"_s };
    for (quint32 seed = 1; seed <= 8; ++seed) {
        QRandomGenerator random(seed);
        const auto phrase = [&](int length) {
            QStringList out;
            for (int i = 0; i < length; ++i)
                out += random.bounded(6) ? words[random.bounded(words.size())]
                                         : shapes[random.bounded(shapes.size())];
            return out.join(u' ');
        };
        QString answer;
        for (int block = 0, blocks = 10 + random.bounded(15); block < blocks; ++block) {
            switch (random.bounded(5)) {
            case 0:
                answer += u"## "_s + phrase(3) + u"\n\n"_s;
                break;
            case 1:
                answer += u"- "_s + phrase(6) + u"\n- **"_s + phrase(2) + u"** "_s + phrase(4)
                    + u"\n\n"_s;
                break;
            case 2:
                answer += u"```\n"_s + phrase(5) + u"\n"_s + phrase(5) + u"\n```\n\n"_s;
                break;
            case 3:
                answer += u"| "_s + phrase(2) + u" | "_s + phrase(2) + u" |\n|---|---|\n| "_s
                    + phrase(3) + u" | "_s + phrase(1) + u" |\n\n"_s;
                break;
            default:
                answer += phrase(12) + u"\n"_s + phrase(8) + u"\n\n"_s;
                break;
            }
        }

        AnswerView view;
        MarkdownUpdater markdown(&view);
        markdown.setBudget(generousBudget);
        for (qsizetype pos = 0; pos < answer.size();) {
            pos = std::min(answer.size(), pos + 1 + random.bounded(40));
            markdown.show(answer.first(pos));
        }
        const QString shown = view.toPlainText();
        if (const QString missing = missingWord(answer, shown); !missing.isEmpty()) {
            qWarning().noquote() << "seed" << seed << "answer:" << answer << "\nshown:" << shown;
            QFAIL(qPrintable(u"missing from the view: "_s + missing));
        }
        QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, answer));
    }
}

void TestMarkdownUpdater::oneSlowRenderIsNoPrediction_data()
{
    QTest::addColumn<QString>("before"); // an answer shown whole, its render measured as slow
    QTest::addColumn<QString>("answer"); // then streamed a character at a time
    QTest::addColumn<QList<int>>("slowUpdates"); // of the streamed answer, measured as slow
    // Scripts that no installed font may cover: their first layout pays for the fallback.
    const QString scripts = u"**ആ ಫ த తె বা**"_s;
    const QString answer = u"# foo *bar* \\*baz\\*"_s;
    QTest::newRow("the answer after a slow one") << scripts << answer << QList<int> {};
    QTest::newRow("a slow update") << QString() << answer << QList<int> { 4 };
    QTest::newRow("slow updates, not three in a row")
        << QString() << answer + u"\n\n"_s + scripts << QList<int> { 1, 2, 4, 5, 8, 9 };
    QTest::newRow("a slow first region, then more")
        << QString() << scripts + u"\n\n"_s + answer << QList<int> { 0, 3 };
}

// A render that pays once for something (a fallback font's first layout, the thread being
// preempted) says nothing about the next: the answer, and the next one, keep their Markdown.
void TestMarkdownUpdater::oneSlowRenderIsNoPrediction()
{
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QList<int>, slowUpdates);

    FakeClock fake;
    AnswerView view;
    MarkdownUpdater markdown(&view, fake.clock());
    markdown.setBudget(150ms);
    if (!before.isEmpty()) {
        fake.slowly(markdown, before, 200ms);
        QVERIFY(!markdown.showsPlainText());
        QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, before));
    }
    for (int i = 0; i < answer.size(); ++i) {
        const QString sofar = answer.first(i + 1);
        if (slowUpdates.contains(i))
            fake.slowly(markdown, sofar, 200ms);
        else
            markdown.show(sofar);
        QVERIFY2(!markdown.showsPlainText(), qPrintable(sofar));
        QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, sofar));
    }
}

void TestMarkdownUpdater::slowShapeFallsBackToPlainText_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("plainFrom"); // where the plain region begins; -1: none
    const QString start = u"Start.\n\n"_s;
    const int after = int(start.size());
    // md4c takes time that grows with the square of the link openers in a paragraph.
    QTest::newRow("lines of \"](\" up to the bound")
        << start + u"]([\n"_s.repeated(maxLinkOpeners) << -1;
    QTest::newRow("lines of \"](\" past the bound")
        << start + u"]([\n"_s.repeated(maxLinkOpeners + 1) << after;
    QTest::newRow("links past the bound, in paragraphs")
        << start + u"[a](b) [c](d)\n\n"_s.repeated(maxLinkOpeners) << -1;
    QTest::newRow("links past the bound, in one paragraph")
        << start + u"[a](b) [c](d)\n"_s.repeated(maxLinkOpeners / 2 + 1) << after;
    QTest::newRow("links past the bound, in a quote")
        << start + u"> [a](b)\n"_s.repeated(maxLinkOpeners + 1) << after;
    // Each item's text is a paragraph of its own; code holds no links, nor tables.
    QTest::newRow("a tight list of one-link items past the bound")
        << start + u"- [a](b)\n"_s.repeated(maxLinkOpeners + 1) << -1;
    const QString code
        = u"x || y [a](b) ]([\n"_s.repeated(std::max(maxLinkOpeners, maxTableRows) + 1);
    QTest::newRow("a fenced code block of links and pipes past the bounds")
        << start + u"```\n"_s + code + u"```\n\nAfter.\n"_s << -1;
    QTest::newRow("an indented code block of links and pipes past the bounds") << start + u"    "_s
            + code.chopped(1).replace(u"\n"_s, u"\n    "_s) + u"\n\nAfter.\n"_s << -1;
    QTest::newRow("list items with a pipe past the table bound")
        << start + u"- a | b\n"_s.repeated(maxTableRows + 1) << -1;
    // No cut goes before a table: the paragraph before it is in its region.
    const QString table = u"| a | b |\n|---|---|\n"_s;
    QTest::newRow("a table up to the bound")
        << start + table + u"| 1 | 2 |\n"_s.repeated(maxTableRows - 2) << -1;
    QTest::newRow("a table past the bound")
        << start + table + u"| 1 | 2 |\n"_s.repeated(maxTableRows - 1) << 0;
    QTest::newRow("a line up to the bound")
        << start + QString(BoundedPlainText::maxBlockLength, u'x') << -1;
    QTest::newRow("a line past the bound")
        << start + QString(BoundedPlainText::maxBlockLength + 1, u'x') << after;
}

// What is slow by its shape is plain text on any machine, whatever the budget: the region that
// holds it, bounded, and nothing before it.
void TestMarkdownUpdater::slowShapeFallsBackToPlainText()
{
    QFETCH(QString, answer);
    QFETCH(int, plainFrom);

    AnswerView view;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    markdown.show(u"Start."_s);
    markdown.show(answer);
    QTRY_VERIFY(markdown.complete());
    QCOMPARE(markdown.showsPlainText(), plainFrom >= 0);
    if (plainFrom < 0) {
        QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, answer));
        return;
    }
    QString shown;
    if (plainFrom > 0) {
        QTextDocument before;
        before.setMarkdown(answer.first(plainFrom), answerMarkdownFeatures);
        shown = before.toPlainText() + u'\n';
    }
    shown += BoundedPlainText::bounded(answer.sliced(plainFrom).trimmed());
    QCOMPARE(view.toPlainText(), shown);
}

void TestMarkdownUpdater::repeatedlySlowMarkdownFallsBackToPlainText()
{
    FakeClock fake;
    AnswerView view;
    MarkdownUpdater markdown(&view, fake.clock());
    markdown.setBudget(1ms);

    // Every update of this answer is measured as slow: the third in a row decides.
    QString answer = u"Start."_s;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!markdown.showsPlainText());
        answer += u" More."_s;
        fake.slowly(markdown, answer, 10ms);
    }
    QVERIFY(markdown.showsPlainText());
    QCOMPARE(view.toPlainText(), answer);

    // The same answer goes on as plain text, even where the end is rewritten.
    answer += u"more"_s;
    markdown.show(answer);
    QVERIFY(markdown.showsPlainText());
    QCOMPARE(view.toPlainText(), answer);
    answer.chop(2);
    markdown.show(answer);
    QCOMPARE(view.toPlainText(), answer);

    // A new answer gets Markdown again, with no record of the last one.
    markdown.show(u"# New"_s);
    QVERIFY(!markdown.showsPlainText());
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, u"# New"_s));
}

void TestMarkdownUpdater::documentsLoadNoResources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"big.png"_s);
    QImage big(64, 48, QImage::Format_ARGB32);
    big.fill(Qt::red);
    QVERIFY(big.save(path));

    InertDocument doc;
    doc.setMarkdown(u"![x]("_s + path + u")"_s);
    const QImage image
        = doc.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).value<QImage>();
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(doc.resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(path)).toString(),
        QString());
}

// An answer longer than the rendered limit is held rendered where the view shows it: the rest
// is folded, and rendered again as the view scrolls there, in place. Scrolled through from the
// end to the start, with the limit out of the way, the view ends up as a fresh render of the
// whole; a copy of it all holds every word, folded or not.
void TestMarkdownUpdater::longAnswerFoldsWhatIsOutOfSight()
{
    AnswerView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    markdown.setRenderedLimit(4 * 1024);
    const QString answer = longAnswer(150);
    for (qsizetype pos = 0; pos < answer.size();) {
        pos = std::min(answer.size(), pos + 300);
        markdown.show(answer.first(pos));
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(markdown.complete());
    QVERIFY(markdown.foldedRegions() > 100);
    QVERIFY2(view.document()->characterCount() < 12 * 1024,
        qPrintable(QString::number(view.document()->characterCount())));

    // Every word that the whole shows is in the copy, from the text or from the source.
    view.selectAll();
    view.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    QTextDocument whole;
    whole.setMarkdown(answer, answerMarkdownFeatures);
    QCOMPARE(missingWord(whole.toPlainText(), copied), QString());

    markdown.setRenderedLimit(answer.size());
    QScrollBar* bar = view.verticalScrollBar();
    for (int steps = 0; bar->value() > 0 && steps < 10000; ++steps) {
        bar->setValue(bar->value() - view.viewport()->height() / 2);
        QTRY_VERIFY(markdown.complete());
        // What is in sight is rendered.
        for (const int y : { 1, view.viewport()->height() - 1 }) {
            const QTextBlock block = view.cursorForPosition(QPoint(20, y)).block();
            QVERIFY(!block.blockFormat().hasProperty(RegionFolder::placeholderProperty));
        }
    }
    QCOMPARE(bar->value(), 0);
    QCOMPARE(markdown.foldedRegions(), 0);
    QCOMPARE(view.document()->toHtml(), freshMarkdownRender(view, answer));
}

// A line too long to lay out is plain text in its own region: the heading and the list before
// it stay rendered all along, what comes after it is Markdown again, and every word is shown.
void TestMarkdownUpdater::longLineLeavesTheMarkdownAroundIt()
{
    const QString before = u"# Overview\n\n- **first** point\n- second point\n\nSome prose.\n\n"_s;
    const QString line = u"lengthy "_s.repeated(2000); // cut every 8,192: between words
    const QString answer = before + line + u"\n\n## After\n\nMore *text*.\n"_s;

    AnswerView view;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(generousBudget);
    for (qsizetype pos = 0; pos < answer.size();) {
        pos = std::min(answer.size(), pos + 97);
        markdown.show(answer.first(pos));
        QTRY_VERIFY(markdown.complete());
        if (pos < before.size())
            continue;
        QTextDocument* doc = view.document();
        QCOMPARE(blockOf(*doc, u"Overview"_s).blockFormat().headingLevel(), 1);
        const QTextBlock item = blockOf(*doc, u"first point"_s);
        QVERIFY(item.textList() != nullptr);
        QVERIFY(item.begin().fragment().charFormat().font().bold());
        QCOMPARE(markdown.showsPlainText(), pos - before.size() > BoundedPlainText::maxBlockLength);
    }
    QCOMPARE(blockOf(*view.document(), u"After"_s).blockFormat().headingLevel(), 2);
    const QString shown = view.toPlainText();
    QCOMPARE(missingWord(answer, shown), QString());
    for (const QStringView shownLine : QStringView(shown).split(u'\n'))
        QVERIFY(shownLine.size() <= BoundedPlainText::maxBlockLength);
}

QTEST_MAIN(TestMarkdownUpdater)
#include "tst_markdownupdater.moc"
