#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Show;

namespace Ui {
class InfoDialog;
}

// Shows what the server reports about one model: the whole reply as indented JSON, the model
// definition and, when the reply has one, the system prompt.
class InfoDialog : public QDialog {
    Q_OBJECT

public:
    explicit InfoDialog(QWidget* parent = nullptr);
    ~InfoDialog();

    void setModel(const QString& model);
    void setModelShow(const Show& show);
    void setModelfile(const QString& modelfile);

    QString model; // the model the dialog describes; empty until setModel

private:
    std::unique_ptr<Ui::InfoDialog> ui;
};
