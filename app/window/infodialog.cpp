/*
 * Shows one model's details as the server reported them. setModelShow() spreads a reply over the
 * JSON, Modelfile and system prompt pages, each written through a StepwisePlainText made in the
 * constructor once setupUi() has created its editor.
 */
#include "window/infodialog.h"

#include "json/jsonwriter.h"
#include "json/servertext.h"
#include "records/show.h"
#include "ui_infodialog.h"
#include "window/stepwiseplaintext.h"

#include <QFontDatabase>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

InfoDialog::InfoDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::InfoDialog>())
{
    ui->setupUi(this);
    m_json = new StepwisePlainText(ui->model_show_editor);
    m_modelfile = new StepwisePlainText(ui->model_modelfile_editor);
    m_system = new StepwisePlainText(ui->model_system_editor);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui->model_show_editor->setFont(fixed);
    ui->model_modelfile_editor->setFont(fixed);
}

// Defined here because unique_ptr needs the complete Ui::InfoDialog to delete it, and the header
// only declares that class.
InfoDialog::~InfoDialog() = default;

void InfoDialog::setModel(const QString& model)
{
    // The name is kept as given; only the title gets it through ServerText::line.
    this->model = model;
    setWindowTitle(u"模型信息："_s + ServerText::line(model));
}

void InfoDialog::setModelShow(const Show& show)
{
    const nlohmann::ordered_json& received = show.getOrginal();
    m_json->show(JsonWriter::indented(received));
    setModelfile(show.modelfile);
    // The member's presence decides, not its value: an empty prompt still gets its page.
    if (received.contains("system"))
        m_system->show(show.system.value_or(QString()));
    else // the tab goes out of sight; the page stays in the tab widget
        ui->tabWidget->setTabVisible(ui->tabWidget->indexOf(ui->tab_system), false);
}

void InfoDialog::setModelfile(const QString& modelfile) { m_modelfile->show(modelfile); }
