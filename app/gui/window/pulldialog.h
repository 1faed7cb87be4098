#pragma once

#include "base/failure.h"
#include "pull/pullmeter.h"

#include <QDialog>

class PullWorker;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "拉取模型…": a name with the button "拉取" beside it (the default button: Enter pulls too), the
// bytes done over the bytes of all layers seen (an empty bar until the first figure), the
// current status with its rate and time left, and a button that cancels a pull at once ("取消")
// or, with none running, closes the dialog ("关闭" once a pull has ended). The pull runs on a
// thread of its own; closing the dialog, or the window that owns it, cancels it.
class PullDialog : public QDialog {
    Q_OBJECT
public:
    explicit PullDialog(QWidget* parent = nullptr);

    void done(int result) override;
    bool isPulling() const { return m_pulling; }

Q_SIGNALS:
    void pulled(const QString& model); // the server has the model now

private:
    void start();
    void cancelOrClose();
    void showProgress(const PullMeter::Reading& reading);
    void ended(const Result<void>& result);
    void setPulling(bool pulling);

    QLineEdit* m_name;
    QPushButton* m_start;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_cancel;
    PullWorker* m_worker;
    bool m_pulling = false;
    QString m_model;
};
