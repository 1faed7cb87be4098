#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class Show;
class StepwisePlainText;

namespace Ui {
class InfoDialog;
}

// Shows what the server reports about one model: a line that sums up its details, then the whole
// reply as indented JSON, the model definition and, when the reply has one, the system prompt.
// Each text goes into its view within the bounds of StepwisePlainText, since a server may send
// lines of megabytes.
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
    QLabel* m_summary; // label_model_summary, above the tabs; hidden with nothing to say
    // Children of the three views.
    StepwisePlainText* m_json;
    StepwisePlainText* m_modelfile;
    StepwisePlainText* m_system;
};
