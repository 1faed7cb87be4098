/*
 * Edits a list of questions, one of which at a time is in the text box. While it is there, the box
 * has its newest text and m_questions[m_current] may be behind, so a method that still needs that
 * text calls keepEdited() before it changes the list or the selection; select() then loads the
 * chosen question and redraws the entries. select() needs at least one element in m_questions,
 * hence the empty one the list starts with. Selecting another question does not emit changed().
 */
#include "compare/comparequestions.h"

#include "sweep/questionfile.h"
#include "text/servertext.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The characters of a question's first line that its entry shows.
constexpr qsizetype entryChars = 60;

bool asked(const QString& question) { return !question.trimmed().isEmpty(); }

} // namespace

CompareQuestions::CompareQuestions(QWidget* parent)
    : QWidget(parent)
    , m_questions { QString() }
    , m_list(new QListWidget(this))
    , m_editor(new QPlainTextEdit(this))
    , m_remove(new QPushButton(u"删除"_s, this))
    , m_up(new QPushButton(u"上移"_s, this))
    , m_down(new QPushButton(u"下移"_s, this))
{
    m_list->setObjectName(u"list_compare_questions"_s);
    m_editor->setObjectName(u"edit_compare_prompt"_s);
    m_editor->setPlaceholderText(u"问题"_s);
    // Tab leaves the question, as in a form.
    m_editor->setTabChangesFocus(true);
    auto* add = new QPushButton(u"添加"_s, this);
    add->setObjectName(u"btn_compare_question_add"_s);
    m_remove->setObjectName(u"btn_compare_question_remove"_s);
    m_up->setObjectName(u"btn_compare_question_up"_s);
    m_down->setObjectName(u"btn_compare_question_down"_s);
    auto* import = new QPushButton(u"导入…"_s, this);
    import->setObjectName(u"btn_compare_import"_s);
    import->setToolTip(u"从文件读入问题：文本文件每段一个问题，.jsonl 文件每行一个带 \"prompt\" "
                       u"的 JSON 对象"_s);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : { add, m_remove, m_up, m_down, import })
        buttons->addWidget(button);
    buttons->addStretch();
    auto* edit = new QHBoxLayout;
    edit->addWidget(m_list, 1);
    edit->addWidget(m_editor, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(edit, 1);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &CompareQuestions::add);
    connect(m_remove, &QPushButton::clicked, this, &CompareQuestions::remove);
    connect(m_up, &QPushButton::clicked, this, [this] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { move(1); });
    connect(import, &QPushButton::clicked, this, &CompareQuestions::importAsked);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_current) {
            keepEdited();
            select(row);
        }
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        // Only the first line is shown in the list: the rest of a long question is not read at
        // each keystroke.
        showEntry(m_current);
        Q_EMIT changed();
    });
    select(0);
}

void CompareQuestions::offer(const QString& question)
{
    keepEdited();
    // A lone question is replaced, whatever it holds. With more, the new one is appended and
    // selected, unless it is blank or already there: offering B to a list of A and B leaves the
    // list and the selection as they are.
    if (m_questions.size() == 1) {
        m_questions.first() = question;
        select(0);
    } else if (asked(question) && !m_questions.contains(question)) {
        m_questions.append(question);
        select(int(m_questions.size()) - 1);
    }
    Q_EMIT changed();
}

void CompareQuestions::setQuestions(const QStringList& questions)
{
    // What the box holds is dropped, as the whole list is replaced.
    m_questions = questions.isEmpty() ? QStringList { QString() } : questions;
    select(0);
    Q_EMIT changed();
}

QStringList CompareQuestions::questions() const
{
    QStringList questions;
    for (int row = 0; row < m_questions.size(); ++row) {
        const QString question = row == m_current ? m_editor->toPlainText() : m_questions[row];
        if (asked(question))
            questions.append(question);
    }
    return questions;
}

bool CompareQuestions::hasQuestion() const
{
    // The count covers the questions other than the current one. The box is searched separately,
    // block by block up to the first that is not blank, without copying a long text.
    if (m_othersAsked > 0)
        return true;
    for (QTextBlock block = m_editor->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().trimmed().isEmpty())
            return true;
    }
    return false;
}

Result<qsizetype> CompareQuestions::importFrom(const QString& path)
{
    // Read before anything is touched, so a failure leaves the questions as they were.
    const Result<QStringList> read = QuestionFile::read(path);
    if (!read)
        return std::unexpected(read.error());
    keepEdited();
    const bool replace = m_questions.size() == 1 && !asked(m_questions.first());
    if (replace)
        m_questions.clear();
    // The imported questions start here: at 2 when two were there before, at 0 when a lone blank
    // one was dropped.
    const int first = int(m_questions.size());
    m_questions.append(*read);
    select(first);
    Q_EMIT changed();
    return read->size();
}

void CompareQuestions::keepEdited()
{
    if (m_current < m_questions.size())
        m_questions[m_current] = m_editor->toPlainText();
}

void CompareQuestions::select(int row)
{
    // remove() counts on the clamp: with the last of three questions removed, row 2 becomes 1.
    m_current = std::clamp(row, 0, int(m_questions.size()) - 1);
    // Tells the textChanged handler that this text is loaded, not typed, so that it does not emit
    // changed().
    m_loading = true;
    m_editor->setPlainText(m_questions[m_current]);
    m_loading = false;
    {
        const QSignalBlocker quiet(m_list);
        // Entries are remade only when their number has changed. Their texts are set each time,
        // since a move or a removal changes which question a number stands for.
        if (m_list->count() != m_questions.size()) {
            m_list->clear();
            for (int entry = 0; entry < m_questions.size(); ++entry)
                m_list->addItem(QString());
        }
        for (int entry = 0; entry < m_questions.size(); ++entry)
            showEntry(entry);
        m_list->setCurrentRow(m_current);
    }
    m_remove->setEnabled(m_questions.size() > 1);
    m_up->setEnabled(m_current > 0);
    m_down->setEnabled(m_current + 1 < m_questions.size());
    recount();
}

void CompareQuestions::showEntry(int row)
{
    QListWidgetItem* entry = m_list->item(row);
    if (!entry)
        return;
    // The current question's line comes from the box, so that it follows the typing before
    // keepEdited() has stored anything.
    const QString first = row == m_current ? m_editor->document()->firstBlock().text()
                                           : m_questions[row].section(u'\n', 0, 0);
    entry->setText(u"%1. "_s.arg(row + 1) + ServerText::line(first, entryChars));
}

void CompareQuestions::add()
{
    keepEdited();
    m_questions.append(QString());
    select(int(m_questions.size()) - 1);
    m_editor->setFocus();
    Q_EMIT changed();
}

void CompareQuestions::remove()
{
    if (m_questions.size() < 2)
        return;
    // Nothing of the removed one is kept from the box.
    m_questions.removeAt(m_current);
    // m_current now names the question that followed, or is past the end; calling keepEdited()
    // first would write the removed text over that question.
    select(m_current);
    Q_EMIT changed();
}

void CompareQuestions::move(int by)
{
    const int to = m_current + by;
    if (to < 0 || to >= m_questions.size())
        return;
    // The swap moves the stored texts, so the box's text has to be among them first.
    keepEdited();
    m_questions.swapItemsAt(m_current, to);
    select(to);
    Q_EMIT changed();
}

void CompareQuestions::recount()
{
    // The current question is left out, since typing can make it blank or not at any moment. The
    // count therefore holds while the user types, and select() renews it when m_current or the
    // list changes.
    m_othersAsked = 0;
    for (int row = 0; row < m_questions.size(); ++row)
        m_othersAsked += row != m_current && asked(m_questions[row]) ? 1 : 0;
}
