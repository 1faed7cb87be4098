#include "window/comparecolumn.h"

#include "display/answerview.h"
#include "display/markdownupdater.h"
#include "display/thinkingrewrite.h"
#include "json/servertext.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A name longer than this is cut in the column's heading; its tooltip holds the whole name.
constexpr qsizetype nameChars = 60;
// The least width of an answer, in average characters of its font.
constexpr int readableChars = 32;

} // namespace

CompareColumn::CompareColumn(
    int index, const QString& model, const QString& detail, QWidget* parent)
    : QFrame(parent)
    , m_state(new QLabel(this))
    , m_run(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    setObjectName(u"column_compare_%1"_s.arg(index));
    auto* name = new QLabel(ServerText::line(model, nameChars), this);
    name->setObjectName(u"label_compare_model_%1"_s.arg(index));
    name->setToolTip(ServerText::block(model));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* details = new QLabel(ServerText::line(detail, nameChars), this);
    details->setObjectName(u"label_compare_detail_%1"_s.arg(index));
    details->setToolTip(ServerText::block(detail));
    details->setHidden(detail.isEmpty());
    m_state->setObjectName(u"label_compare_state_%1"_s.arg(index));
    m_run->setObjectName(u"label_compare_run_%1"_s.arg(index));
    m_run->hide();
    auto* view = new AnswerView(this);
    view->setObjectName(u"text_compare_answer_%1"_s.arg(index));
    view->setReadOnly(true);
    m_updater = new MarkdownUpdater(view);
    // Columns share the window's width down to lines of a few words each (four of them side by
    // side on a screen 1024 pixels wide); beyond what fits, the row scrolls sideways.
    view->setMinimumWidth(view->fontMetrics().averageCharWidth() * readableChars);

    auto* heading = new QHBoxLayout;
    heading->addWidget(m_state, 1);
    heading->addWidget(m_run);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(details);
    layout->addLayout(heading);
    layout->addWidget(view, 1);
}

void CompareColumn::setState(const QString& state) { m_state->setText(state); }

QString CompareColumn::state() const { return m_state->text(); }

void CompareColumn::setRun(int run, int runs)
{
    m_run->setVisible(runs > 1);
    // `run` counts from zero, so run 1 of 3 reads "第 2/3 次". The text is set even while the label
    // is hidden.
    m_run->setText(u"第 %1/%2 次"_s.arg(run + 1).arg(runs));
}

// Each call hands over the whole text so far, not just the new part.
void CompareColumn::showAnswer(const QString& answer) { m_updater->show(rewriteThinking(answer)); }
