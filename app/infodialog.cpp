/*
 * Shows a model's details: the whole reply as indented JSON, its modelfile and its system prompt.
 * setModel() sets only the name and the title; setModelShow() fills the pages, the modelfile's
 * through setModelfile().
 */
#include "infodialog.h"

#include "jsonwriter.h"
#include "show.h"
#include "ui_infodialog.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

InfoDialog::InfoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::InfoDialog>())
{
    ui->setupUi(this);
}

// Defined where ui_infodialog.h makes Ui::InfoDialog complete, which unique_ptr needs to delete
// it.
InfoDialog::~InfoDialog() = default;

void InfoDialog::setModel(const QString &model)
{
    this->model = model;
    setWindowTitle(u"模型信息："_s + model);
}

void InfoDialog::setModelShow(const Show &show)
{
    const nlohmann::ordered_json &received = show.getOrginal();
    ui->model_show_editor->setPlainText(JsonWriter::indented(received));
    setModelfile(show.modelfile);
    // The member's presence decides, not its value: an empty prompt still gets its page.
    if (received.contains("system"))
        ui->model_system_editor->setPlainText(show.system.value_or(QString()));
    else
        ui->tab_system->setHidden(true);
}

void InfoDialog::setModelfile(const QString &modelfile)
{
    ui->model_modelfile_editor->setPlainText(modelfile);
}
