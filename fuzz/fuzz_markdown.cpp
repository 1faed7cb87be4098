// The incremental Markdown view against a fresh one: a document from the input arrives at the
// view in pieces of sizes chosen from the input itself, and after every piece the view must hold
// exactly what setMarkdown of the whole text so far gives (the same HTML). This is the check of
// the Markdown cuts: a cut in a wrong place shows up as a different document.
//
// Input: the first byte gives the largest piece (1 to 16 characters), each following byte the
// next piece's size within it; the rest of the input, from the first zero byte on, is the text
// (UTF-8).

#include "display/answerview.h"
#include "display/markdownupdater.h"
#include "fuzzcheck.h"
#include "markdownoracle.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* end = data + size;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (zero == nullptr || zero == data)
        return 0;
    const int largest = 1 + data[0] % 16;
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(zero + 1), qsizetype(end - zero - 1));

    AnswerView view;
    MarkdownUpdater markdown(&view);
    markdown.setBudget(std::chrono::hours(1)); // what is shown never depends on the machine
    const uint8_t* sizes = data + 1;
    for (qsizetype pos = 0; pos < text.size();) {
        const int piece = 1 + (sizes < zero ? *sizes++ : pos) % largest;
        pos = std::min<qsizetype>(text.size(), pos + piece);
        const QString sofar = text.first(pos);
        markdown.show(sofar);
        if (markdown.showsPlainText())
            return 0; // a text slow by its shape is shown as plain text, on purpose
        const QString shown = view.document()->toHtml();
        if (shown != freshMarkdownRender(view, sofar)) {
            std::fprintf(stderr, "after %lld characters:\n%s\n", static_cast<long long>(pos),
                sofar.toUtf8().constData());
            FUZZ_CHECK(shown == freshMarkdownRender(view, sofar));
        }
    }
    return 0;
}
