/*
 * Turns the text of a question file into a list of trimmed, non-empty questions. read() loads the
 * file and picks the format by its suffix, then parse() hands the text to one of two splitters and
 * refuses an empty result. Failures carry a Chinese and an English wording.
 */
#include "generation/questionfile.h"

#include "base/textinput.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

std::unexpected<Failure> refused(const QString& chinese, const QString& english)
{
    return std::unexpected(Failure::inWords(Failure::Kind::Argument, chinese, english));
}

QStringList paragraphs(const QString& text)
{
    // A line of white space alone ends a paragraph as an empty one does.
    static const QRegularExpression blankLine(uR"(\n[ \t\r\f\v]*\n)"_s);
    QStringList questions;
    // Line ends become "\n" first, so that questions come out alike from either kind of file.
    // Three or more line breaks in a row leave a stray one on a piece, which trimmed() removes.
    for (const QString& paragraph : QString(text).replace(u"\r\n"_s, u"\n"_s).split(blankLine)) {
        if (const QString question = paragraph.trimmed(); !question.isEmpty())
            questions.append(question);
    }
    return questions;
}

Result<QStringList> jsonLines(const QString& text, const QString& name)
{
    QStringList questions;
    const QStringList lines = text.split(u'\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        if (line.isEmpty())
            continue;
        // With exceptions off, malformed JSON gives a discarded value that is no object, so it
        // falls into the same refusal as a missing prompt.
        const auto object = nlohmann::json::parse(line.toStdString(), nullptr, false);
        const auto prompt = object.is_object() ? object.find("prompt") : object.end();
        QString question;
        if (object.is_object() && prompt != object.end() && prompt->is_string())
            question = QString::fromStdString(prompt->get<std::string>()).trimmed();
        // One bad line refuses the whole file. Blank lines are skipped but still counted, so the
        // number matches an editor's.
        if (question.isEmpty())
            return refused(
                u"%1 第 %2 行没有问题：须为带 \"prompt\" 文本的 JSON 对象"_s.arg(name).arg(number + 1),
                u"%1 line %2 holds no question: a JSON object with a \"prompt\" text"_s.arg(name)
                    .arg(number + 1));
        questions.append(question);
    }
    return questions;
}

} // namespace

namespace QuestionFile {

Result<QStringList> read(const QString& path)
{
    Result<QString> text = TextInput::file(path, maxBytes);
    if (!text && text.error().kind() == Failure::Kind::TooLarge)
        return std::unexpected(Failure::inWords(Failure::Kind::TooLarge,
            u"%1: 问题文件最多 %2 MiB"_s.arg(path).arg(maxBytes >> 20),
            u"%1: a file of questions is at most %2 MiB"_s.arg(path).arg(maxBytes >> 20)));
    if (!text)
        return std::unexpected(text.error());
    return parse(*text, path.endsWith(u".jsonl"_s, Qt::CaseInsensitive), path);
}

Result<QStringList> parse(const QString& text, bool jsonLines, const QString& name)
{
    // The parameter hides the function of the same name, hence the leading ::.
    Result<QStringList> questions = jsonLines ? ::jsonLines(text, name) : paragraphs(text);
    if (questions && questions->isEmpty())
        return refused(u"%1 中没有问题"_s.arg(name), u"%1 holds no question"_s.arg(name));
    return questions;
}

} // namespace QuestionFile
