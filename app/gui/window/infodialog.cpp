#include "window/infodialog.h"

#include "json/jsonwriter.h"
#include "records/show.h"
#include "text/servertext.h"
#include "ui_infodialog.h"
#include "window/modeltooltip.h"
#include "window/stepwiseplaintext.h"

#include <QFontDatabase>
#include <QLabel>
#include <QStringList>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

// "参数: 8.2B · 量化: Q4_K_M · 上下文长度: 40960 · 能力: 补全, 工具, 思考 · 系列: qwen3", each
// where the details give it, in the words of the model box's tooltips; empty with none.
QString summaryOf(const Show& show)
{
    QStringList parts;
    const auto add = [&](const QString& name, const QString& value) {
        if (!value.isEmpty())
            parts.append(name + u": "_s + value);
    };
    add(u"参数"_s, ServerText::line(show.parameterSize));
    add(u"量化"_s, ServerText::line(show.quantizationLevel));
    if (show.contextLength)
        add(u"上下文长度"_s, QString::number(*show.contextLength));
    add(u"能力"_s, ModelToolTip::capabilities(show.capabilities));
    add(u"系列"_s, ServerText::line(show.family));
    return ServerText::line(parts.join(u" · "_s));
}

} // namespace

InfoDialog::InfoDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::InfoDialog>())
{
    ui->setupUi(this);
    // An addition to the layout, above the tabs: its text holds server text, cut at the dialog's
    // edge rather than widening it.
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"label_model_summary"_s);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_summary->hide();
    ui->verticalLayout->insertWidget(0, m_summary);
    m_json = new StepwisePlainText(ui->model_show_editor);
    m_modelfile = new StepwisePlainText(ui->model_modelfile_editor);
    m_system = new StepwisePlainText(ui->model_system_editor);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->model_show_editor->setFont(fixed);
    ui->model_modelfile_editor->setFont(fixed);
}

InfoDialog::~InfoDialog() = default;

void InfoDialog::setModel(const QString& model)
{
    this->model = model;
    setWindowTitle(u"模型信息："_s + ServerText::line(model));
}

void InfoDialog::setModelShow(const Show& show)
{
    const nlohmann::ordered_json& received = show.getOrginal();
    const QString summary = summaryOf(show);
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    m_json->show(JsonWriter::indented(received));
    setModelfile(show.modelfile);
    // The member's presence decides, not its value: an empty prompt still gets its page.
    if (received.contains("system"))
        m_system->show(show.system.value_or(QString()));
    else // the tab goes out of sight; the page stays in the tab widget
        ui->tabWidget->setTabVisible(ui->tabWidget->indexOf(ui->tab_system), false);
}

void InfoDialog::setModelfile(const QString& modelfile) { m_modelfile->show(modelfile); }
